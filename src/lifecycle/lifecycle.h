// The library's lifecycle: process attach and detach, the process-wide lock,
// the one-time initialisation and the module identity.
#ifndef ZEL_LIFECYCLE_H
#define ZEL_LIFECYCLE_H

#include <windows.h>
#include <stddef.h>

#include <atomic>

#include "platform/platform.h"

namespace zel {

// The process-wide lock, from process attach to detach.  It guards the
// filling of the environment and root slots and nothing else.
extern CRITICAL_SECTION ModuleLock;

// Holds ModuleLock for the life of the object.
class ModuleLockGuard {
public:
    ModuleLockGuard() { EnterCriticalSection(&ModuleLock); }
    ~ModuleLockGuard() { LeaveCriticalSection(&ModuleLock); }
    ModuleLockGuard(const ModuleLockGuard &) = delete;
    ModuleLockGuard &operator=(const ModuleLockGuard &) = delete;
};

// Process attach and detach.  A failed attach has already undone itself;
// detach may be called again after it, and after a detach, without harm.
BOOL attach_process();
void detach_process();

// The one-time initialisation: fills the root slots, warms the environment
// cache and records the executable's identity, then sets InitializedFlag
// (release).  After the first run it costs one test of the flag.
extern std::atomic<int> InitializedFlag;
void run_initialisation();
// What the initialisation warms: the root slots and every environment slot.
// The environment, a layer above this one, defines it; this declaration is
// its only way down here.
void warm_environment();
inline void initialise()
{
    if (InitializedFlag.load(std::memory_order_acquire) == 0)
        run_initialisation();
}

// The executable's base name ("Unknown" when its path cannot be had) and its
// drive and directory with the trailing separator, in the ANSI code page.
constexpr size_t kModuleTextRoom = 260;
extern char ModuleName[kModuleTextRoom];
extern char ModulePath[kModuleTextRoom];

} // namespace zel

#endif
