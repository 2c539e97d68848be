// What a routine of the library gives when it fails, where its result is a
// count (CONTRIBUTING.md, Errors): -1 of the count's type.
#ifndef ZEL_RESULTS_H
#define ZEL_RESULTS_H

#include <stddef.h>

namespace zel {

constexpr size_t kNoCount = size_t(-1);

} // namespace zel

#endif
