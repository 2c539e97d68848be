// The installation's environment values, cached process-wide in fixed slots
// of each width, and the two root slots the path queries read.
#ifndef ZEL_ENVIRONMENT_H
#define ZEL_ENVIRONMENT_H

#include <atomic>
#include <stddef.h>
#include <stdint.h>

#include <type_traits>

namespace zel {

// Every slot holds 260 characters (bytes or UTF-16 units), terminator included.
constexpr size_t kSlotRoom = 260;

enum class EnvSlot : uint8_t {
    Path, // IVORNPATH, and IVORNPATH32 when asked for by that name
    Cnf,
    Hmi,
    Data,
    Log,
    Cert,
    Temp,
    WebPath,
    RootPath32,
    RootPath,
    Count,
};

// A slot is filled at most once, under ModuleLock, and published by `ready`
// (release) after its text is complete, so readers that test `ready`
// (acquire) without the lock never see it half written.
template <class Char> struct EnvSlotText {
    Char text[kSlotRoom];
    std::atomic<bool> ready;
};

extern EnvSlotText<char> narrow_slots[size_t(EnvSlot::Count)];
extern EnvSlotText<wchar_t> wide_slots[size_t(EnvSlot::Count)];

template <class Char> inline EnvSlotText<Char> &env_slot(EnvSlot slot)
{
    if constexpr (std::is_same_v<Char, char>)
        return narrow_slots[size_t(slot)];
    else
        return wide_slots[size_t(slot)];
}

// The slot's text, or null while it has no value.  No lock, no registry.
template <class Char> inline const Char *cached_value(EnvSlot slot)
{
    const EnvSlotText<Char> &entry = env_slot<Char>(slot);
    return entry.ready.load(std::memory_order_acquire) ? entry.text : nullptr;
}

// Fill RootPath32 and RootPath of each width, when not filled yet.
void PrefillRootPaths();
void PrefillRootPathsW();

} // namespace zel

#endif
