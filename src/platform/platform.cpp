#include "platform/platform.h"
#include "platform/system_library.h"

#include <stdlib.h>
#include <time.h>
#include <wchar.h>

namespace zel {

namespace {
void *crt_allocate(size_t size) { return malloc(size); }
void crt_release(void *block) { free(block); }

// The calls of libraries that are no known DLL: the library is loaded at
// first use and the call looked up in it at each use.  A library that cannot
// be loaded fails each call as the call itself fails.
LONG WINAPI first_WinVerifyTrust(HWND window, GUID *action, LPVOID data)
{
    const auto call = system_function_as<decltype(&::WinVerifyTrust)>(wintrust_library, "WinVerifyTrust");
    // Without the service no file is vouched for; the load's code says why.
    return call != nullptr ? call(window, action, data) : LONG(GetLastError());
}

// ntdll is in every process, so the call is only looked up; without it the
// files are not told to be the same.
LONG NTAPI first_NtAreMappedFilesTheSame(PVOID image, PVOID view)
{
    using Call = LONG(NTAPI *)(PVOID, PVOID);
    const auto call = reinterpret_cast<Call>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtAreMappedFilesTheSame")));
    constexpr LONG kNotImplemented = LONG(0xC0000002);
    return call != nullptr ? call(image, view) : kNotImplemented;
}

BOOL WINAPI first_WTSQuerySessionInformationA(HANDLE server, DWORD session, WTS_INFO_CLASS information,
                                              LPSTR *buffer, DWORD *bytes)
{
    const auto call = system_function_as<decltype(&::WTSQuerySessionInformationA)>(wtsapi32_library,
                                                                                   "WTSQuerySessionInformationA");
    return call != nullptr && call(server, session, information, buffer, bytes);
}

void WINAPI first_WTSFreeMemory(PVOID buffer)
{
    // Only a loaded library handed out a buffer to free.
    if (const auto call = system_function_as<decltype(&::WTSFreeMemory)>(wtsapi32_library, "WTSFreeMemory"))
        call(buffer);
}
} // namespace

const PlatformCalls kPlatformDefaults = {
#define ZEL_PLATFORM_DEFAULT(name, result, convention, parameters, fallback) .name = fallback,
    ZEL_PLATFORM_CALLS(ZEL_PLATFORM_DEFAULT)
#undef ZEL_PLATFORM_DEFAULT
};

PlatformCalls platform = kPlatformDefaults;

} // namespace zel
