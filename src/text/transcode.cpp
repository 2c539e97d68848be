// The transcoders of transcode.h.  With SSE2 alone a block path takes runs
// of ASCII a block at a time and leaves every other character to the scalar
// step that the unit-by-unit path takes throughout; with SSSE3 or AVX2 it
// converts characters of any mix by blocks.  Every tier gives what the
// scalar path gives, which the fuzz targets check.
#include "text/transcode.h"

#include "text/blocks.h"

#include <immintrin.h>
#include <string.h>

#include <bit>

namespace zel::text {

namespace {

using Byte = unsigned char;

inline unsigned high_bytes(__m128i bytes) { return unsigned(_mm_movemask_epi8(bytes)); }

inline __m128i load(const void *at) { return _mm_loadu_si128(static_cast<const __m128i *>(at)); }

// Sixteen bytes as sixteen units.
inline void store_widened(Wide *to, __m128i bytes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
}

// A byte mask (two bits a unit) of the units of 0x80 or more.
inline unsigned non_ascii_units(__m128i units)
{
    return ~high_bytes(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128())) &
           0xFFFFu;
}

inline bool continuation(Byte byte) { return (byte & 0xC0) == 0x80; }

// One character of UTF-8 at `p` that does not begin with ASCII: its units
// at `o`, and the bytes it took; 0 when the platform refuses it.  Each byte
// is read only after the one before it passed, so a terminator (which
// passes no test) ends the reading.
inline size_t decode_one(const Byte *p, Wide *&o)
{
    const unsigned lead = p[0];
    if (lead < 0xC2) // a continuation byte, or the overlong 0xC0 and 0xC1
        return 0;
    if (lead < 0xE0) {
        if (!continuation(p[1]))
            return 0;
        *o++ = Wide(((lead & 0x1F) << 6) | (p[1] & 0x3F));
        return 2;
    }
    if (lead < 0xF0) {
        // 0xE0 needs 0xA0 or more (no overlong form), 0xED less than 0xA0
        // (no surrogate).
        const Byte second = p[1];
        const Byte least = lead == 0xE0 ? 0xA0 : 0x80, most = lead == 0xED ? 0x9F : 0xBF;
        if (second < least || second > most || !continuation(p[2]))
            return 0;
        *o++ = Wide(((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (p[2] & 0x3F));
        return 3;
    }
    if (lead < 0xF5) {
        // 0xF0 needs 0x90 or more (no overlong form), 0xF4 less than 0x90
        // (nothing above U+10FFFF).
        const Byte second = p[1];
        const Byte least = lead == 0xF0 ? 0x90 : 0x80, most = lead == 0xF4 ? 0x8F : 0xBF;
        if (second < least || second > most || !continuation(p[2]) || !continuation(p[3]))
            return 0;
        const unsigned value =
            ((lead & 0x07) << 18) | ((second & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        *o++ = Wide(0xD7C0 + (value >> 10));
        *o++ = Wide(0xDC00 | (value & 0x3FF));
        return 4;
    }
    return 0;
}

// The scalar step of UTF-8 to UTF-16: an ASCII byte, or a run of
// characters beyond ASCII (a word of one script) at once, which the
// terminator ends; false when the platform refuses one.
inline bool scalar_step(const Byte *&p, Wide *&o)
{
    if (*p < 0x80) {
        *o++ = *p++;
        return true;
    }
    do {
        const size_t taken = decode_one(p, o);
        if (taken == 0)
            return false;
        p += taken;
    } while (*p >= 0x80);
    return true;
}

inline bool lead_surrogate(unsigned unit) { return (unit & 0xFC00) == 0xD800; }
inline bool trail_surrogate(unsigned unit) { return (unit & 0xFC00) == 0xDC00; }

// The UTF-8 bytes of the unit at `at` (`units` set to the units it takes):
// a pair gives four bytes, a lone surrogate the three of U+FFFD.
inline size_t encoded_size(const Wide *at, bool drop_marks, size_t &units)
{
    const unsigned unit = at[0];
    units = 1;
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    if (lead_surrogate(unit) && trail_surrogate(at[1])) {
        units = 2;
        return 4;
    }
    return drop_marks && unit == 0xFEFF ? 0 : 3;
}

inline size_t encode_one(const Wide *at, bool drop_marks, char *&o, size_t &units)
{
    unsigned unit = at[0];
    units = 1;
    if (unit < 0x80) {
        *o++ = char(unit);
        return 1;
    }
    if (unit < 0x800) {
        *o++ = char(0xC0 | (unit >> 6));
        *o++ = char(0x80 | (unit & 0x3F));
        return 2;
    }
    if (lead_surrogate(unit) && trail_surrogate(at[1])) {
        units = 2;
        const unsigned value = 0x10000 + ((unit - 0xD800) << 10) + (unsigned(at[1]) - 0xDC00);
        *o++ = char(0xF0 | (value >> 18));
        *o++ = char(0x80 | ((value >> 12) & 0x3F));
        *o++ = char(0x80 | ((value >> 6) & 0x3F));
        *o++ = char(0x80 | (value & 0x3F));
        return 4;
    }
    if (drop_marks && unit == 0xFEFF)
        return 0;
    if (lead_surrogate(unit) || trail_surrogate(unit))
        unit = 0xFFFD;
    *o++ = char(0xE0 | (unit >> 12));
    *o++ = char(0x80 | ((unit >> 6) & 0x3F));
    *o++ = char(0x80 | (unit & 0x3F));
    return 3;
}

// The scalar step of UTF-16 to UTF-8: a run of units beyond ASCII (or the
// one ASCII unit at `i`) at once; the terminator ends it.
inline void encode_run(const Wide *text, size_t &i, bool drop_marks, char *&o)
{
    do {
        size_t units;
        encode_one(text + i, drop_marks, o, units);
        i += units;
    } while (text[i] >= 0x80);
}

} // namespace

namespace {

// Per block: every byte but 0x80..0xBF (the signed values below -64)
// starts a character, and 0xF0..0xFF (the negative ones above -17) a pair.
inline __m128i unit_flags(__m128i block, __m128i &pairs)
{
    pairs = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(char(0xEF))),
                          _mm_cmplt_epi8(block, _mm_setzero_si128()));
    return _mm_cmpgt_epi8(block, _mm_set1_epi8(char(0xBF)));
}

// Counted as in navigation.h: the first and the terminator's block by their
// masks, the blocks between in byte lanes emptied before they overflow.
Utf8Measure measure_utf8_sse2(const char *text)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(text);
    auto *block = reinterpret_cast<const __m128i *>(start & ~uintptr_t(15));
    unsigned high = 0, fours = 0; // the bytes of 0x80 or more seen, and of 0xF0 or more
    auto masked = [&high, &fours](__m128i units, unsigned valid, size_t &counted) {
        const unsigned ends = high_bytes(_mm_cmpeq_epi8(units, _mm_setzero_si128())) & valid;
        __m128i pairs;
        const unsigned starts = high_bytes(unit_flags(units, pairs)) & valid;
        const unsigned pair_bytes = before_first(high_bytes(pairs) & valid, ends);
        counted += unsigned(std::popcount(before_first(starts, ends))) + unsigned(std::popcount(pair_bytes));
        high |= before_first(high_bytes(units) & valid, ends);
        fours |= pair_bytes;
        return ends;
    };
    size_t units = 0;
    unsigned ends = masked(_mm_load_si128(block), 0xFFFFu << (start & 15), units);
    __m128i any_high = _mm_setzero_si128(), any_pairs = _mm_setzero_si128();
    while (ends == 0) {
        __m128i sums = _mm_setzero_si128();
        for (unsigned n = 0; n < 127; ++n) {
            const __m128i next = _mm_load_si128(++block);
            if (high_bytes(_mm_cmpeq_epi8(next, _mm_setzero_si128())) != 0) {
                ends = masked(next, 0xFFFFu, units);
                break;
            }
            __m128i pairs;
            const __m128i starts = unit_flags(next, pairs);
            sums = _mm_sub_epi8(_mm_sub_epi8(sums, starts), pairs);
            any_high = _mm_or_si128(any_high, next);
            any_pairs = _mm_or_si128(any_pairs, pairs);
        }
        const __m128i halves = _mm_sad_epu8(sums, _mm_setzero_si128());
        units += unsigned(_mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
    }
    high |= high_bytes(any_high);
    fours |= high_bytes(any_pairs);
    const size_t length = size_t(reinterpret_cast<uintptr_t>(block) + unsigned(std::countr_zero(ends)) - start);
    return {length, units, high == 0, fours != 0};
}

} // namespace

// ---- block paths of the processor's tier (SSSE3 or AVX2, chosen at run time) ----
//
// Mixed text changes script from word to word, so a step per character
// mispredicts its length at nearly every word.  The block paths convert
// characters of any length, in any mix, a block at a time: lengths become
// bit masks and tables of shuffles pack the results.

Tier best_tier()
{
    static const Tier tier = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("popcnt"))
            return Tier::Sse2;
        return __builtin_cpu_supports("avx2") ? Tier::Avx2 : __builtin_cpu_supports("ssse3") ? Tier::Ssse3 : Tier::Sse2;
    }();
    return tier;
}

namespace {

inline __m128i blend(__m128i mask, __m128i then, __m128i otherwise)
{
    return _mm_or_si128(_mm_and_si128(mask, then), _mm_andnot_si128(mask, otherwise));
}

// A shuffle of 16 bytes for each 8-bit key, the row one aligned load.
struct ShuffleTable {
    alignas(16) uint8_t at[256][16];
    const __m128i *row(unsigned key) const { return reinterpret_cast<const __m128i *>(at[key]); }
};

// For each byte mask of eight 16-bit lanes to keep, the shuffle that moves
// the kept lanes to the front in order (the rest zero).
constexpr ShuffleTable make_lane_shuffles()
{
    ShuffleTable shuffles{};
    for (unsigned keep = 0; keep < 256; ++keep) {
        unsigned kept = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if (keep >> lane & 1) {
                shuffles.at[keep][2 * kept] = uint8_t(2 * lane);
                shuffles.at[keep][2 * kept + 1] = uint8_t(2 * lane + 1);
                ++kept;
            }
        for (unsigned k = 2 * kept; k < 16; ++k)
            shuffles.at[keep][k] = 0x80;
    }
    return shuffles;
}
constexpr ShuffleTable kLaneShuffles = make_lane_shuffles();

inline const __m128i *lane_shuffle(unsigned keep) { return kLaneShuffles.row(keep); }

// Subtracted from the last bytes of a block, leaves nonzero a lead that
// wants more bytes than follow it (one of two bytes last, of three among
// the last two, of four among the last three); the block's last bytes are
// the array's last.
alignas(32) constexpr Byte kLastBytesBounds[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF,
};

} // namespace

// ---- UTF-8 to UTF-16 by fixed blocks -------------------------------------------
//
// The converter of utf8_blocks.h, compiled for 16-byte blocks with SSSE3
// and for 32-byte ones with AVX2; the processor's best is chosen at run
// time.  Each tier's functions are compiled for its instruction set alone.

ZEL_TARGET_BEGIN(ZEL_SSSE3_FEATURES)
namespace ssse3 {
namespace {
using V = __m128i;
constexpr size_t kBytes = 16;
namespace Lanes {
constexpr uint32_t kAllBytes = 0xFFFF;
inline V load(const void *at) { return text::load(at); }
inline V load_aligned(const void *at) { return _mm_load_si128(static_cast<const V *>(at)); }
inline V zero() { return _mm_setzero_si128(); }
inline V set1(char byte) { return _mm_set1_epi8(byte); }
template <int n> V srli16(V a) { return _mm_srli_epi16(a, n); }
template <int n> V slli16(V a) { return _mm_slli_epi16(a, n); }
inline V lookup(const uint8_t (&table)[16], V index)
{
    return _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const V *>(table)), index);
}
inline V subs_u8(V a, V b) { return _mm_subs_epu8(a, b); }
inline V max_u8(V a, V b) { return _mm_max_epu8(a, b); }
inline V cmpeq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
inline V cmpgt8(V a, V b) { return _mm_cmpgt_epi8(a, b); }
inline uint32_t movemask(V a) { return uint32_t(_mm_movemask_epi8(a)); }
inline V blend(V mask, V then, V otherwise) { return text::blend(mask, then, otherwise); }
inline V unpacklo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
inline V unpackhi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
inline V add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V sub8(V a, V b) { return _mm_sub_epi8(a, b); }
inline size_t sum_bytes(V a)
{
    const V halves = _mm_sad_epu8(a, _mm_setzero_si128());
    return size_t(_mm_cvtsi128_si64(halves)) + size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}
inline bool none(V a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) == 0xFFFF; }
inline void store_widened(Wide *o, V bytes) { text::store_widened(o, bytes); }
// The units of `low` (bytes 0 to 7) and `high` (8 to 15) that `ends`
// keeps, packed at `o` (16 units of room); their number.
inline unsigned store_units(Wide *o, V low, V high, uint32_t ends)
{
    const unsigned first = unsigned(std::popcount(ends & 0xFF));
    _mm_storeu_si128(reinterpret_cast<V *>(o), _mm_shuffle_epi8(low, _mm_load_si128(lane_shuffle(ends & 0xFF))));
    _mm_storeu_si128(reinterpret_cast<V *>(o + first), _mm_shuffle_epi8(high, _mm_load_si128(lane_shuffle(ends >> 8))));
    return unsigned(std::popcount(ends));
}
} // namespace Lanes
#include "text/utf8_blocks.h"
} // namespace
} // namespace ssse3
ZEL_TARGET_END

ZEL_TARGET_BEGIN(ZEL_AVX2_FEATURES)
namespace avx2 {
namespace {
using V = __m256i;
constexpr size_t kBytes = 32;
namespace Lanes {
constexpr uint32_t kAllBytes = 0xFFFFFFFFu;
inline V load(const void *at) { return _mm256_loadu_si256(static_cast<const V *>(at)); }
inline V load_aligned(const void *at) { return _mm256_load_si256(static_cast<const V *>(at)); }
inline V zero() { return _mm256_setzero_si256(); }
inline V set1(char byte) { return _mm256_set1_epi8(byte); }
template <int n> V srli16(V a) { return _mm256_srli_epi16(a, n); }
template <int n> V slli16(V a) { return _mm256_slli_epi16(a, n); }
inline V lookup(const uint8_t (&table)[16], V index)
{
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(table))),
                               index);
}
inline V subs_u8(V a, V b) { return _mm256_subs_epu8(a, b); }
inline V max_u8(V a, V b) { return _mm256_max_epu8(a, b); }
inline V cmpeq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
inline V cmpgt8(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
inline uint32_t movemask(V a) { return uint32_t(_mm256_movemask_epi8(a)); }
inline V blend(V mask, V then, V otherwise) { return _mm256_blendv_epi8(otherwise, then, mask); }
// Within each half of 16 bytes, as the instructions work: units 0 to 7 and
// 16 to 23 from the low halves, 8 to 15 and 24 to 31 from the high ones.
inline V unpacklo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
inline V unpackhi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
inline V add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline V sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
inline size_t sum_bytes(V a)
{
    const V quarters = _mm256_sad_epu8(a, _mm256_setzero_si256());
    return size_t(_mm256_extract_epi64(quarters, 0) + _mm256_extract_epi64(quarters, 1) +
                  _mm256_extract_epi64(quarters, 2) + _mm256_extract_epi64(quarters, 3));
}
inline bool none(V a) { return _mm256_testz_si256(a, a) != 0; }
inline void store_widened(Wide *o, V bytes)
{
    _mm256_storeu_si256(reinterpret_cast<V *>(o), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
    _mm256_storeu_si256(reinterpret_cast<V *>(o + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
}
inline V shuffles(unsigned first, unsigned second)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(lane_shuffle(first))),
                                   _mm_load_si128(lane_shuffle(second)), 1);
}
// The units that `ends` keeps of `low` (units 0 to 7, 16 to 23) and `high`
// (8 to 15, 24 to 31), packed at `o` (32 units of room); their number.
inline unsigned store_units(Wide *o, V low, V high, uint32_t ends)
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
#include "text/utf8_blocks.h"

// measure_text (blocks.h) by 32-byte blocks.
template <class Char> TextMeasure measure_text(const Char *text)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(text);
    if (start % sizeof(Char) != 0)
        return zel::text::measure_text(text); // off its units' alignment: unit by unit
    const V zero = Lanes::zero();
    auto ends_in = [&zero](V block) {
        return Lanes::movemask(sizeof(Char) == 1 ? _mm256_cmpeq_epi8(block, zero) : _mm256_cmpeq_epi16(block, zero));
    };
    auto high_in = [&zero](V block) {
        if constexpr (sizeof(Char) == 1)
            return Lanes::movemask(block);
        return ~Lanes::movemask(_mm256_cmpeq_epi16(block & _mm256_set1_epi16(short(0xFF80)), zero));
    };
    auto marks_in = [&zero](V block) {
        return sizeof(Char) == 1 ? zero : _mm256_cmpeq_epi16(block, _mm256_set1_epi16(short(0xFEFF)));
    };
    // As there: the blocks between the first and the terminator's looked at
    // for a terminator and marks, their high bits read from all together.
    const Byte *block = reinterpret_cast<const Byte *>(start & ~uintptr_t(kBytes - 1));
    uint32_t valid = Lanes::kAllBytes << (start & (kBytes - 1));
    V current = Lanes::load_aligned(block);
    uint32_t ends = ends_in(current) & valid, high = 0, marks = 0;
    if (ends == 0) {
        high = high_in(current) & valid;
        marks = Lanes::movemask(marks_in(current)) & valid;
        V seen = zero, seen_marks = zero;
        auto take = [&](V first, V second) {
            seen |= first | second;
            if constexpr (sizeof(Char) == 2)
                seen_marks |= marks_in(first) | marks_in(second);
        };
        // Then the two blocks of a 64-byte line at a time, looked at for a
        // terminator together (a zero in either is one in their minimum),
        // so that neither is read past the terminator's line; the block
        // after the first goes alone when it ends a line.
        bool found = false;
        if ((reinterpret_cast<uintptr_t>(block) & kBytes) == 0) {
            found = (ends = ends_in(current = Lanes::load_aligned(block += kBytes))) != 0;
            if (!found)
                take(current, zero);
        }
        if (!found) {
            for (;;) {
                const V first = Lanes::load_aligned(block + kBytes), second = Lanes::load_aligned(block + 2 * kBytes);
                if (ends_in(sizeof(Char) == 1 ? _mm256_min_epu8(first, second) : _mm256_min_epu16(first, second)) != 0)
                    break;
                take(first, second);
                block += 2 * kBytes;
            }
            if ((ends = ends_in(current = Lanes::load_aligned(block += kBytes))) == 0) {
                take(current, zero);
                ends = ends_in(current = Lanes::load_aligned(block += kBytes));
            }
        }
        high |= high_in(seen);
        marks |= Lanes::movemask(seen_marks);
        valid = Lanes::kAllBytes;
    }
    high |= before_first(high_in(current) & valid, ends);
    marks |= before_first(Lanes::movemask(marks_in(current)) & valid, ends);
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + unsigned(std::countr_zero(ends));
    return {size_t(end - start) / sizeof(Char), high == 0, marks != 0};
}
} // namespace
} // namespace avx2
ZEL_TARGET_END

namespace {

// With SSE2 alone: ASCII runs a block at a time, the rest by the scalar step.
template <Path path> size_t utf8_to_utf16_by_units(const char *text, const Utf8Measure &measure, Wide *out)
{
    const Byte *p = reinterpret_cast<const Byte *>(text);
    const Byte *const end = p + measure.length;
    Wide *o = out;
    Wide *const last = out + measure.units;
    while (p < end) {
        if constexpr (path == Path::Blocks) {
            if (end - p >= 16 && last - o >= 16) {
                // The units past the ASCII run are written over.
                const __m128i bytes = load(p);
                store_widened(o, bytes);
                const unsigned high = high_bytes(bytes);
                if (high == 0) {
                    p += 16;
                    o += 16;
                    continue;
                }
                const unsigned ascii = unsigned(std::countr_zero(high));
                p += ascii;
                o += ascii;
            }
        }
        if (!scalar_step(p, o))
            return kNoCount;
    }
    return size_t(o - out);
}

} // namespace

Utf8Measure measure_utf8_by(Tier tier, const char *text)
{
    return tier == Tier::Avx2 ? avx2::measure(text) : measure_utf8_sse2(text);
}

Utf8Measure measure_utf8(const char *text) { return measure_utf8_by(best_tier(), text); }

template <class Char> TextMeasure measure_text_by(Tier tier, const Char *text)
{
    return tier == Tier::Avx2 ? avx2::measure_text(text) : measure_text(text);
}

template <class Char> TextMeasure measure_units(const Char *text) { return measure_text_by(best_tier(), text); }

template TextMeasure measure_text_by(Tier, const char *);
template TextMeasure measure_text_by(Tier, const Wide *);
template TextMeasure measure_units(const char *);
template TextMeasure measure_units(const Wide *);

size_t utf8_to_utf16_by(Tier tier, const char *text, const Utf8Measure &measure, Wide *out)
{
    switch (tier) {
    case Tier::Avx2:
        return avx2::utf8_to_utf16(text, measure, out);
    case Tier::Ssse3:
        return ssse3::utf8_to_utf16(text, measure, out);
    case Tier::Sse2:
        break;
    }
    return utf8_to_utf16_by_units<Path::Blocks>(text, measure, out);
}

template <Path path> size_t utf8_to_utf16(const char *text, const Utf8Measure &measure, Wide *out)
{
    if constexpr (path == Path::Blocks)
        return utf8_to_utf16_by(best_tier(), text, measure, out);
    return utf8_to_utf16_by_units<Path::Scalar>(text, measure, out);
}

template <Path path> size_t utf8_size(const Wide *text, size_t length, bool drop_marks)
{
    size_t i = 0, bytes = 0;
    if constexpr (path == Path::Blocks) {
        // Per unit 1, 2 or 3 bytes by its value; a lead surrogate followed
        // by a trail one 2 less (the pair's 3 + 3 are 4); a dropped mark 0.
        // The look at the following unit reads at most the terminator.
        const __m128i ones = _mm_set1_epi16(1), marks = _mm_set1_epi16(short(0xFEFF));
        const __m128i surrogate_bits = _mm_set1_epi16(short(0xFC00));
        // The lanes' sums are folded into `bytes` every 2^24 blocks and at the
        // end, so that neither a lane nor their total overflows 32 bits.
        constexpr size_t kFoldedUnits = size_t(8) << 24;
        auto fold = [](__m128i sums) {
            const __m128i halves = _mm_add_epi64(_mm_unpacklo_epi32(sums, _mm_setzero_si128()),
                                                 _mm_unpackhi_epi32(sums, _mm_setzero_si128()));
            return size_t(_mm_cvtsi128_si64(halves)) + size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
        };
        __m128i sums = _mm_setzero_si128();
        for (size_t fold_at = kFoldedUnits; i + 8 <= length; i += 8) {
            if (i == fold_at) {
                bytes += fold(sums);
                sums = _mm_setzero_si128();
                fold_at += kFoldedUnits;
            }
            const __m128i units = load(text + i);
            if (non_ascii_units(units) == 0) {
                bytes += 8;
                continue;
            }
            const __m128i next = load(text + i + 1);
            const __m128i below_80 = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))),
                                                     _mm_setzero_si128());
            const __m128i below_800 = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xF800))),
                                                      _mm_setzero_si128());
            const __m128i pair =
                _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(units, surrogate_bits), _mm_set1_epi16(short(0xD800))),
                              _mm_cmpeq_epi16(_mm_and_si128(next, surrogate_bits), _mm_set1_epi16(short(0xDC00))));
            // 3, less one for each bound the unit is below (masks are -1).
            __m128i size = _mm_add_epi16(_mm_add_epi16(_mm_set1_epi16(3), below_80), below_800);
            size = _mm_add_epi16(size, _mm_add_epi16(pair, pair));
            if (drop_marks)
                size = _mm_sub_epi16(size, _mm_and_si128(_mm_cmpeq_epi16(units, marks), _mm_set1_epi16(3)));
            sums = _mm_add_epi32(sums, _mm_madd_epi16(size, ones));
        }
        // A pair whose lead ends the blocks has its 4 as the lead's 1 here
        // and its trail's 3 below.
        bytes += fold(sums);
    }
    while (i < length) {
        size_t units;
        bytes += encoded_size(text + i, drop_marks, units);
        i += units;
    }
    return bytes;
}

namespace {

// For each pair of 4-bit masks of four 32-bit lanes (those of 0x80 or more,
// those of 0x800 or more), the shuffle that packs each lane's UTF-8 bytes in
// order; they are 4 plus the key's bits.  A lane holds the first byte, one
// never packed, then the middle and the last continuation byte: a form of
// one byte takes the first, of two the first and the last, of three all.
constexpr ShuffleTable make_byte_shuffles()
{
    ShuffleTable shuffles{};
    for (unsigned key = 0; key < 256; ++key) {
        unsigned packed = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            const unsigned bytes = 1 + (key >> lane & 1) + (key >> (lane + 4) & 1);
            shuffles.at[key][packed++] = uint8_t(4 * lane);
            for (unsigned b = 1; b < bytes; ++b)
                shuffles.at[key][packed++] = uint8_t(4 * lane + 4 - bytes + b);
        }
        for (unsigned k = packed; k < 16; ++k)
            shuffles.at[key][k] = 0x80;
    }
    return shuffles;
}
constexpr ShuffleTable kByteShuffles = make_byte_shuffles();

// The UTF-8 form of eight units, packed by the table for each group of
// four.  Each unit's bytes are built once for all eight in 16-bit lanes
// (the first, then the continuation bytes that a form of three has), then
// spread to a 32-bit lane per unit.  A surrogate pair gives each of its
// units two of its four bytes, so that a lane still holds one to three; the
// units before and after the eight (`before` and `after`, each shifted by
// one) tell which surrogates are paired.  Without `surrogates` the eight
// have none.
//
// With w the lead's ten bits plus 0x40 (the plane) and t the trail's ten, a
// pair is F0|w>>8, 80|(w>>2 & 3F), 80|(w & 3)<<4|t>>6, 80|(t & 3F): the
// two-byte forms made here (x >> 6 ^ C0, then 80|(x & 3F)) of
// 0xC00 + (w >> 2) for the lead, its unit >> 2 plus kLeadForm, and of
// 0x1000 | (w & 3) << 10 | t for the trail, its unit plus kTrailForm plus
// the lead's two lowest bits (those of w) above its ten.  A lone surrogate
// is U+FFFD.
constexpr short kLeadForm = short(0xC10 - (0xD800 >> 2)), kTrailForm = short(0x1000 - 0xDC00);
struct Forms {
    __m128i low, high; // units 0 to 3 and 4 to 7, a lane each
    unsigned keys;     // the table's key of the low group, and of the high one above bit 8
};
template <bool surrogates> ZEL_SSSE3 inline Forms utf8_forms(__m128i units, __m128i before, __m128i after)
{
    __m128i values = units, pairs = _mm_setzero_si128();
    if constexpr (surrogates) {
        const __m128i surrogate_bits = _mm_set1_epi16(short(0xFC00));
        const __m128i lead_bits = _mm_set1_epi16(short(0xD800)), trail_bits = _mm_set1_epi16(short(0xDC00));
        const __m128i kinds = _mm_and_si128(units, surrogate_bits);
        const __m128i leads = _mm_cmpeq_epi16(kinds, lead_bits), trails = _mm_cmpeq_epi16(kinds, trail_bits);
        const __m128i lead_pairs =
            _mm_and_si128(leads, _mm_cmpeq_epi16(_mm_and_si128(after, surrogate_bits), trail_bits));
        const __m128i trail_pairs =
            _mm_and_si128(trails, _mm_cmpeq_epi16(_mm_and_si128(before, surrogate_bits), lead_bits));
        pairs = _mm_or_si128(lead_pairs, trail_pairs);
        const __m128i as_lead = _mm_add_epi16(_mm_srli_epi16(units, 2), _mm_set1_epi16(kLeadForm));
        const __m128i as_trail = _mm_add_epi16(_mm_add_epi16(units, _mm_set1_epi16(kTrailForm)),
                                               _mm_srli_epi16(_mm_slli_epi16(before, 14), 4));
        values = blend(_mm_or_si128(leads, trails), _mm_set1_epi16(short(0xFFFD)), units);
        values = blend(lead_pairs, as_lead, blend(trail_pairs, as_trail, values));
    }

    const __m128i above_six = _mm_srli_epi16(values, 6);
    const __m128i lead2 = _mm_xor_si128(above_six, _mm_set1_epi16(0xC0));
    const __m128i lead3 = _mm_or_si128(_mm_srli_epi16(values, 12), _mm_set1_epi16(0xE0));
    const __m128i below_80 = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
    const __m128i two =
        _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xF800))), _mm_setzero_si128()), pairs);
    // Of the first byte's lane the high byte is never packed.
    const __m128i first = blend(below_80, values, blend(two, lead2, lead3));
    // The middle byte (bits 6 to 11) below the last (0 to 5).
    const __m128i ends = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(above_six, _mm_set1_epi16(0x3F)), _mm_srli_epi16(_mm_slli_epi16(values, 10), 2)),
        _mm_set1_epi16(short(0x8080)));
    // The keys: per group, bit i for its unit i of two bytes or more, bit
    // 4 + i for three.
    const __m128i short_units = _mm_shuffle_epi32(_mm_packs_epi16(below_80, two), _MM_SHUFFLE(3, 1, 2, 0));
    const unsigned keys = ~unsigned(_mm_movemask_epi8(short_units)) & 0xFFFFu;
    return {_mm_unpacklo_epi16(first, ends), _mm_unpackhi_epi16(first, ends), keys};
}

// The four forms of a group packed at `o` (16 bytes are written); their bytes.
ZEL_SSSE3 inline unsigned store_forms(char *o, __m128i forms, unsigned key)
{
    const __m128i shuffle = _mm_load_si128(kByteShuffles.row(key));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_shuffle_epi8(forms, shuffle));
    return 4 + unsigned(std::popcount(key));
}

// A pair whose lead ended the blocks before (as the lead's two bytes) is
// taken whole by the scalar step.
inline void take_split_pair(const Wide *text, size_t &i, char *&o)
{
    if (i != 0 && trail_surrogate(text[i]) && lead_surrogate(text[i - 1])) {
        --i;
        o -= 2;
    }
}

inline void encode_run_after_blocks(const Wide *text, size_t &i, bool drop_marks, char *&o)
{
    take_split_pair(text, i, o);
    encode_run(text, i, drop_marks, o);
}

// utf16_to_utf8 by blocks of eight units of any mix, pairs and lone
// surrogates among them, by utf8_forms; a block with a mark to drop is left
// to the scalar step.  The reads around a block reach from the unit before
// it (none before the first) to the one after, at most the terminator.
ZEL_SSSE3 size_t utf16_to_utf8_ssse3(const Wide *text, size_t length, bool drop_marks, char *out, size_t room)
{
    char *o = out;
    char *const end = out + room;
    size_t i = 0;
    while (i < length) {
        // 28 bytes of room: the second group's 16 after the first's 12.
        if (i + 8 <= length && end - o >= 28) {
            const __m128i units = load(text + i);
            const unsigned wide = non_ascii_units(units);
            if (wide == 0) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(units, units));
                i += 8;
                o += 8;
                continue;
            }
            if (!drop_marks || high_bytes(_mm_cmpeq_epi16(units, _mm_set1_epi16(short(0xFEFF)))) == 0) {
                const unsigned surrogates = high_bytes(_mm_cmpeq_epi16(
                    _mm_and_si128(units, _mm_set1_epi16(short(0xF800))), _mm_set1_epi16(short(0xD800))));
                Forms forms;
                if (surrogates == 0) {
                    forms = utf8_forms<false>(units, units, units);
                } else {
                    const __m128i before = i != 0 ? load(text + i - 1) : _mm_slli_si128(units, 2);
                    forms = utf8_forms<true>(units, before, load(text + i + 1));
                }
                o += store_forms(o, forms.low, forms.keys & 0xFF);
                o += store_forms(o, forms.high, forms.keys >> 8);
                i += 8;
                continue;
            }
            // As the other block path: the ASCII run, then the scalar step.
            const unsigned ascii = unsigned(std::countr_zero(wide)) / 2;
            for (unsigned k = 0; k < ascii; ++k)
                o[k] = char(text[i + k]);
            i += ascii;
            o += ascii;
        }
        encode_run_after_blocks(text, i, drop_marks, o);
    }
    return size_t(o - out);
}

// ---- AVX2 (chosen at run time where the processor has it) -----------------------
//
// The same forms for sixteen units at once, in about as many
// instructions as eight take with SSSE3, which is what bounds the blocks.

ZEL_AVX2 inline __m256i load_wide(const void *at) { return _mm256_loadu_si256(static_cast<const __m256i *>(at)); }

// The constants of utf8_forms_wide, read from memory as operands: built in
// registers, as the compiler otherwise does, they cost three instructions
// each in every block, more than the work they serve.
struct WideConstant {
    alignas(32) uint16_t lanes[16];
};
constexpr WideConstant all(uint16_t value)
{
    WideConstant constant{};
    for (uint16_t &lane : constant.lanes)
        lane = value;
    return constant;
}
struct WideConstants {
    WideConstant surrogate_bits, lead_bits, trail_bits, lead_form, trail_form, replacement;
    WideConstant six, continuations, lead2, lead3, sign, flipped_7f, flipped_7ff;
};
constexpr WideConstants kWideConstants = {all(0xFC00),
                                          all(0xD800),
                                          all(0xDC00),
                                          all(uint16_t(kLeadForm)),
                                          all(uint16_t(kTrailForm)),
                                          all(0xFFFD),
                                          all(0x3F),
                                          all(0x8080),
                                          all(0xC0),
                                          all(0xE0),
                                          all(0x8000),
                                          all(0x807F),
                                          all(0x87FF)};
ZEL_AVX2 inline __m256i lanes(const WideConstant &constant)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(constant.lanes));
}

// utf8_forms of sixteen units in two steps.  First what it finds of them
// before it builds their bytes: the members of pairs, the surrogates, the
// units of more than one byte and of three, and the keys of the four groups
// of four (a byte each, their bits set where utf8_forms's keys are).
//
// Only invalid UTF-16 has a lone surrogate, and looking for one in every
// block costs about a tenth of the work: without `lone` every surrogate is
// taken to be paired, and `unpaired` marks each trail not after a lead and
// each unit after a lead that is no trail.
struct WideClasses {
    __m256i lead_pairs, trail_pairs, surrogates, multi, three, unpaired;
    unsigned keys;
};
template <bool lone>
ZEL_AVX2 inline WideClasses classes_wide(__m256i units, __m256i before, __m256i after, const WideConstants &c)
{
    const __m256i kinds = _mm256_and_si256(units, lanes(c.surrogate_bits));
    const __m256i leads = _mm256_cmpeq_epi16(kinds, lanes(c.lead_bits)),
                  trails = _mm256_cmpeq_epi16(kinds, lanes(c.trail_bits));
    const __m256i after_lead =
        _mm256_cmpeq_epi16(_mm256_and_si256(before, lanes(c.surrogate_bits)), lanes(c.lead_bits));
    WideClasses classes;
    classes.surrogates = _mm256_or_si256(leads, trails);
    if constexpr (lone) {
        classes.lead_pairs = _mm256_and_si256(
            leads, _mm256_cmpeq_epi16(_mm256_and_si256(after, lanes(c.surrogate_bits)), lanes(c.trail_bits)));
        classes.trail_pairs = _mm256_and_si256(trails, after_lead);
        classes.unpaired = _mm256_setzero_si256();
    } else {
        classes.lead_pairs = leads;
        classes.trail_pairs = trails;
        classes.unpaired = _mm256_xor_si256(trails, after_lead);
    }
    // Units compared unsigned as signed values, the sign bit flipped (one
    // instruction fewer than masking, and the key needs no inverting).
    const __m256i flipped = _mm256_xor_si256(units, lanes(c.sign));
    classes.multi = _mm256_cmpgt_epi16(flipped, lanes(c.flipped_7f));
    classes.three =
        _mm256_andnot_si256(lone ? _mm256_or_si256(classes.lead_pairs, classes.trail_pairs) : classes.surrogates,
                            _mm256_cmpgt_epi16(flipped, lanes(c.flipped_7ff)));
    // Packing works within each half of 128 bits: units 0 to 7, then 8 to 15.
    classes.keys = unsigned(_mm256_movemask_epi8(
        _mm256_shuffle_epi32(_mm256_packs_epi16(classes.multi, classes.three), _MM_SHUFFLE(3, 1, 2, 0))));
    return classes;
}

// Then their forms, in four groups of four.
struct WideForms {
    __m128i groups[4];
};
template <bool lone>
ZEL_AVX2 inline WideForms utf8_forms_wide(__m256i units, __m256i before, const WideClasses &classes,
                                          const WideConstants &c)
{
    const __m256i as_lead = _mm256_add_epi16(_mm256_srli_epi16(units, 2), lanes(c.lead_form));
    const __m256i as_trail = _mm256_add_epi16(_mm256_add_epi16(units, lanes(c.trail_form)),
                                              _mm256_srli_epi16(_mm256_slli_epi16(before, 14), 4));
    __m256i values = units;
    if constexpr (lone)
        values = _mm256_blendv_epi8(units, lanes(c.replacement), classes.surrogates);
    values = _mm256_blendv_epi8(_mm256_blendv_epi8(values, as_lead, classes.lead_pairs), as_trail, classes.trail_pairs);

    const __m256i above_six = _mm256_srli_epi16(values, 6);
    const __m256i lead2 = _mm256_xor_si256(above_six, lanes(c.lead2));
    const __m256i lead3 = _mm256_or_si256(_mm256_srli_epi16(values, 12), lanes(c.lead3));
    const __m256i first = _mm256_blendv_epi8(values, _mm256_blendv_epi8(lead2, lead3, classes.three), classes.multi);
    const __m256i ends = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(above_six, lanes(c.six)), _mm256_srli_epi16(_mm256_slli_epi16(values, 10), 2)),
        lanes(c.continuations));
    const __m256i low = _mm256_unpacklo_epi16(first, ends), high = _mm256_unpackhi_epi16(first, ends);
    return {{_mm256_castsi256_si128(low), _mm256_castsi256_si128(high), _mm256_extracti128_si256(low, 1),
             _mm256_extracti128_si256(high, 1)}};
}

// One block of sixteen units whose classes are known, packed at `o` (up to
// 52 bytes are written: the last group's 16 after three of 12); its bytes.
constexpr size_t kWideBlockRoom = 52;
template <bool lone>
ZEL_AVX2 inline unsigned store_block(char *o, __m256i units, __m256i before, const WideClasses &classes,
                                     const WideConstants &c)
{
    const WideForms forms = utf8_forms_wide<lone>(units, before, classes, c);
    // A group takes 4 bytes and one more for each bit of its key: each
    // place counted from `o` by the keys before it, in 64 bits, which the
    // compiler adds to a pointer as they are.
    const uint64_t keys = classes.keys;
    char *const second = o + 4 + _mm_popcnt_u64(keys & 0xFF);
    char *const third = o + 8 + _mm_popcnt_u64(keys & 0xFFFF);
    char *const fourth = o + 12 + _mm_popcnt_u64(keys & 0xFFFFFF);
    store_forms(o, forms.groups[0], unsigned(keys & 0xFF));
    store_forms(second, forms.groups[1], unsigned(keys >> 8 & 0xFF));
    store_forms(third, forms.groups[2], unsigned(keys >> 16 & 0xFF));
    store_forms(fourth, forms.groups[3], unsigned(keys >> 24));
    return 16 + unsigned(_mm_popcnt_u64(keys));
}

// The first block has no unit before it: a zero, shifted in.
ZEL_AVX2 inline __m256i units_before(const Wide *text, size_t i, __m256i units)
{
    return i != 0 ? load_wide(text + i - 1)
                  : _mm256_alignr_epi8(units, _mm256_permute2x128_si256(units, units, 0x08), 14);
}

// Blocks of text with no mark to drop, every surrogate taken to be paired;
// false for text where one is not, whose blocks then hold wrong bytes (and
// are written again by wide_blocks).
ZEL_AVX2 bool paired_blocks(const Wide *text, size_t length, size_t &i, char *&o, const char *end,
                            const WideConstants &c)
{
    if (length < 16 || end - o < ptrdiff_t(kWideBlockRoom))
        return true;
    __m256i faults = _mm256_setzero_si256();
    __m256i units = load_wide(text);
    __m256i before = units_before(text, 0, units);
    const Wide *at = text;
    const Wide *const last = text + length - 16;
    const char *const limit = end - kWideBlockRoom;
    for (;;) {
        // Without lone surrogates to find, no unit after the block is read.
        const WideClasses classes = classes_wide<false>(units, before, units, c);
        faults = _mm256_or_si256(faults, classes.unpaired);
        o += store_block<false>(o, units, before, classes, c);
        at += 16;
        if (at > last || o > limit)
            break;
        units = load_wide(at);
        before = load_wide(at - 1);
    }
    i = size_t(at - text);
    // The last block's lead, if it ends them, is paired by the unit after.
    const bool split = lead_surrogate(text[i - 1]) && !trail_surrogate(text[i]);
    return _mm256_testz_si256(faults, faults) && !split;
}

// Blocks of any text; with `drop`, a block with a mark goes to the scalar
// step from its first one.
template <bool drop>
ZEL_AVX2 void wide_blocks(const Wide *text, size_t length, size_t &i, char *&o, const char *end,
                          const WideConstants &c)
{
    while (i + 16 <= length && end - o >= ptrdiff_t(kWideBlockRoom)) {
        const __m256i units = load_wide(text + i);
        if (drop && _mm256_movemask_epi8(_mm256_cmpeq_epi16(units, _mm256_set1_epi16(short(0xFEFF)))) != 0) {
            const __m256i ascii_units =
                _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(short(0xFF80))), _mm256_setzero_si256());
            const unsigned ascii = unsigned(std::countr_zero(~unsigned(_mm256_movemask_epi8(ascii_units)))) / 2;
            for (unsigned k = 0; k < ascii; ++k)
                o[k] = char(text[i + k]);
            i += ascii;
            o += ascii;
            encode_run_after_blocks(text, i, drop, o);
            continue;
        }
        const __m256i before = units_before(text, i, units);
        o += store_block<true>(o, units, before, classes_wide<true>(units, before, load_wide(text + i + 1), c), c);
        i += 16;
    }
}

// utf16_to_utf8_ssse3 by sixteen units, which leaves the last ones (fewer
// than sixteen, or too near the end of the room) to it.
ZEL_AVX2 size_t utf16_to_utf8_avx2(const Wide *text, size_t length, bool drop_marks, char *out, size_t room)
{
    char *o = out;
    char *const end = out + room;
    size_t i = 0;
    const WideConstants *constants = &kWideConstants;
    asm("" : "+r"(constants)); // what it points to is unknown to the compiler, so read, not rebuilt
    if (drop_marks) {
        wide_blocks<true>(text, length, i, o, end, *constants);
    } else if (!paired_blocks(text, length, i, o, end, *constants)) {
        i = 0;
        o = out;
        wide_blocks<false>(text, length, i, o, end, *constants);
    }
    take_split_pair(text, i, o);
    // The compiler for Windows leaves the upper halves of the registers
    // set, which makes every SSE instruction after it slow (the SSSE3 steps
    // here, and the caller's): cleared by hand.
    _mm256_zeroupper();
    if (i != length)
        o += utf16_to_utf8_ssse3(text + i, length - i, drop_marks, o, size_t(end - o));
    return size_t(o - out);
}

} // namespace

namespace {

// Runs of ASCII by blocks, the rest by the scalar step: for processors
// without SSSE3.
size_t utf16_to_utf8_sse2(const Wide *text, size_t length, bool drop_marks, char *out)
{
    char *o = out;
    size_t i = 0;
    while (i < length) {
        if (i + 8 <= length) {
            const __m128i units = load(text + i);
            const unsigned wide = non_ascii_units(units);
            if (wide == 0) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(units, units));
                i += 8;
                o += 8;
                continue;
            }
            // Eight units make eight bytes or more unless a dropped mark
            // is among them: then only the ASCII run is written.
            const unsigned ascii = unsigned(std::countr_zero(wide)) / 2;
            if (!drop_marks || high_bytes(_mm_cmpeq_epi16(units, _mm_set1_epi16(short(0xFEFF)))) == 0)
                _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(units, units));
            else
                for (unsigned k = 0; k < ascii; ++k)
                    o[k] = char(text[i + k]);
            i += ascii;
            o += ascii;
        }
        encode_run(text, i, drop_marks, o);
    }
    return size_t(o - out);
}

} // namespace

size_t utf16_to_utf8_by(Tier tier, const Wide *text, size_t length, bool drop_marks, char *out, size_t room)
{
    switch (tier) {
    case Tier::Avx2:
        return utf16_to_utf8_avx2(text, length, drop_marks, out, room);
    case Tier::Ssse3:
        return utf16_to_utf8_ssse3(text, length, drop_marks, out, room);
    case Tier::Sse2:
        break;
    }
    return utf16_to_utf8_sse2(text, length, drop_marks, out);
}

namespace {

// 32 bytes a step, the last one ending with the bytes (over the one before).
ZEL_AVX2 void copy_bytes_avx2(char *to, const char *from, size_t count)
{
    for (size_t i = 0; i + 32 < count; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i), load_wide(from + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + count - 32), load_wide(from + count - 32));
}

} // namespace

// The runtime's copy under Wine takes half again as long for the staged
// UTF-8 of a 1 KiB text.
void copy_bytes(char *to, const char *from, size_t count)
{
    if (count >= 32 && best_tier() == Tier::Avx2)
        copy_bytes_avx2(to, from, count);
    else
        memcpy(to, from, count);
}

template <Path path> size_t utf16_to_utf8(const Wide *text, size_t length, bool drop_marks, char *out, size_t room)
{
    if constexpr (path == Path::Blocks)
        return utf16_to_utf8_by(best_tier(), text, length, drop_marks, out, room);
    char *o = out;
    size_t i = 0;
    while (i < length)
        encode_run(text, i, drop_marks, o);
    return size_t(o - out);
}

template size_t utf8_to_utf16<Path::Scalar>(const char *, const Utf8Measure &, Wide *);
template size_t utf8_to_utf16<Path::Blocks>(const char *, const Utf8Measure &, Wide *);
template size_t utf8_size<Path::Scalar>(const Wide *, size_t, bool);
template size_t utf8_size<Path::Blocks>(const Wide *, size_t, bool);
template size_t utf16_to_utf8<Path::Scalar>(const Wide *, size_t, bool, char *, size_t);
template size_t utf16_to_utf8<Path::Blocks>(const Wide *, size_t, bool, char *, size_t);

// ---- single-byte code pages ---------------------------------------------------

void complete(ByteMap &map)
{
    map.ascii_is_itself = true;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const Wide unit = map.units[byte], alone[2] = {unit, 0};
        char *o = map.utf8[byte];
        size_t units;
        memset(o, 0, sizeof map.utf8[byte]);
        map.utf8_length[byte] = uint8_t(encode_one(alone, true, o, units));
        if (byte < 0x80 && (unsigned(unit) != byte || map.refused[byte]))
            map.ascii_is_itself = false;
    }
    map.itself_from = 256;
    while (map.itself_from > 0x80 && unsigned(map.units[map.itself_from - 1]) == map.itself_from - 1 &&
           !map.refused[map.itself_from - 1])
        --map.itself_from;
}

const ByteMap &widening_map()
{
    static const ByteMap map = [] {
        ByteMap widened{};
        for (unsigned byte = 0; byte < 256; ++byte)
            widened.units[byte] = Wide(byte);
        complete(widened);
        return widened;
    }();
    return map;
}

template <Path path> bool bytes_to_utf16(const ByteMap &map, const char *text, size_t length, Wide *out)
{
    const Byte *p = reinterpret_cast<const Byte *>(text);
    size_t i = 0;
    if constexpr (path == Path::Blocks) {
        if (map.ascii_is_itself) {
            // The bytes that are their own characters are taken by the
            // widening as they are (none where the map has no such bytes).
            const __m128i itself_from = _mm_set1_epi8(char(map.itself_from < 256 ? map.itself_from : 0xFF));
            const unsigned any_itself = map.itself_from < 256 ? 0xFFFFu : 0;
            for (; i + 16 <= length; i += 16) {
                // The block widened, then its other bytes of 0x80 or more
                // looked up.
                const __m128i bytes = load(p + i);
                store_widened(out + i, bytes);
                const unsigned itself =
                    high_bytes(_mm_cmpeq_epi8(_mm_max_epu8(bytes, itself_from), bytes)) & any_itself;
                for (unsigned high = high_bytes(bytes) & ~itself; high != 0; high &= high - 1) {
                    const Byte byte = p[i + unsigned(std::countr_zero(high))];
                    if (map.refused[byte])
                        return false;
                    out[i + unsigned(std::countr_zero(high))] = map.units[byte];
                }
            }
        }
    }
    for (; i < length; ++i) {
        if (map.refused[p[i]])
            return false;
        out[i] = map.units[p[i]];
    }
    return true;
}

template <Path path> size_t bytes_utf8_size(const ByteMap &map, const char *text, size_t length)
{
    const Byte *p = reinterpret_cast<const Byte *>(text);
    size_t i = 0, bytes = 0;
    if constexpr (path == Path::Blocks) {
        if (map.ascii_is_itself)
            for (; i + 16 <= length; i += 16) {
                bytes += 16;
                for (unsigned high = high_bytes(load(p + i)); high != 0; high &= high - 1) {
                    const Byte byte = p[i + unsigned(std::countr_zero(high))];
                    if (map.refused[byte])
                        return kNoCount;
                    bytes = bytes - 1 + map.utf8_length[byte]; // in size_t: a length of 0 takes one away
                }
            }
    }
    for (; i < length; ++i) {
        if (map.refused[p[i]])
            return kNoCount;
        bytes += map.utf8_length[p[i]];
    }
    return bytes;
}

template <Path path> size_t bytes_to_utf8(const ByteMap &map, const char *text, size_t length, char *out)
{
    const Byte *p = reinterpret_cast<const Byte *>(text);
    char *o = out;
    size_t i = 0;
    while (i < length) {
        if constexpr (path == Path::Blocks) {
            if (map.ascii_is_itself && i + 16 <= length) {
                const __m128i bytes = load(p + i);
                const unsigned high = high_bytes(bytes);
                if (high == 0) {
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), bytes);
                    i += 16;
                    o += 16;
                    continue;
                }
                const unsigned ascii = unsigned(std::countr_zero(high));
                memcpy(o, p + i, ascii);
                i += ascii;
                o += ascii;
            }
        }
        const Byte byte = p[i++];
        const unsigned bytes = map.utf8_length[byte];
        for (unsigned k = 0; k < bytes; ++k)
            o[k] = map.utf8[byte][k];
        o += bytes;
    }
    return size_t(o - out);
}

template <Path path> bool utf16_to_bytes(const UnitMap &map, const Wide *text, size_t length, char *out)
{
    size_t i = 0;
    if constexpr (path == Path::Blocks) {
        if (map.ascii_is_itself)
            for (; i + 8 <= length; i += 8) {
                const __m128i units = load(text + i);
                if (non_ascii_units(units) == 0) {
                    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(units, units));
                    continue;
                }
                for (size_t k = i; k < i + 8; ++k) {
                    const uint8_t byte = map.bytes[uint16_t(text[k])];
                    if (byte == 0)
                        return false;
                    out[k] = char(byte);
                }
            }
    }
    for (; i < length; ++i) {
        const uint8_t byte = map.bytes[uint16_t(text[i])];
        if (byte == 0)
            return false;
        out[i] = char(byte);
    }
    return true;
}

template bool bytes_to_utf16<Path::Scalar>(const ByteMap &, const char *, size_t, Wide *);
template bool bytes_to_utf16<Path::Blocks>(const ByteMap &, const char *, size_t, Wide *);
template size_t bytes_utf8_size<Path::Scalar>(const ByteMap &, const char *, size_t);
template size_t bytes_utf8_size<Path::Blocks>(const ByteMap &, const char *, size_t);
template size_t bytes_to_utf8<Path::Scalar>(const ByteMap &, const char *, size_t, char *);
template size_t bytes_to_utf8<Path::Blocks>(const ByteMap &, const char *, size_t, char *);
template bool utf16_to_bytes<Path::Scalar>(const UnitMap &, const Wide *, size_t, char *);
template bool utf16_to_bytes<Path::Blocks>(const UnitMap &, const Wide *, size_t, char *);

} // namespace zel::text
