// Copies and tests of text 16 bytes at a time with SSE2, which every x86-64
// processor has: for the code that is compiled for that baseline alone (the
// conversions and the code pages).  The kernels of each tier have their own
// lanes (kernels.h).
#ifndef ZEL_TEXT_BLOCKS_H
#define ZEL_TEXT_BLOCKS_H

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "text/types.h"

namespace zel::text {

inline __m128i load(const void *at) { return _mm_loadu_si128(static_cast<const __m128i *>(at)); }

inline unsigned byte_mask(__m128i flags) { return unsigned(_mm_movemask_epi8(flags)); }

// A byte mask (two bits a unit) of the UTF-16 units of 0x80 or more.
inline unsigned wide_high(__m128i units)
{
    return ~byte_mask(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128())) &
           0xFFFFu;
}

// Sixteen bytes as sixteen units.
inline void store_widened(Wide *to, __m128i bytes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
}

// Copies `count` units, each byte becoming the UTF-16 unit of its unsigned value.
inline void widen(Wide *to, const char *from, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16)
        store_widened(to + i, load(from + i));
    for (; i < count; ++i)
        to[i] = static_cast<unsigned char>(from[i]);
}

// Copies `count` units below 0x100, each becoming the byte of its value.
inline void narrow(char *to, const Wide *from, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_packus_epi16(load(from + i), load(from + i + 8)));
    for (; i < count; ++i)
        to[i] = static_cast<char>(from[i]);
}

} // namespace zel::text

#endif
