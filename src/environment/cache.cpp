// The environment value cache.  Each value is read from the registry key
// Common\Environment on first request, the user's key winning over the
// machine's, and once found it is final for the life of the process; a
// missing value is asked for again at the next request.
#include "environment/environment.h"

#include <string.h>

#include <iterator>
#include <string>
#include <string_view>

#include "lifecycle/lifecycle.h"
#include "registry/registry.h"
#include "zel.h"

namespace zel {

namespace {

// How a name's slot is filled.
enum class SlotFill : uint8_t {
    Own,        // the value of the name
    OwnOrPath,  // the value of the name, or IVORNPATH when that is empty
    PathAndWeb, // IVORNPATH followed directly by WEB
};

struct EnvName {
    const char *narrow;
    const wchar_t *wide;
    size_t length;
    EnvSlot slot;
    SlotFill narrow_fill, wide_fill;
};

// In the order names are compared.  IVORNPATH and IVORNPATH32 share a slot:
// whichever fills it first decides what both give.
#define NAME(name) name, ZEL_WIDE(name), sizeof(name) - 1
constexpr EnvName kNames[] = {
    {NAME(ZEL_ENV_IVORNPATH), EnvSlot::Path, SlotFill::Own, SlotFill::Own},
    {NAME(ZEL_ENV_IVORNPATH32), EnvSlot::Path, SlotFill::OwnOrPath, SlotFill::OwnOrPath},
    {NAME(ZEL_ENV_IVORNCNF), EnvSlot::Cnf, SlotFill::Own, SlotFill::Own},
    {NAME(ZEL_ENV_VORNHMI), EnvSlot::Hmi, SlotFill::Own, SlotFill::Own},
    {NAME(ZEL_ENV_IVORNDATA), EnvSlot::Data, SlotFill::Own, SlotFill::Own},
    {NAME(ZEL_ENV_IVORNLOG), EnvSlot::Log, SlotFill::Own, SlotFill::Own},
    {NAME(ZEL_ENV_SLPCERT), EnvSlot::Cert, SlotFill::Own, SlotFill::Own},
    {NAME(ZEL_ENV_IVORNTEMP), EnvSlot::Temp, SlotFill::Own, SlotFill::Own},
    {NAME(ZEL_ENV_KVSWEBPATH), EnvSlot::WebPath, SlotFill::PathAndWeb, SlotFill::Own},
};
#undef NAME

// The table holds every public name, in the public order.
constexpr bool names_in_public_order()
{
    constexpr const char *kPublic[] = {
#define PUBLIC_NAME(name) name,
        ZEL_ENV_NAMES(PUBLIC_NAME)
#undef PUBLIC_NAME
    };
    if (std::size(kPublic) != std::size(kNames))
        return false;
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (std::string_view(kPublic[i]) != kNames[i].narrow)
            return false;
    return true;
}
static_assert(names_in_public_order());

const EnvName &kPathName = kNames[0];
const EnvName &kPath32Name = kNames[1];

template <class Char> const Char *name_of(const EnvName &row);
template <> const char *name_of<char>(const EnvName &row) { return row.narrow; }
template <> const wchar_t *name_of<wchar_t>(const EnvName &row) { return row.wide; }

template <class Char> SlotFill fill_of(const EnvName &row);
template <> SlotFill fill_of<char>(const EnvName &row) { return row.narrow_fill; }
template <> SlotFill fill_of<wchar_t>(const EnvName &row) { return row.wide_fill; }

// Names compare without regard to ASCII case.  The scan stops at the first
// difference, so it never reads past the given name's terminator.
template <class Char> bool same_name(const Char *given, const EnvName &row)
{
    for (size_t i = 0; i < row.length; ++i) {
        Char c = given[i];
        if (c >= 'a' && c <= 'z')
            c = Char(c - ('a' - 'A'));
        if (c != Char(static_cast<unsigned char>(row.narrow[i])))
            return false;
    }
    return given[row.length] == 0;
}

template <class Char> const EnvName *find_name(const Char *name)
{
    for (const EnvName &row : kNames)
        if (same_name(name, row))
            return &row;
    return nullptr;
}

int read_registry_string(RegistryHandle *handle, const char *name, char *value)
{
    return ZELRegGetString(handle, ZEL_ENVIRONMENT_SUBKEY, name, "", value, kSlotRoom);
}
int read_registry_string(RegistryHandle *handle, const wchar_t *name, wchar_t *value)
{
    return ZELRegGetStringW(handle, ZEL_ENVIRONMENT_SUBKEY, name, L"", value, kSlotRoom);
}

// One value through a transient handle made as ZELRegOpen("Common", 1)
// makes it; empty when it is missing, not a plain string, or too long.
template <class Char> void read_value(const EnvName &row, Char (&value)[kSlotRoom])
{
    value[0] = 0;
    RegistryHandle handle;
    if (init_component_handle(handle, ZEL_COMMON_COMPONENT, 1, HKEY_CURRENT_USER))
        read_registry_string(&handle, name_of<Char>(row), value);
}

// Caller holds ModuleLock.  An empty value publishes nothing.
template <class Char> void publish(EnvSlotText<Char> &slot, const Char *value)
{
    if (value[0] == 0)
        return;
    memcpy(slot.text, value, kSlotRoom * sizeof(Char));
    slot.ready.store(true, std::memory_order_release);
}

// Caller holds ModuleLock.
template <class Char> void fill_slot(const EnvName &row, EnvSlotText<Char> &slot)
{
    Char value[kSlotRoom];
    switch (fill_of<Char>(row)) {
    case SlotFill::Own:
        read_value(row, value);
        break;
    case SlotFill::OwnOrPath:
        read_value(row, value);
        if (value[0] == 0)
            read_value(kPathName, value);
        break;
    case SlotFill::PathAndWeb: {
        // Without IVORNPATH this is WEB alone; a path too long to take the
        // suffix gives no value rather than a cut one.
        static constexpr Char kWeb[] = {'W', 'E', 'B'};
        read_value(kPathName, value);
        const size_t length = std::char_traits<Char>::length(value);
        if (length + 3 < kSlotRoom) {
            memcpy(value + length, kWeb, sizeof kWeb);
            value[length + 3] = 0;
        } else {
            value[0] = 0;
        }
        break;
    }
    }
    publish(slot, value);
}

template <class Char> const Char *get_value(const Char *name)
{
    if (name == nullptr)
        return nullptr;
    const EnvName *row = find_name(name);
    if (row == nullptr)
        return nullptr;
    EnvSlotText<Char> &slot = env_slot<Char>(row->slot);
    if (slot.ready.load(std::memory_order_acquire))
        return slot.text;

    ModuleLockGuard lock;
    if (!slot.ready.load(std::memory_order_relaxed))
        fill_slot(*row, slot);
    return slot.ready.load(std::memory_order_relaxed) ? slot.text : nullptr;
}

template <class Char> void prefill_root_paths()
{
    ModuleLockGuard lock;
    EnvSlotText<Char> &root32 = env_slot<Char>(EnvSlot::RootPath32), &root = env_slot<Char>(EnvSlot::RootPath);
    Char value[kSlotRoom];
    if (!root32.ready.load(std::memory_order_relaxed)) {
        read_value(kPath32Name, value);
        publish(root32, value);
    }
    if (!root.ready.load(std::memory_order_relaxed)) {
        read_value(kPathName, value);
        publish(root, value);
    }
    if (!root32.ready.load(std::memory_order_relaxed) && root.ready.load(std::memory_order_relaxed))
        publish(root32, root.text);
}

// Every value asked for once, in this order; IVORNPATH comes first so that
// the slot it shares with IVORNPATH32 holds IVORNPATH.
struct WarmUp {
    const char *narrow;
    const wchar_t *wide;
};
#define NARROW(name) {name, nullptr}
#define WIDE(name) {nullptr, ZEL_WIDE(name)}
// clang-format off
constexpr WarmUp kWarmUp[] = {
    NARROW(ZEL_ENV_IVORNPATH),
    WIDE(ZEL_ENV_IVORNPATH),
    NARROW(ZEL_ENV_IVORNCNF),
    NARROW(ZEL_ENV_IVORNLOG),
    NARROW(ZEL_ENV_VORNHMI),
    WIDE(ZEL_ENV_IVORNPATH),
    WIDE(ZEL_ENV_IVORNCNF),
    WIDE(ZEL_ENV_IVORNLOG),
    WIDE(ZEL_ENV_VORNHMI),
    WIDE(ZEL_ENV_SLPCERT),
    NARROW(ZEL_ENV_SLPCERT),
    WIDE(ZEL_ENV_KVSWEBPATH),
    NARROW(ZEL_ENV_KVSWEBPATH),
    WIDE(ZEL_ENV_IVORNDATA),
    NARROW(ZEL_ENV_IVORNDATA),
    WIDE(ZEL_ENV_IVORNTEMP),
    NARROW(ZEL_ENV_IVORNTEMP),
};
// clang-format on
#undef NARROW
#undef WIDE

} // namespace

EnvSlotText<char> narrow_slots[size_t(EnvSlot::Count)];
EnvSlotText<wchar_t> wide_slots[size_t(EnvSlot::Count)];

void PrefillRootPaths() { prefill_root_paths<char>(); }
void PrefillRootPathsW() { prefill_root_paths<wchar_t>(); }

void warm_environment()
{
    PrefillRootPaths();
    PrefillRootPathsW();
    for (const WarmUp &request : kWarmUp) {
        if (request.narrow != nullptr)
            ZELGetenv(request.narrow);
        else
            ZELGetenvW(request.wide);
    }
}

} // namespace zel

const char *ZELGetenv(const char *name) { return zel::get_value(name); }

const wchar_t *ZELGetenvW(const wchar_t *name) { return zel::get_value(name); }
