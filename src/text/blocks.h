// Scans and copies of zero-terminated text 16 bytes at a time (SSE2, which
// every x86-64 processor has).  A scan reads whole blocks from 16-byte
// boundaries: such a block never reaches into another page, so a scan may read
// the start of the first block (before the text) and the rest of the
// terminator's block, but no byte of a page the text does not touch.
#ifndef ZEL_TEXT_BLOCKS_H
#define ZEL_TEXT_BLOCKS_H

#include <windows.h>
#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>

#include <bit>
#include <type_traits>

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

// Zero in every byte of the block that is `wanted` or zero: the lesser of a
// byte and its difference from `wanted` is zero exactly then.
inline __m128i zero_where(__m128i units, __m128i wanted) { return _mm_min_epu8(units, _mm_xor_si128(units, wanted)); }

inline unsigned wanted_or_zero(const __m128i *block, __m128i wanted)
{
    return byte_mask(_mm_cmpeq_epi8(zero_where(_mm_load_si128(block), wanted), _mm_setzero_si128()));
}

// The first byte at or after `from` that is `byte` or the terminator.  Block
// by block to a 64-byte boundary, then four blocks at a time: a 64-byte group
// read from such a boundary never spans two pages either.
inline const char *find_byte_or_end(const char *from, char byte)
{
    const __m128i wanted = _mm_set1_epi8(byte);
    const uintptr_t address = reinterpret_cast<uintptr_t>(from);
    auto *block = reinterpret_cast<const __m128i *>(address & ~uintptr_t(15));
    unsigned hits = wanted_or_zero(block, wanted) & (0xFFFFu << (address & 15));
    while (hits == 0 && reinterpret_cast<uintptr_t>(block + 1) % 64 != 0)
        hits = wanted_or_zero(++block, wanted);
    while (hits == 0) {
        ++block;
        const __m128i least = _mm_min_epu8(
            _mm_min_epu8(zero_where(_mm_load_si128(block), wanted), zero_where(_mm_load_si128(block + 1), wanted)),
            _mm_min_epu8(zero_where(_mm_load_si128(block + 2), wanted), zero_where(_mm_load_si128(block + 3), wanted)));
        if (byte_mask(_mm_cmpeq_epi8(least, _mm_setzero_si128())) == 0) {
            block += 3;
            continue;
        }
        while ((hits = wanted_or_zero(block, wanted)) == 0)
            ++block;
    }
    return reinterpret_cast<const char *>(block) + std::countr_zero(hits);
}

// The units of a block that end the text, and those of 0x80 or more, as
// byte masks (a UTF-16 unit sets both of its bits).
template <class Char> struct AsciiBlock;
template <> struct AsciiBlock<char> {
    static unsigned ends(__m128i block) { return byte_mask(_mm_cmpeq_epi8(block, _mm_setzero_si128())); }
    static unsigned high(__m128i block) { return byte_mask(block); }
};
template <> struct AsciiBlock<WCHAR> {
    static unsigned ends(__m128i block) { return byte_mask(_mm_cmpeq_epi16(block, _mm_setzero_si128())); }
    static unsigned high(__m128i block)
    {
        const __m128i low = _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
        return ~byte_mask(low) & 0xFFFFu;
    }
};

// True when every unit of the text is below 0x80, with the number of units
// before the terminator in `length`.  The scan stops at the first unit that
// is not.
template <class Char> bool ascii_length(const Char *text, size_t *length)
{
    if (reinterpret_cast<uintptr_t>(text) % sizeof(Char) != 0) {
        // Text off its units' alignment: unit by unit.
        const Char *at = text;
        for (; *at != 0; ++at)
            if (static_cast<std::make_unsigned_t<Char>>(*at) >= 0x80)
                return false;
        *length = size_t(at - text);
        return true;
    }
    bool ascii = true;
    const uintptr_t start = reinterpret_cast<uintptr_t>(text), block_start = start & ~uintptr_t(15);
    size_t offset = 0;
    for_each_block(text, [&](__m128i block, unsigned valid) {
        const unsigned ends = AsciiBlock<Char>::ends(block) & valid;
        if (before_first(AsciiBlock<Char>::high(block) & valid, ends) != 0) {
            ascii = false;
            return true;
        }
        if (ends == 0) {
            offset += 16;
            return false;
        }
        *length = (block_start + offset + unsigned(std::countr_zero(ends)) - start) / sizeof(Char);
        return true;
    });
    return ascii;
}

// Copies `count` units, each byte becoming the UTF-16 unit of its unsigned value.
inline void widen(WCHAR *to, const char *from, size_t count)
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
inline void narrow(char *to, const WCHAR *from, size_t count)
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
