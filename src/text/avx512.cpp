// The kernels with AVX-512 (BW, VL, VBMI2), BMI and POPCNT: the scans by
// 64-byte blocks, UTF-8 by 64 bytes and UTF-16 by 32 units of any mix.
// Comparisons give mask registers, made vector lanes again where the
// blocks' code combines them as lanes; units are packed by compression.
// GCC 12's AVX-512 intrinsics start their undefined lanes from themselves,
// which its warnings of uninitialised values report at every use.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#include <string.h>

#include <bit>
#include <utility>

#include "text/kernels.h"
#include "text/scalar.h"
#include "text/tables.h"

namespace zel::text {
namespace avx512 {
namespace {

using V = __m512i;
using Mask = uint64_t;
constexpr size_t kBytes = 64;

// Unit i of a block from unit i - 1 (the first from none).
struct ShiftIn {
    alignas(64) uint16_t lanes[32];
};
constexpr ShiftIn make_shift_in()
{
    ShiftIn shift{};
    for (unsigned i = 1; i < 32; ++i)
        shift.lanes[i] = uint16_t(i - 1);
    return shift;
}
constexpr ShiftIn kShiftIn = make_shift_in();

// The quadwords of the units made by unpacking, in order: units 0 to 31,
// then 32 to 63 (see store_units).
alignas(64) constexpr uint64_t kFirstUnits[8] = {0, 1, 8, 9, 2, 3, 10, 11};
alignas(64) constexpr uint64_t kSecondUnits[8] = {4, 5, 12, 13, 6, 7, 14, 15};

namespace Lanes {
constexpr Mask kAllBytes = ~Mask(0);
inline V load(const void *at) { return _mm512_loadu_si512(at); }
inline V load_aligned(const void *at) { return _mm512_load_si512(at); }
inline void store(void *at, V a) { _mm512_storeu_si512(at, a); }
// The upper halves of the registers cleared on the way out of a kernel.
inline void leave() { _mm256_zeroupper(); }
inline V zero() { return _mm512_setzero_si512(); }
inline V set1(char byte) { return _mm512_set1_epi8(byte); }
inline V set16(uint16_t unit) { return _mm512_set1_epi16(short(unit)); }
template <int n> V srli16(V a) { return _mm512_srli_epi16(a, n); }
template <int n> V slli16(V a) { return _mm512_slli_epi16(a, n); }
inline V lookup(const uint8_t (&table)[16], V index)
{
    return _mm512_shuffle_epi8(_mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i *>(table))), index);
}
inline V subs_u8(V a, V b) { return _mm512_subs_epu8(a, b); }
inline V max_u8(V a, V b) { return _mm512_max_epu8(a, b); }
inline V min_u8(V a, V b) { return _mm512_min_epu8(a, b); }
inline V min_u16(V a, V b) { return _mm512_min_epu16(a, b); }
inline V cmpeq8(V a, V b) { return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b)); }
inline V cmpgt8(V a, V b) { return _mm512_movm_epi8(_mm512_cmpgt_epi8_mask(a, b)); }
inline V cmpeq16(V a, V b) { return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b)); }
inline V cmpgt16(V a, V b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
inline Mask movemask(V a) { return Mask(_mm512_movepi8_mask(a)); }
// Bit by bit: `then` where `mask` is set, else `otherwise`.
inline V blend(V mask, V then, V otherwise) { return _mm512_ternarylogic_epi32(mask, then, otherwise, 0xCA); }
// Within each quarter of 16 bytes, as the instructions work.
inline V unpacklo8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
inline V unpackhi8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
inline V unpacklo16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
inline V unpackhi16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
inline V add8(V a, V b) { return _mm512_add_epi8(a, b); }
inline V add16(V a, V b) { return _mm512_add_epi16(a, b); }
inline V sub8(V a, V b) { return _mm512_sub_epi8(a, b); }
inline V sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
// The halves of 256 bits added (the compiler's reductions warn of lanes
// left undefined).
inline __m128i fold(V a)
{
    const __m256i halves = _mm256_add_epi64(_mm512_castsi512_si256(a), _mm512_maskz_extracti64x4_epi64(0xFF, a, 1));
    return _mm_add_epi64(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
}
inline size_t sum_bytes(V a)
{
    const __m128i quads = fold(_mm512_sad_epu8(a, _mm512_setzero_si512()));
    return size_t(_mm_cvtsi128_si64(quads)) + size_t(_mm_extract_epi64(quads, 1));
}
inline size_t sum16(V a)
{
    __m128i quads = fold(_mm512_madd_epi16(a, _mm512_set1_epi16(1)));
    quads = _mm_add_epi32(quads, _mm_shuffle_epi32(quads, _MM_SHUFFLE(1, 0, 3, 2)));
    quads = _mm_add_epi32(quads, _mm_shuffle_epi32(quads, _MM_SHUFFLE(2, 3, 0, 1)));
    return size_t(uint32_t(_mm_cvtsi128_si32(quads)));
}
inline bool none(V a) { return _mm512_test_epi64_mask(a, a) == 0; }
inline void store_widened(Wide *o, V bytes)
{
    store(o, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(bytes)));
    store(o + 32, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(bytes, 1)));
}
// Two blocks of units below 0x80 as their 64 bytes at `o`.
inline void store_narrowed(char *o, V first, V second)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), _mm512_cvtepi16_epi8(first));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), _mm512_cvtepi16_epi8(second));
}
inline V shifted_in(V units) { return _mm512_maskz_permutexvar_epi16(0xFFFFFFFEu, load_aligned(kShiftIn.lanes), units); }
// Packing works within each quarter of 128 bits, eight units each.
inline Mask keys(V multi, V three)
{
    return movemask(_mm512_shuffle_epi32(_mm512_packs_epi16(multi, three), _MM_PERM_DBCA));
}
// Group `g` of the units' 32-bit forms: the low ones of each quarter in
// `low`, the high ones in `high`.
template <unsigned g> __m128i group(V low, V high)
{
    const V from = g % 2 == 0 ? low : high;
    if constexpr (g < 2)
        return _mm512_castsi512_si128(from);
    else
        return _mm512_extracti32x4_epi32(from, g / 2);
}
// The units that `ends` keeps of `low` (those of bytes 0 to 7 of each
// quarter) and `high` (8 to 15), packed at `o` (64 units of room) by
// compression, 32 at a time; their number.
inline unsigned store_units(Wide *o, V low, V high, Mask ends)
{
    const V first = _mm512_permutex2var_epi64(low, load_aligned(kFirstUnits), high);
    const V second = _mm512_permutex2var_epi64(low, load_aligned(kSecondUnits), high);
    const __mmask32 first_ends = __mmask32(ends), second_ends = __mmask32(ends >> 32);
    store(o, _mm512_maskz_compress_epi16(first_ends, first));
    store(o + std::popcount(uint32_t(first_ends)), _mm512_maskz_compress_epi16(second_ends, second));
    return unsigned(std::popcount(ends));
}
} // namespace Lanes

#include "text/scan_blocks.inc"
#include "text/utf16_blocks.inc"
#include "text/utf8_blocks.inc"
#include "text/tier_kernels.inc"

} // namespace
} // namespace avx512

const Kernels kAvx512Kernels = avx512::make_kernels("avx512");

} // namespace zel::text
