// The kernels with AVX2 and POPCNT: the scans by 32-byte blocks, UTF-8 by
// 32 bytes and UTF-16 by 16 units of any mix.
#include <immintrin.h>
#include <string.h>

#include <bit>
#include <utility>

#include "text/kernels.h"
#include "text/scalar.h"
#include "text/tables.h"

namespace zel::text {
namespace avx2 {
namespace {

using V = __m256i;
using Mask = uint32_t;
constexpr size_t kBytes = 32;
namespace Lanes {
constexpr Mask kAllBytes = 0xFFFFFFFFu;
inline V load(const void *at) { return _mm256_loadu_si256(static_cast<const V *>(at)); }
inline V load_aligned(const void *at) { return _mm256_load_si256(static_cast<const V *>(at)); }
inline void store(void *at, V a) { _mm256_storeu_si256(static_cast<V *>(at), a); }
// The upper halves of the registers cleared on the way out of a kernel.
inline void leave() { _mm256_zeroupper(); }
inline V zero() { return _mm256_setzero_si256(); }
inline V set1(char byte) { return _mm256_set1_epi8(byte); }
inline V set16(uint16_t unit) { return _mm256_set1_epi16(short(unit)); }
template <int n> V srli16(V a) { return _mm256_srli_epi16(a, n); }
template <int n> V slli16(V a) { return _mm256_slli_epi16(a, n); }
inline V lookup(const uint8_t (&table)[16], V index)
{
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(table))),
                               index);
}
inline V subs_u8(V a, V b) { return _mm256_subs_epu8(a, b); }
inline V max_u8(V a, V b) { return _mm256_max_epu8(a, b); }
inline V min_u8(V a, V b) { return _mm256_min_epu8(a, b); }
inline V min_u16(V a, V b) { return _mm256_min_epu16(a, b); }
inline V cmpeq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
inline V cmpgt8(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
inline V cmpeq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
inline V cmpgt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
inline Mask movemask(V a) { return Mask(_mm256_movemask_epi8(a)); }
inline V blend(V mask, V then, V otherwise) { return _mm256_blendv_epi8(otherwise, then, mask); }
// Within each half of 16 bytes, as the instructions work: units 0 to 7 and
// 16 to 23 from the low halves, 8 to 15 and 24 to 31 from the high ones.
inline V unpacklo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
inline V unpackhi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
inline V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
inline V unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
inline V add8(V a, V b) { return _mm256_add_epi8(a, b); }
inline V add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline V sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
inline V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
inline size_t sum_bytes(V a)
{
    const V quarters = _mm256_sad_epu8(a, _mm256_setzero_si256());
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(quarters), _mm256_extracti128_si256(quarters, 1));
    return size_t(_mm_cvtsi128_si64(halves)) + size_t(_mm_extract_epi64(halves, 1));
}
inline size_t sum16(V a)
{
    const V pairs = _mm256_madd_epi16(a, _mm256_set1_epi16(1));
    __m128i quads = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    quads = _mm_add_epi32(quads, _mm_shuffle_epi32(quads, _MM_SHUFFLE(1, 0, 3, 2)));
    quads = _mm_add_epi32(quads, _mm_shuffle_epi32(quads, _MM_SHUFFLE(2, 3, 0, 1)));
    return size_t(uint32_t(_mm_cvtsi128_si32(quads)));
}
inline bool none(V a) { return _mm256_testz_si256(a, a) != 0; }
inline void store_widened(Wide *o, V bytes)
{
    store(o, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
    store(o + 16, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
}
// Two blocks of units below 0x80 as their 32 bytes at `o` (packing works
// within each half: the quarters put back in order).
inline void store_narrowed(char *o, V first, V second)
{
    store(o, _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0)));
}
// The block with its units moved up by one, a zero in the first.
inline V shifted_in(V units) { return _mm256_alignr_epi8(units, _mm256_permute2x128_si256(units, units, 0x08), 14); }
// Packing works within each half of 128 bits: units 0 to 7, then 8 to 15.
inline Mask keys(V multi, V three)
{
    return movemask(_mm256_shuffle_epi32(_mm256_packs_epi16(multi, three), _MM_SHUFFLE(3, 1, 2, 0)));
}
// Group `g` of the units' 32-bit forms: units 0 to 3 and 8 to 11 in `low`,
// 4 to 7 and 12 to 15 in `high`.
template <unsigned g> __m128i group(V low, V high)
{
    const V from = g % 2 == 0 ? low : high;
    if constexpr (g < 2)
        return _mm256_castsi256_si128(from);
    else
        return _mm256_extracti128_si256(from, 1);
}
inline V shuffles(unsigned first, unsigned second)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(static_cast<const __m128i *>(kLaneShuffles.row(first)))),
                                   _mm_load_si128(static_cast<const __m128i *>(kLaneShuffles.row(second))), 1);
}
// The units that `ends` keeps of `low` (units 0 to 7, 16 to 23) and `high`
// (8 to 15, 24 to 31), packed at `o` (32 units of room); their number.
inline unsigned store_units(Wide *o, V low, V high, Mask ends)
{
    const V packed_low = _mm256_shuffle_epi8(low, shuffles(ends & 0xFF, ends >> 16 & 0xFF));
    const V packed_high = _mm256_shuffle_epi8(high, shuffles(ends >> 8 & 0xFF, ends >> 24));
    const unsigned to_8 = unsigned(std::popcount(ends & 0xFF)), to_16 = unsigned(std::popcount(ends & 0xFFFF));
    const unsigned to_24 = unsigned(std::popcount(ends & 0xFFFFFF));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(packed_low));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + to_8), _mm256_castsi256_si128(packed_high));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + to_16), _mm256_extracti128_si256(packed_low, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + to_24), _mm256_extracti128_si256(packed_high, 1));
    return unsigned(std::popcount(ends));
}
} // namespace Lanes

#include "text/scan_blocks.inc"
#include "text/utf16_blocks.inc"
#include "text/utf8_blocks.inc"
#include "text/tier_kernels.inc"

} // namespace
} // namespace avx2

const Kernels kAvx2Kernels = avx2::make_kernels("avx2");

} // namespace zel::text
