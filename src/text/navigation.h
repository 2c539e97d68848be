// Stepping, measuring, comparing and counting characters of zero-terminated
// UTF-8 and UTF-16 text.  One implementation serves both encodings; what
// tells them apart is the data of Encoding<Char>.  Nothing here allocates or
// calls the platform, and only counting reads beyond the units it steps
// across, within the blocks of blocks.h.
#ifndef ZEL_TEXT_NAVIGATION_H
#define ZEL_TEXT_NAVIGATION_H

#include <immintrin.h>
#include <stdint.h>

#include <bit>
#include <type_traits>

#include "text/blocks.h"
#include "text/tiers.h"
#include "text/types.h"

namespace zel::text {

template <class Char> struct Encoding;

// UTF-8: continuation bytes are 10xxxxxx; a lead byte announces its length
// by its leading one bits.
template <> struct Encoding<char> {
    using Unit = unsigned char;
    static constexpr Unit kContinuationMask = 0xC0, kContinuationValue = 0x80;
    static constexpr int kSizeByLeadingOnes[9] = {1, 0, 2, 3, 4, 5, 6, -1, -1};
    static int size(Unit unit) { return kSizeByLeadingOnes[std::countl_one(unit)]; }
};

// UTF-16: trail surrogates continue a character; a lead surrogate begins one
// of two units.
template <> struct Encoding<Wide> {
    using Unit = Wide;
    static constexpr Unit kContinuationMask = 0xFC00, kContinuationValue = 0xDC00;
    static constexpr Unit kLeadMask = 0xFC00, kLeadValue = 0xD800;
    static int size(Unit unit) { return (unit & kLeadMask) == kLeadValue ? 2 : 1; }
};

template <class Char> using EncodingOf = Encoding<std::remove_const_t<Char>>;

template <class Char> typename EncodingOf<Char>::Unit unit_of(Char c)
{
    return static_cast<typename EncodingOf<Char>::Unit>(c);
}

template <class Char> bool continues(Char c)
{
    using E = EncodingOf<Char>;
    return (unit_of(c) & E::kContinuationMask) == E::kContinuationValue;
}

template <class Char> int size_of(Char c) { return EncodingOf<Char>::size(unit_of(c)); }

// One unit on, then over every unit that continues the character.
template <class Char> Char *step_forward(Char *text)
{
    do
        ++text;
    while (continues(*text));
    return text;
}

// One unit back, then back over every unit that continues a character.
template <class Char> Char *step_back(Char *text)
{
    do
        --text;
    while (continues(*text));
    return text;
}

// `count` steps, forward when positive and back when negative; 0 reads nothing.
template <class Char> Char *step(Char *text, int count)
{
    for (; count > 0; --count)
        text = step_forward(text);
    for (; count < 0; ++count)
        text = step_back(text);
    return text;
}

// Compares as many units as the character at `a` announces.  The comparison
// ends at the first difference or where both strings end, so it never reads
// past either terminator, whatever the announced length.  A length of -1
// (a byte no UTF-8 text contains) compares that one byte.
template <class Char> int characters_equal(const Char *a, const Char *b)
{
    const int announced = size_of(*a);
    const int length = announced < 0 ? 1 : announced;
    for (int i = 0; i < length; ++i) {
        if (a[i] != b[i])
            return 0;
        if (a[i] == 0)
            break;
    }
    return 1;
}

// Counting looks at 16 bytes at a time (see blocks.h: it may read the start
// of the first block and the rest of the terminator's block, nothing of
// another page).  Each lane of an accumulator counts the character starts in
// its position of the blocks, and is emptied before it can overflow.
template <class Char> struct Blocks;
template <> struct Blocks<char> {
    static constexpr unsigned kBitsPerUnit = 1, kMostBlocks = 255;
    static __m128i ends(__m128i block) { return _mm_cmpeq_epi8(block, _mm_setzero_si128()); }
    // Every byte but 0x80..0xBF, which are the signed values below -64.
    static __m128i starts(__m128i block) { return _mm_cmpgt_epi8(block, _mm_set1_epi8(char(0xBF))); }
    static __m128i add(__m128i sums, __m128i flags) { return _mm_sub_epi8(sums, flags); }
    static unsigned total(__m128i sums)
    {
        const __m128i halves = _mm_sad_epu8(sums, _mm_setzero_si128());
        return unsigned(_mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
    }
};
template <> struct Blocks<Wide> {
    static constexpr unsigned kBitsPerUnit = 2, kMostBlocks = 65535;
    static __m128i ends(__m128i block) { return _mm_cmpeq_epi16(block, _mm_setzero_si128()); }
    // Every unit but a trail surrogate.
    static __m128i starts(__m128i block)
    {
        const __m128i trail = _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(short(0xFC00))),
                                              _mm_set1_epi16(short(0xDC00)));
        return _mm_andnot_si128(trail, _mm_set1_epi16(-1));
    }
    static __m128i add(__m128i sums, __m128i flags) { return _mm_sub_epi16(sums, flags); }
    static unsigned total(__m128i sums)
    {
        const __m128i low = _mm_unpacklo_epi16(sums, _mm_setzero_si128());
        const __m128i high = _mm_unpackhi_epi16(sums, _mm_setzero_si128());
        __m128i quads = _mm_add_epi32(low, high);
        quads = _mm_add_epi32(quads, _mm_shuffle_epi32(quads, _MM_SHUFFLE(1, 0, 3, 2)));
        quads = _mm_add_epi32(quads, _mm_shuffle_epi32(quads, _MM_SHUFFLE(2, 3, 0, 1)));
        return unsigned(_mm_cvtsi128_si32(quads));
    }
};

// 0 for an empty string; otherwise the first unit begins a character whatever
// it is, and every later unit that does not continue one begins another.
template <class Char> unsigned count_characters(const Char *text)
{
    using B = Blocks<std::remove_const_t<Char>>;
    if (*text == 0)
        return 0;
    unsigned count = 1;
    const Char *at = text + 1;
    if (reinterpret_cast<uintptr_t>(at) % sizeof(Char) != 0) {
        // Text off its units' alignment: unit by unit.
        for (; *at != 0; ++at)
            count += !continues(*at);
        return count;
    }
    // The block that holds `at`, from `at` on.
    auto *block = reinterpret_cast<const __m128i *>(reinterpret_cast<uintptr_t>(at) & ~uintptr_t(15));
    const unsigned valid = 0xFFFFu << (reinterpret_cast<uintptr_t>(at) & 15);
    __m128i units = _mm_load_si128(block);
    unsigned ends = byte_mask(B::ends(units)) & valid;
    count += unsigned(std::popcount(before_first(byte_mask(B::starts(units)) & valid, ends))) / B::kBitsPerUnit;
    while (ends == 0) {
        __m128i sums = _mm_setzero_si128();
        for (unsigned n = 0; n < B::kMostBlocks; ++n) {
            units = _mm_load_si128(++block);
            ends = byte_mask(B::ends(units));
            if (ends != 0) {
                count += unsigned(std::popcount(before_first(byte_mask(B::starts(units)), ends))) / B::kBitsPerUnit;
                break;
            }
            sums = B::add(sums, B::starts(units));
        }
        count += B::total(sums);
    }
    return count;
}

// The UTF-8 count of count_characters by 32-byte blocks, for processors
// with AVX2: aligned blocks, then pairs of them from 64-byte boundaries, so
// that no read reaches a page the text does not touch either.
namespace avx2 {
ZEL_AVX2 inline unsigned ends_in(__m256i units)
{
    return unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(units, _mm256_setzero_si256())));
}
ZEL_AVX2 inline __m256i starts_in(__m256i units) { return _mm256_cmpgt_epi8(units, _mm256_set1_epi8(char(0xBF))); }
ZEL_AVX2 inline unsigned last_block(__m256i units, unsigned valid, unsigned ends)
{
    return unsigned(std::popcount(before_first(unsigned(_mm256_movemask_epi8(starts_in(units))) & valid, ends)));
}
ZEL_AVX2 inline unsigned total(__m256i sums)
{
    const __m256i halves = _mm256_sad_epu8(sums, _mm256_setzero_si256());
    return unsigned(_mm256_extract_epi64(halves, 0) + _mm256_extract_epi64(halves, 1) +
                    _mm256_extract_epi64(halves, 2) + _mm256_extract_epi64(halves, 3));
}
} // namespace avx2

ZEL_AVX2 inline unsigned count_utf8_avx2(const char *text)
{
    using namespace avx2;
    if (*text == 0)
        return 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(text + 1);
    auto *block = reinterpret_cast<const __m256i *>(at & ~uintptr_t(31));
    const __m256i zero = _mm256_setzero_si256();
    unsigned count = 1;
    unsigned valid = 0xFFFFFFFFu << (at & 31);
    for (;;) {
        const __m256i units = _mm256_load_si256(block);
        const unsigned ends = ends_in(units) & valid;
        if (ends != 0)
            return count + last_block(units, valid, ends);
        count += unsigned(std::popcount(unsigned(_mm256_movemask_epi8(starts_in(units))) & valid));
        valid = 0xFFFFFFFFu;
        if (reinterpret_cast<uintptr_t>(++block) % 64 == 0)
            break;
    }
    // Byte lanes count the starts of up to 127 pairs of blocks, then are summed.
    for (;;) {
        __m256i sums = zero;
        for (unsigned n = 0; n < 127; ++n, block += 2) {
            const __m256i first = _mm256_load_si256(block), second = _mm256_load_si256(block + 1);
            if (ends_in(_mm256_min_epu8(first, second)) != 0) {
                count += total(sums);
                const unsigned first_ends = ends_in(first);
                if (first_ends != 0)
                    return count + last_block(first, valid, first_ends);
                count += unsigned(std::popcount(unsigned(_mm256_movemask_epi8(starts_in(first)))));
                return count + last_block(second, valid, ends_in(second));
            }
            sums = _mm256_sub_epi8(_mm256_sub_epi8(sums, starts_in(first)), starts_in(second));
        }
        count += total(sums);
    }
}
// The UTF-8 count by the widest blocks the processor has.
inline unsigned count_utf8(const char *text)
{
    return best_tier() == Tier::Avx2 ? count_utf8_avx2(text) : count_characters(text);
}

} // namespace zel::text

#endif
