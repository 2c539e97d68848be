// The library's one allocator (the C heap).  Blocks handed to callers are
// released by ZELFreeMemory and the other release exports through `release`.
#ifndef ZEL_MEMORY_H
#define ZEL_MEMORY_H

#include <stddef.h>

#include "platform/platform.h"

namespace zel {

inline void *allocate(size_t size) { return platform.allocate(size); }
inline void release(void *block) { platform.release(block); }

} // namespace zel

#endif
