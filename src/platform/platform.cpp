#include "platform/platform.h"

#include <stdlib.h>
#include <time.h>
#include <wchar.h>

namespace zel {

namespace {
void *crt_allocate(size_t size) { return malloc(size); }
void crt_release(void *block) { free(block); }
} // namespace

PlatformCalls platform = {
    .allocate = crt_allocate,
    .release = crt_release,
    .InitializeCriticalSection = ::InitializeCriticalSection,
    .DeleteCriticalSection = ::DeleteCriticalSection,
    .LocalAlloc = ::LocalAlloc,
    .LocalFree = ::LocalFree,
    .InitializeSecurityDescriptor = ::InitializeSecurityDescriptor,
    .SetSecurityDescriptorDacl = ::SetSecurityDescriptorDacl,
    .GetModuleFileNameA = ::GetModuleFileNameA,
    .RegOpenKeyExA = ::RegOpenKeyExA,
    .RegCreateKeyExA = ::RegCreateKeyExA,
    .RegCloseKey = ::RegCloseKey,
    .RegQueryValueExA = ::RegQueryValueExA,
    .RegQueryValueExW = ::RegQueryValueExW,
    .RegEnumKeyA = ::RegEnumKeyA,
    .RegQueryInfoKeyA = ::RegQueryInfoKeyA,
    .RegEnumValueA = ::RegEnumValueA,
    .RegSetValueExA = ::RegSetValueExA,
    .RegSetValueExW = ::RegSetValueExW,
    .RegDeleteKeyA = ::RegDeleteKeyA,
    .RegDeleteValueA = ::RegDeleteValueA,
    .OutputDebugStringA = ::OutputDebugStringA,
    .OutputDebugStringW = ::OutputDebugStringW,
    .LookupAccountNameW = ::LookupAccountNameW,
    .SetEntriesInAclA = ::SetEntriesInAclA,
    .SetFileSecurityW = ::SetFileSecurityW,
    .CreateWellKnownSid = ::CreateWellKnownSid,
    .SetNamedSecurityInfoW = ::SetNamedSecurityInfoW,
    .ProcessIdToSessionId = ::ProcessIdToSessionId,
    .WTSQuerySessionInformationA = ::WTSQuerySessionInformationA,
    .WTSFreeMemory = ::WTSFreeMemory,
    .GetComputerNameA = ::GetComputerNameA,
    .VerifyVersionInfoA = ::VerifyVersionInfoA,
    .CreateMutexA = ::CreateMutexA,
    .OpenMutexA = ::OpenMutexA,
    .WaitForSingleObject = ::WaitForSingleObject,
    .CreateFileA = ::CreateFileA,
    .WriteFile = ::WriteFile,
    .wstrdate_s = ::_wstrdate_s,
    .wstrtime_s = ::_wstrtime_s,
    // Log files, continued.
    .GetFileSizeEx = ::GetFileSizeEx,
    .GetFileInformationByHandle = ::GetFileInformationByHandle,
    .SetFileInformationByHandle = ::SetFileInformationByHandle,
    .ReadFile = ::ReadFile,
    .LockFileEx = ::LockFileEx,
    .UnlockFileEx = ::UnlockFileEx,
    .CloseHandle = ::CloseHandle,
    .Sleep = ::Sleep,
    .GetTickCount64 = ::GetTickCount64,
    .GetACP = ::GetACP,
    .GetOEMCP = ::GetOEMCP,
    .MultiByteToWideChar = ::MultiByteToWideChar,
    .WideCharToMultiByte = ::WideCharToMultiByte,
    .WinVerifyTrust = ::WinVerifyTrust,
    .SetThreadErrorMode = ::SetThreadErrorMode,
    .LoadLibraryExW = ::LoadLibraryExW,
};

} // namespace zel
