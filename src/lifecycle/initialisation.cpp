// The one-time initialisation, run by ZELInit and by the first path query or
// log open: warm caches and the identity of the process's executable.
#include <string.h>

#include "base/path_parts.h"
#include "lifecycle/lifecycle.h"
#include "zel.h"

namespace zel {

std::atomic<int> InitializedFlag{0};
char ModuleName[kModuleTextRoom];
char ModulePath[kModuleTextRoom];

namespace {

void record_identity()
{
    char path[kModuleTextRoom] = "";
    if (platform.GetModuleFileNameA(nullptr, path, kModuleTextRoom) == 0) {
        strcpy_s(ModuleName, sizeof ModuleName, "Unknown");
        return;
    }
    path[kModuleTextRoom - 1] = 0; // a longer path comes back cut to the buffer
    const PathParts parts = split_path(path);
    memcpy(ModuleName, parts.base.data(), parts.base.size());
    ModuleName[parts.base.size()] = 0;
    memcpy(ModulePath, parts.drive.data(), parts.drive.size());
    memcpy(ModulePath + parts.drive.size(), parts.directory.data(), parts.directory.size());
    ModulePath[parts.drive.size() + parts.directory.size()] = 0;
}

// Runs once: concurrent first callers wait for it, so none sees the identity
// half written.
BOOL CALLBACK initialise_once(PINIT_ONCE, PVOID, PVOID *)
{
    warm_environment();
    record_identity();
    InitializedFlag.store(1, std::memory_order_release);
    return TRUE;
}

INIT_ONCE initialisation_once = INIT_ONCE_STATIC_INIT;

} // namespace

void run_initialisation() { InitOnceExecuteOnce(&initialisation_once, initialise_once, nullptr, nullptr); }

} // namespace zel

void ZELInit(void) { zel::initialise(); }

const char *ZELGetModuleName(void)
{
    return zel::InitializedFlag.load(std::memory_order_acquire) != 0 ? zel::ModuleName : nullptr;
}

const char *ZELGetModulePath(void)
{
    return zel::InitializedFlag.load(std::memory_order_acquire) != 0 ? zel::ModulePath : nullptr;
}
