// Copies and tests of text 16 bytes at a time with SSE2, which every x86-64
// processor has: for the code that is compiled for that baseline alone (the
// conversions and the code pages).  The kernels of each tier have their own
// lanes (kernels.h).
#ifndef ZEL_TEXT_BLOCKS_H
#define ZEL_TEXT_BLOCKS_H

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <bit>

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

// Text from `from` to `end` by runs of ASCII a block of 16 bytes at a
// time, and by `step` from each unit beyond ASCII (and near either end):
// step(p, o) takes one unit or more at `p`, writes their form at `o`, moves
// both on, and gives false to stop there.  put(o, block) writes the block's
// units as ASCII, one output unit each; the units past the run are written
// over, so a block is taken only while `o` has room for all of them before
// `last`.  `from` and `to` are left past what was taken; false when a step
// stopped.
template <class Unit, class Out, class Put, class Step>
bool by_ascii_runs(const Unit *&from, const Unit *end, Out *&to, Out *last, Put put, Step step)
{
    constexpr size_t kUnits = 16 / sizeof(Unit);
    // In locals, which the output's stores cannot be taken to change.
    const Unit *p = from;
    Out *o = to;
    bool taken = true;
    while (p < end) {
        // The whole blocks that both the text and the room hold from here.
        for (ptrdiff_t blocks = std::min(end - p, last - o) / ptrdiff_t(kUnits); blocks > 0; --blocks) {
            const __m128i block = load(p);
            put(o, block);
            const unsigned high = sizeof(Unit) == 1 ? byte_mask(block) : wide_high(block);
            if (high != 0) {
                const unsigned ascii = unsigned(std::countr_zero(high)) / sizeof(Unit);
                p += ascii;
                o += ascii;
                break;
            }
            // A whole block moves on by its size, not by the count of its
            // run, which would make each load wait for the last one's test.
            p += kUnits;
            o += kUnits;
        }
        if (p == end)
            break;
        if (!step(p, o)) {
            taken = false;
            break;
        }
    }
    from = p;
    to = o;
    return taken;
}

} // namespace zel::text

#endif
