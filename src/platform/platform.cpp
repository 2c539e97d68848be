#include "platform/platform.h"

#include <stdlib.h>
#include <time.h>
#include <wchar.h>

namespace zel {

namespace {
void *crt_allocate(size_t size) { return malloc(size); }
void crt_release(void *block) { free(block); }
} // namespace

const PlatformCalls kPlatformDefaults = {
#define ZEL_PLATFORM_DEFAULT(name, result, convention, parameters, fallback) .name = fallback,
    ZEL_PLATFORM_CALLS(ZEL_PLATFORM_DEFAULT)
#undef ZEL_PLATFORM_DEFAULT
};

PlatformCalls platform = kPlatformDefaults;

} // namespace zel
