#include "platform/platform.h"

#include <stdlib.h>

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
    .OutputDebugStringA = ::OutputDebugStringA,
    .OutputDebugStringW = ::OutputDebugStringW,
    .LookupAccountNameW = ::LookupAccountNameW,
    .SetEntriesInAclA = ::SetEntriesInAclA,
    .SetFileSecurityW = ::SetFileSecurityW,
    .SetNamedSecurityInfoW = ::SetNamedSecurityInfoW,
    .ProcessIdToSessionId = ::ProcessIdToSessionId,
    .WTSQuerySessionInformationA = ::WTSQuerySessionInformationA,
    .WTSFreeMemory = ::WTSFreeMemory,
    .GetComputerNameA = ::GetComputerNameA,
    .VerifyVersionInfoA = ::VerifyVersionInfoA,
    .CreateMutexA = ::CreateMutexA,
    .OpenMutexA = ::OpenMutexA,
    .WaitForSingleObject = ::WaitForSingleObject,
    .GetFileAttributesExA = ::GetFileAttributesExA,
    .GetACP = ::GetACP,
    .GetOEMCP = ::GetOEMCP,
    .MultiByteToWideChar = ::MultiByteToWideChar,
    .WideCharToMultiByte = ::WideCharToMultiByte,
    .WinVerifyTrust = ::WinVerifyTrust,
    .SetThreadErrorMode = ::SetThreadErrorMode,
    .LoadLibraryExW = ::LoadLibraryExW,
};

} // namespace zel
