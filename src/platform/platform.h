// The library's seam over the platform: every call that a test needs to fail
// or observe goes through this one table, which defaults to the real
// functions.  Tests swap an entry for the length of a test (see
// tests/support/seam.h); the library never changes it.
#ifndef ZEL_PLATFORM_H
#define ZEL_PLATFORM_H

#include <windows.h>
#include <stddef.h>

namespace zel {

struct PlatformCalls {
    // The library's one allocator: every block handed to a caller comes from
    // here and is released through `release`.
    void *(*allocate)(size_t size);
    void (*release)(void *block);

    // Process attach and detach.
    void(WINAPI *InitializeCriticalSection)(LPCRITICAL_SECTION section);
    void(WINAPI *DeleteCriticalSection)(LPCRITICAL_SECTION section);
    HLOCAL(WINAPI *LocalAlloc)(UINT flags, SIZE_T bytes);
    HLOCAL(WINAPI *LocalFree)(HLOCAL block);
    BOOL(WINAPI *InitializeSecurityDescriptor)(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
    BOOL(WINAPI *SetSecurityDescriptorDacl)(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                                            BOOL defaulted);

    // Code-page conversions.
    int(WINAPI *MultiByteToWideChar)(UINT code_page, DWORD flags, LPCCH text, int bytes, LPWSTR wide, int units);
    int(WINAPI *WideCharToMultiByte)(UINT code_page, DWORD flags, LPCWCH text, int units, LPSTR narrow, int bytes,
                                     LPCCH default_char, LPBOOL used_default);
};

extern PlatformCalls platform;

} // namespace zel

#endif
