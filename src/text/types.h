// The units of the text code and the measures its kernels take, named without
// the platform's headers, so that the pure text routines (navigation,
// transcoding, table lookups) also build natively, where they are fuzzed.
#ifndef ZEL_TEXT_TYPES_H
#define ZEL_TEXT_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "base/results.h"

namespace zel::text {

// A UTF-16 code unit: the platform's WCHAR, and a 16-bit type elsewhere.
#ifdef _WIN32
using Wide = wchar_t;
#else
using Wide = char16_t;
#endif
static_assert(sizeof(Wide) == 2, "UTF-16 text is in units of exactly 16 bits");

using Byte = unsigned char;

// Zero-terminated text measured: its units before the terminator, whether
// every one of them is below 0x80, and whether a U+FEFF is among them
// (UTF-16 only), which UTF-8 may drop.
struct TextMeasure {
    size_t length;
    bool ascii;
    bool marks;
};

// The bytes of zero-terminated UTF-8 text and the UTF-16 units it needs if
// it is valid (a unit per byte that is no continuation byte, two for a byte
// of 0xF0 or more), whether it is all ASCII and whether it has a byte of
// 0xF0 or more (a character beyond U+FFFF, or a refused byte).
struct Utf8Measure {
    size_t length, units;
    bool ascii, fours;
};

} // namespace zel::text

#endif
