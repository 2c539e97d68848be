// Process attach and detach: the process-wide lock and the null-DACL
// security attributes, which exist from load to unload.  Loading does
// nothing else: no registry, no files, no caches.
#include "lifecycle/lifecycle.h"
#include "zel.h"

namespace zel {

CRITICAL_SECTION ModuleLock;

namespace {

// The minimum absolute descriptor on 64-bit Windows.
constexpr SIZE_T kDescriptorBytes = SECURITY_DESCRIPTOR_MIN_LENGTH;
static_assert(kDescriptorBytes == 40);
static_assert(sizeof(SECURITY_ATTRIBUTES) == 24);

bool lock_created = false;
PSECURITY_DESCRIPTOR null_descriptor = nullptr;
SECURITY_ATTRIBUTES null_attributes;

} // namespace

BOOL attach_process()
{
    platform.InitializeCriticalSection(&ModuleLock);
    lock_created = true;

    // Present, null and not defaulted: an object created with it grants every
    // access to everyone.
    null_descriptor = platform.LocalAlloc(LPTR, kDescriptorBytes);
    if (null_descriptor == nullptr ||
        !platform.InitializeSecurityDescriptor(null_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !platform.SetSecurityDescriptorDacl(null_descriptor, TRUE, nullptr, FALSE)) {
        // Undo here rather than rely on the loader's detach call, which not
        // every loader makes after a failed attach.
        detach_process();
        return FALSE;
    }

    null_attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
    null_attributes.lpSecurityDescriptor = null_descriptor;
    null_attributes.bInheritHandle = TRUE;
    return TRUE;
}

void detach_process()
{
    if (null_descriptor != nullptr) {
        platform.LocalFree(null_descriptor);
        null_descriptor = nullptr;
    }
    if (lock_created) {
        platform.DeleteCriticalSection(&ModuleLock);
        lock_created = false;
    }
}

} // namespace zel

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return zel::attach_process();
    case DLL_PROCESS_DETACH:
        zel::detach_process();
        return TRUE;
    default:
        return TRUE;
    }
}

SECURITY_ATTRIBUTES *ZELGetNullSecurityAttributes(void)
{
    return zel::null_descriptor != nullptr ? &zel::null_attributes : nullptr;
}
