// A fragment of the kernel files (text/<tier>.cpp), not a header: included
// inside a kernel file's namespace after its instruction set's intrinsics,
// it includes nothing itself and is never compiled alone.
//
// The lanes of 16 bytes, for the SSE2 and SSSE3 kernel files: included
// inside each one's namespace, compiled for its instruction set.  The
// shuffles exist with SSSE3 only.  (No include guard: each inclusion is a
// separate tier.)
using V = __m128i;
using Mask = uint32_t;
constexpr size_t kBytes = 16;
namespace Lanes {
constexpr Mask kAllBytes = 0xFFFF;
inline V load(const void *at) { return _mm_loadu_si128(static_cast<const V *>(at)); }
inline V load_aligned(const void *at) { return _mm_load_si128(static_cast<const V *>(at)); }
inline void store(void *at, V a) { _mm_storeu_si128(static_cast<V *>(at), a); }
// Nothing to clear on the way out of a kernel.
inline void leave() {}
inline V zero() { return _mm_setzero_si128(); }
inline V set1(char byte) { return _mm_set1_epi8(byte); }
inline V set16(uint16_t unit) { return _mm_set1_epi16(short(unit)); }
template <int n> V srli16(V a) { return _mm_srli_epi16(a, n); }
template <int n> V slli16(V a) { return _mm_slli_epi16(a, n); }
inline V subs_u8(V a, V b) { return _mm_subs_epu8(a, b); }
inline V max_u8(V a, V b) { return _mm_max_epu8(a, b); }
inline V min_u8(V a, V b) { return _mm_min_epu8(a, b); }
inline V min_u16(V a, V b) { return _mm_subs_epu16(a, _mm_subs_epu16(a, b)); }
inline V cmpeq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
inline V cmpgt8(V a, V b) { return _mm_cmpgt_epi8(a, b); }
inline V cmpeq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
inline V cmpgt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
inline Mask movemask(V a) { return Mask(_mm_movemask_epi8(a)); }
inline V blend(V mask, V then, V otherwise) { return _mm_or_si128(_mm_and_si128(mask, then), _mm_andnot_si128(mask, otherwise)); }
inline V unpacklo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
inline V unpackhi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
inline V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
inline V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
inline V add8(V a, V b) { return _mm_add_epi8(a, b); }
inline V add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V sub8(V a, V b) { return _mm_sub_epi8(a, b); }
inline V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
inline size_t sum_bytes(V a)
{
    const V halves = _mm_sad_epu8(a, _mm_setzero_si128());
    return size_t(_mm_cvtsi128_si64(halves)) + size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}
// The sum of the 16-bit lanes, each below 0x8000.
inline size_t sum16(V a)
{
    V quads = _mm_madd_epi16(a, _mm_set1_epi16(1));
    quads = _mm_add_epi32(quads, _mm_shuffle_epi32(quads, _MM_SHUFFLE(1, 0, 3, 2)));
    quads = _mm_add_epi32(quads, _mm_shuffle_epi32(quads, _MM_SHUFFLE(2, 3, 0, 1)));
    return size_t(uint32_t(_mm_cvtsi128_si32(quads)));
}
inline bool none(V a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) == 0xFFFF; }
inline void store_widened(Wide *o, V bytes)
{
    store(o, _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    store(o + 8, _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
}
// Eight units below 0x80 as their eight bytes at `o`.
inline void store_narrowed(char *o, V units) { _mm_storel_epi64(static_cast<V *>(static_cast<void *>(o)), _mm_packus_epi16(units, units)); }
// Two blocks of such units as their sixteen bytes.
inline void store_narrowed(char *o, V first, V second) { store(o, _mm_packus_epi16(first, second)); }
// The block with its units moved up by one, a zero in the first.
inline V shifted_in(V units) { return _mm_slli_si128(units, 2); }
// The keys of the groups of four units (a byte each, bit i for unit i
// among `multi`, bit 4 + i among `three`).
inline Mask keys(V multi, V three) { return movemask(_mm_shuffle_epi32(_mm_packs_epi16(multi, three), _MM_SHUFFLE(3, 1, 2, 0))); }
// Group `g` of the units' 32-bit forms: units 0 to 3 in `low`, 4 to 7 in `high`.
template <unsigned g> __m128i group(V low, V high) { return g == 0 ? low : high; }
#if defined(__SSSE3__)
inline V lookup(const uint8_t (&table)[16], V index)
{
    return _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const V *>(table)), index);
}
// The units of `low` (bytes 0 to 7) and `high` (8 to 15) that `ends`
// keeps, packed at `o` (16 units of room); their number.
inline unsigned store_units(Wide *o, V low, V high, Mask ends)
{
    const unsigned first = unsigned(std::popcount(ends & 0xFF));
    store(o, _mm_shuffle_epi8(low, load_aligned(kLaneShuffles.row(ends & 0xFF))));
    store(o + first, _mm_shuffle_epi8(high, load_aligned(kLaneShuffles.row(ends >> 8))));
    return unsigned(std::popcount(ends));
}
#endif
} // namespace Lanes
