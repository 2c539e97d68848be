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
    .MultiByteToWideChar = ::MultiByteToWideChar,
    .WideCharToMultiByte = ::WideCharToMultiByte,
};

} // namespace zel
