// Scans and copies of zero-terminated text 16 bytes at a time (SSE2, which
// every x86-64 processor has).  A scan reads whole blocks from 16-byte
// boundaries: such a block never reaches into another page, so a scan may read
// the start of the first block (before the text) and the rest of the
// terminator's block, but no byte of a page the text does not touch.
#ifndef ZEL_TEXT_BLOCKS_H
#define ZEL_TEXT_BLOCKS_H

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>

#include <bit>
#include <type_traits>

#include "text/types.h"

namespace zel::text {

// Calls visit(block, valid) for the aligned blocks from the one holding
// `from` on, until it returns true; `valid` has a bit for every byte of the
// block at or after `from` (bit i for byte i).
template <class Visit> void for_each_block(const void *from, Visit visit)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(from);
    auto *block = reinterpret_cast<const __m128i *>(address & ~uintptr_t(15));
    unsigned valid = 0xFFFFu << (address & 15);
    while (!visit(_mm_load_si128(block), valid & 0xFFFFu)) {
        ++block;
        valid = 0xFFFFu;
    }
}

// The bits of `mask` below its lowest set bit of `end` (all of them when
// `end` is 0).
inline unsigned before_first(unsigned mask, unsigned end) { return end != 0 ? mask & ((end & -end) - 1) : mask; }

inline unsigned byte_mask(__m128i flags) { return unsigned(_mm_movemask_epi8(flags)); }

// The units of a block that end the text, those of 0x80 or more, and the
// units U+FEFF (as flags, none in bytes), as byte masks (a UTF-16 unit
// sets both of its bits).
template <class Char> struct Terminators;
template <> struct Terminators<char> {
    static unsigned in(__m128i block) { return byte_mask(_mm_cmpeq_epi8(block, _mm_setzero_si128())); }
    static unsigned high(__m128i block) { return byte_mask(block); }
    static __m128i marks(__m128i) { return _mm_setzero_si128(); }
};
template <> struct Terminators<Wide> {
    static unsigned in(__m128i block) { return byte_mask(_mm_cmpeq_epi16(block, _mm_setzero_si128())); }
    static unsigned high(__m128i block)
    {
        const __m128i low = _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
        return ~byte_mask(low) & 0xFFFFu;
    }
    static __m128i marks(__m128i block) { return _mm_cmpeq_epi16(block, _mm_set1_epi16(short(0xFEFF))); }
};

struct TextMeasure {
    size_t length; // units before the terminator
    bool ascii;    // every one of them below 0x80
    bool marks;    // a U+FEFF among them (UTF-16 only), which UTF-8 may drop
};

// The length of the text, by whole blocks, whether it is ASCII and whether
// it has a mark.
template <class Char> TextMeasure measure_text(const Char *text)
{
    if (reinterpret_cast<uintptr_t>(text) % sizeof(Char) != 0) {
        // Text off its units' alignment: unit by unit.
        const Char *at = text;
        bool ascii = true, marks = false;
        for (; *at != 0; ++at) {
            ascii = ascii && static_cast<std::make_unsigned_t<Char>>(*at) < 0x80;
            marks = marks || (sizeof(Char) == 2 && static_cast<std::make_unsigned_t<Char>>(*at) == 0xFEFF);
        }
        return {size_t(at - text), ascii, marks};
    }
    // The blocks between the first and the terminator's are only looked at
    // for a terminator and marks; whether they hold a unit of 0x80 or more
    // is read once, from all of them together.
    using T = Terminators<Char>;
    const uintptr_t start = reinterpret_cast<uintptr_t>(text);
    auto *block = reinterpret_cast<const __m128i *>(start & ~uintptr_t(15));
    unsigned valid = 0xFFFFu << (start & 15);
    __m128i current = _mm_load_si128(block);
    unsigned ends = T::in(current) & valid, high = 0, marks = 0;
    if (ends == 0) {
        high = T::high(current) & valid;
        marks = byte_mask(T::marks(current)) & valid;
        __m128i seen = _mm_setzero_si128(), seen_marks = _mm_setzero_si128();
        while ((ends = T::in(current = _mm_load_si128(++block))) == 0) {
            seen = _mm_or_si128(seen, current);
            if constexpr (sizeof(Char) == 2)
                seen_marks = _mm_or_si128(seen_marks, T::marks(current));
        }
        high |= T::high(seen);
        marks |= byte_mask(seen_marks);
        valid = 0xFFFFu;
    }
    high |= before_first(T::high(current) & valid, ends);
    marks |= before_first(byte_mask(T::marks(current)) & valid, ends);
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + unsigned(std::countr_zero(ends));
    return {size_t(end - start) / sizeof(Char), high == 0, marks != 0};
}

// Copies `count` units, each byte becoming the UTF-16 unit of its unsigned value.
inline void widen(Wide *to, const char *from, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
    }
    for (; i < count; ++i)
        to[i] = static_cast<unsigned char>(from[i]);
}

// Copies `count` units below 0x100, each becoming the byte of its value.
inline void narrow(char *to, const Wide *from, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_packus_epi16(low, high));
    }
    for (; i < count; ++i)
        to[i] = static_cast<char>(from[i]);
}

} // namespace zel::text

#endif
