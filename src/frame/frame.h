// Process-wide state of the library frame, shared by the other subsystems.
#ifndef ZEL_FRAME_H
#define ZEL_FRAME_H

#include <windows.h>
#include <stddef.h>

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

// The library's one allocator (the C heap).  Blocks handed to callers are
// released by ZELFreeMemory and the other release exports through `release`.
inline void *allocate(size_t size) { return platform.allocate(size); }
inline void release(void *block) { platform.release(block); }

} // namespace zel

#endif
