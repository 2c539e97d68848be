// The one-time initialisation, run by ZELInit and by the first path query or
// log open: warm caches and the identity of the process's executable.
#include <string.h>

#include "environment/environment.h"
#include "frame/frame.h"
#include "frame/path_parts.h"
#include "zel.h"

namespace zel {

std::atomic<int> InitializedFlag{0};
char ModuleName[kModuleTextRoom];
char ModulePath[kModuleTextRoom];

namespace {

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
    PrefillRootPaths();
    PrefillRootPathsW();
    for (const WarmUp &request : kWarmUp) {
        if (request.narrow != nullptr)
            ZELGetenv(request.narrow);
        else
            ZELGetenvW(request.wide);
    }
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
