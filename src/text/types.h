// The units of the text code, named without the platform's headers, so that
// the pure text routines (navigation, transcoding, table lookups) also build
// natively, where they are fuzzed.
#ifndef ZEL_TEXT_TYPES_H
#define ZEL_TEXT_TYPES_H

namespace zel::text {

// A UTF-16 code unit: the platform's WCHAR, and a 16-bit type elsewhere.
#ifdef _WIN32
using Wide = wchar_t;
#else
using Wide = char16_t;
#endif
static_assert(sizeof(Wide) == 2, "UTF-16 text is in units of exactly 16 bits");

} // namespace zel::text

#endif
