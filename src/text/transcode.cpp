// The transcoders of transcode.h.  A block path handles runs of ASCII a
// block at a time and leaves every other character to the scalar step that
// the unit-by-unit path takes throughout, so the two agree by construction
// and the fuzz targets check that they do.
#include "text/transcode.h"

#include "text/blocks.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <string.h>
#include <tmmintrin.h>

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
Utf8Measure measure_utf8(const char *text)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(text);
    auto *block = reinterpret_cast<const __m128i *>(start & ~uintptr_t(15));
    unsigned high = 0; // the bytes of 0x80 or more seen
    auto masked = [&high](__m128i units, unsigned valid, size_t &counted) {
        const unsigned ends = high_bytes(_mm_cmpeq_epi8(units, _mm_setzero_si128())) & valid;
        __m128i pairs;
        const unsigned starts = high_bytes(unit_flags(units, pairs)) & valid;
        counted += unsigned(std::popcount(before_first(starts, ends))) +
                   unsigned(std::popcount(before_first(high_bytes(pairs) & valid, ends)));
        high |= before_first(high_bytes(units) & valid, ends);
        return ends;
    };
    size_t units = 0;
    unsigned ends = masked(_mm_load_si128(block), 0xFFFFu << (start & 15), units);
    __m128i any_high = _mm_setzero_si128();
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
        }
        const __m128i halves = _mm_sad_epu8(sums, _mm_setzero_si128());
        units += unsigned(_mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
    }
    high |= high_bytes(any_high);
    const size_t length = size_t(reinterpret_cast<uintptr_t>(block) + unsigned(std::countr_zero(ends)) - start);
    return {length, units, high == 0};
}

// ---- shuffles (SSSE3, chosen at run time) ---------------------------------------
//
// Mixed text changes script from word to word, so a step per character
// mispredicts its length at nearly every word.  With SSSE3 a block of 16
// bytes of characters of any length, in any mix, is validated and converted
// at once: the lengths become bit masks and a table of shuffles packs the
// units.  A block with anything the platform refuses is left to the scalar
// step, so the result is the scalar path's.

// POPCNT too, so that counting the units kept is one instruction, not a
// call into the compiler's runtime.
#define ZEL_SSSE3 __attribute__((target("ssse3,popcnt")))

namespace {

inline bool has_ssse3_popcnt()
{
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    }();
    return supported;
}

inline __m128i blend(__m128i mask, __m128i then, __m128i otherwise)
{
    return _mm_or_si128(_mm_and_si128(mask, then), _mm_andnot_si128(mask, otherwise));
}

// For each byte mask of eight 16-bit lanes to keep, the shuffle that moves
// the kept lanes to the front in order (the rest zero).
struct LaneShuffles {
    alignas(16) uint8_t at[256][16];
};
constexpr LaneShuffles make_lane_shuffles()
{
    LaneShuffles shuffles{};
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
constexpr LaneShuffles kLaneShuffles = make_lane_shuffles();

// The eight lanes of `values` kept by `keep`, written at `o` (eight units
// are written); the units kept.
ZEL_SSSE3 inline unsigned store_kept(Wide *o, __m128i values, unsigned keep)
{
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i *>(kLaneShuffles.at[keep]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_shuffle_epi8(values, shuffle));
    return unsigned(std::popcount(keep));
}

// The characters of the 16 bytes at `bytes` that lie wholly within them,
// when every one up to the first byte of 0xF5 or more is valid: their units
// written at `o` (16 units' room), `units` set to their number; the bytes
// taken, 0 when the block is left to the scalar step.
ZEL_SSSE3 inline unsigned decode_block(__m128i bytes, Wide *o, unsigned &units)
{
    // As signed bytes: continuations are below -64, leads of three bytes
    // or more above -33, of four or more above -17, and bytes of 0xF5 or
    // more (never in UTF-8) above -12.
    const __m128i continuations = _mm_cmplt_epi8(bytes, _mm_set1_epi8(char(0xC0)));
    const __m128i fours = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(char(0xEF))),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8(char(0xF5))));
    const unsigned high = high_bytes(bytes), cont = high_bytes(continuations);
    const unsigned from_e0 = high_bytes(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(char(0xDF)))) & high;
    const unsigned from_f0 = high_bytes(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(char(0xEF)))) & high;
    const unsigned lead4 = high_bytes(fours);
    const unsigned lead2 = high & ~cont & ~from_e0, lead3 = from_e0 & ~from_f0;

    // The block ends before its first byte of 0xF5 or more and before a
    // character that runs past it.
    const unsigned cut = (lead2 & 0x8000u) | (lead3 & 0xC000u) | (lead4 & 0xE000u) | (from_f0 & ~lead4);
    const unsigned taken = cut != 0 ? unsigned(std::countr_zero(cut)) : 16;
    const unsigned within = (1u << taken) - 1;

    // Every lead followed by exactly its continuations, and no other.
    const unsigned twos = lead2 & within, threes = lead3 & within, fours_taken = lead4 & within;
    const unsigned expected = ((twos | threes | fours_taken) << 1) | ((threes | fours_taken) << 2) | (fours_taken << 3);
    if (taken == 0 || (cont & within) != expected)
        return 0;
    // No overlong 0xC0 and 0xC1, no 0xE0 before 0x80..0x9F or 0xF0 before
    // 0x80..0x8F (overlong), no 0xED before 0xA0..0xBF (a surrogate), no
    // 0xF4 before 0x90..0xBF (above U+10FFFF).
    const __m128i next = _mm_srli_si128(bytes, 1);
    const __m128i overlong2 = _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(char(0xFE))), _mm_set1_epi8(char(0xC0)));
    const __m128i overlong3 = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xE0))),
                                            _mm_cmplt_epi8(next, _mm_set1_epi8(char(0xA0))));
    const __m128i surrogate = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xED))),
                                            _mm_cmpgt_epi8(next, _mm_set1_epi8(char(0x9F))));
    const __m128i overlong4 = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xF0))),
                                            _mm_cmplt_epi8(next, _mm_set1_epi8(char(0x90))));
    const __m128i too_high = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xF4))),
                                           _mm_cmpgt_epi8(next, _mm_set1_epi8(char(0x8F))));
    const __m128i refused = _mm_or_si128(_mm_or_si128(overlong2, overlong3),
                                         _mm_or_si128(surrogate, _mm_or_si128(overlong4, too_high)));
    if ((high_bytes(refused) & within) != 0)
        return 0;

    // A character ends where the next byte is no continuation (the last
    // taken byte always ends one); one of four bytes also at its third,
    // which gives the lead surrogate.
    const unsigned ends = (~(cont >> 1) | (fours_taken << 2)) & within;
    // The unit that ends at each byte, as its low and high bytes: the byte
    // itself where it is ASCII, else its 6 bits below those of the byte
    // before and, when that one is a continuation too, the lead's 4 bits
    // above (a lead of two bytes has 0 in its sixth bit, so 6 bits of it
    // serve).  Lanes of 16 bits shift bits across bytes; the masks keep
    // each byte's own.
    const __m128i before = _mm_slli_si128(bytes, 1), two_before = _mm_slli_si128(bytes, 2);
    const __m128i before_continued = _mm_slli_si128(continuations, 1);
    const __m128i joined_low = _mm_or_si128(_mm_and_si128(bytes, _mm_set1_epi8(0x3F)),
                                            _mm_and_si128(_mm_slli_epi16(before, 6), _mm_set1_epi8(char(0xC0))));
    __m128i low_bytes =
        _mm_or_si128(_mm_and_si128(continuations, joined_low), _mm_andnot_si128(continuations, bytes));
    const __m128i lead_bits =
        _mm_and_si128(before_continued, _mm_and_si128(_mm_slli_epi16(two_before, 4), _mm_set1_epi8(char(0xF0))));
    __m128i high_bytes_of_units = _mm_and_si128(
        continuations, _mm_or_si128(_mm_srli_epi16(_mm_and_si128(before, _mm_set1_epi8(0x3C)), 2), lead_bits));
    // A character of four bytes: the lead surrogate at its third byte,
    // 0xD7C0 plus its value's bits from the tenth up, and the trail one at
    // its fourth, 0xDC00 plus the ten below; the sums are added below.
    __m128i offset_low = _mm_setzero_si128(), offset_high = _mm_setzero_si128();
    if (fours_taken != 0) {
        const __m128i leads = _mm_slli_si128(fours, 2), trails = _mm_slli_si128(fours, 3);
        const __m128i lead_low = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(before, 2), _mm_set1_epi8(char(0xFC))),
                                              _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x03)));
        const __m128i lead_high = _mm_and_si128(two_before, _mm_set1_epi8(0x07));
        const __m128i trail_high = _mm_srli_epi16(_mm_and_si128(before, _mm_set1_epi8(0x0C)), 2);
        low_bytes = blend(leads, lead_low, low_bytes);
        high_bytes_of_units = blend(leads, lead_high, blend(trails, trail_high, high_bytes_of_units));
        const __m128i sum_low = _mm_and_si128(leads, _mm_set1_epi8(char(0xC0)));
        const __m128i sum_high =
            _mm_or_si128(_mm_and_si128(leads, _mm_set1_epi8(char(0xD7))), _mm_and_si128(trails, _mm_set1_epi8(char(0xDC))));
        offset_low = _mm_unpacklo_epi8(sum_low, sum_high);
        offset_high = _mm_unpackhi_epi8(sum_low, sum_high);
    }
    const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(low_bytes, high_bytes_of_units), offset_low);
    const __m128i high_half = _mm_add_epi16(_mm_unpackhi_epi8(low_bytes, high_bytes_of_units), offset_high);
    units = store_kept(o, low, ends & 0xFF);
    units += store_kept(o + units, high_half, ends >> 8);
    return taken;
}

// utf8_to_utf16 by blocks, mixed ones by decode_block.
ZEL_SSSE3 size_t utf8_to_utf16_ssse3(const char *text, size_t length, Wide *out, size_t room)
{
    const Byte *p = reinterpret_cast<const Byte *>(text);
    const Byte *const end = p + length;
    Wide *o = out;
    Wide *const last = out + room;
    while (p < end) {
        if (end - p >= 16 && last - o >= 16) {
            const __m128i bytes = load(p);
            const unsigned high = high_bytes(bytes);
            if (high == 0) {
                store_widened(o, bytes);
                p += 16;
                o += 16;
                continue;
            }
            unsigned units;
            if (const unsigned taken = decode_block(bytes, o, units)) {
                p += taken;
                o += units;
                continue;
            }
            const unsigned ascii = unsigned(std::countr_zero(high));
            store_widened(o, bytes);
            p += ascii;
            o += ascii;
        }
        if (!scalar_step(p, o))
            return kRefused;
    }
    return size_t(o - out);
}

} // namespace

template <Path path> size_t utf8_to_utf16(const char *text, size_t length, Wide *out, size_t room)
{
    if constexpr (path == Path::kBlocks)
        if (has_ssse3_popcnt())
            return utf8_to_utf16_ssse3(text, length, out, room);
    const Byte *p = reinterpret_cast<const Byte *>(text);
    const Byte *const end = p + length;
    Wide *o = out;
    Wide *const last = out + room;
    while (p < end) {
        if constexpr (path == Path::kBlocks) {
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
            return kRefused;
    }
    return size_t(o - out);
}

template <Path path> size_t utf8_size(const Wide *text, size_t length, bool drop_marks)
{
    size_t i = 0, bytes = 0;
    if constexpr (path == Path::kBlocks) {
        // Per unit 1, 2 or 3 bytes by its value; a lead surrogate followed
        // by a trail one 2 less (the pair's 3 + 3 are 4); a dropped mark 0.
        // The look at the following unit reads at most the terminator.
        const __m128i ones = _mm_set1_epi16(1), marks = _mm_set1_epi16(short(0xFEFF));
        const __m128i surrogate_bits = _mm_set1_epi16(short(0xFC00));
        __m128i sums = _mm_setzero_si128();
        size_t ascii = 0;
        for (; i + 8 <= length; i += 8) {
            const __m128i units = load(text + i);
            if (non_ascii_units(units) == 0) {
                ascii += 8;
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
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
        // A pair whose lead ends the blocks has its 4 as the lead's 1 here
        // and its trail's 3 below.
        bytes = ascii + size_t(uint32_t(_mm_cvtsi128_si32(sums)));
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
struct ByteShuffles {
    alignas(16) uint8_t at[256][16];
};
constexpr ByteShuffles make_byte_shuffles()
{
    ByteShuffles shuffles{};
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
constexpr ByteShuffles kByteShuffles = make_byte_shuffles();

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
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i *>(kByteShuffles.at[key]));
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

#define ZEL_AVX2 __attribute__((target("avx2,popcnt")))

inline bool has_avx2_popcnt()
{
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    }();
    return supported;
}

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
    WideConstant six, continuations, lead2, lead3, above_7f, above_7ff;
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
                                          all(0xFF80),
                                          all(0xF800)};
ZEL_AVX2 inline __m256i lanes(const WideConstant &constant)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(constant.lanes));
}

// utf8_forms of sixteen units in two steps.  First what it finds of them
// before it builds their bytes: the members of pairs, the surrogates, the
// units of one byte and of two, and the keys of the four groups of four (a
// byte each).
struct WideClasses {
    __m256i lead_pairs, trail_pairs, surrogates, below_80, two;
    unsigned keys;
};
ZEL_AVX2 inline WideClasses classes_wide(__m256i units, __m256i before, __m256i after, const WideConstants &c)
{
    const __m256i kinds = _mm256_and_si256(units, lanes(c.surrogate_bits));
    const __m256i leads = _mm256_cmpeq_epi16(kinds, lanes(c.lead_bits)),
                  trails = _mm256_cmpeq_epi16(kinds, lanes(c.trail_bits));
    WideClasses classes;
    classes.lead_pairs = _mm256_and_si256(
        leads, _mm256_cmpeq_epi16(_mm256_and_si256(after, lanes(c.surrogate_bits)), lanes(c.trail_bits)));
    classes.trail_pairs = _mm256_and_si256(
        trails, _mm256_cmpeq_epi16(_mm256_and_si256(before, lanes(c.surrogate_bits)), lanes(c.lead_bits)));
    classes.surrogates = _mm256_or_si256(leads, trails);
    classes.below_80 = _mm256_cmpeq_epi16(_mm256_and_si256(units, lanes(c.above_7f)), _mm256_setzero_si256());
    classes.two =
        _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(units, lanes(c.above_7ff)), _mm256_setzero_si256()),
                        _mm256_or_si256(classes.lead_pairs, classes.trail_pairs));
    // Packing works within each half of 128 bits: units 0 to 7, then 8 to 15.
    const __m256i short_units =
        _mm256_shuffle_epi32(_mm256_packs_epi16(classes.below_80, classes.two), _MM_SHUFFLE(3, 1, 2, 0));
    classes.keys = ~unsigned(_mm256_movemask_epi8(short_units));
    return classes;
}

// Then their forms, in four groups of four.
struct WideForms {
    __m128i groups[4];
};
ZEL_AVX2 inline WideForms utf8_forms_wide(__m256i units, __m256i before, const WideClasses &classes,
                                          const WideConstants &c)
{
    const __m256i as_lead = _mm256_add_epi16(_mm256_srli_epi16(units, 2), lanes(c.lead_form));
    const __m256i as_trail = _mm256_add_epi16(_mm256_add_epi16(units, lanes(c.trail_form)),
                                              _mm256_srli_epi16(_mm256_slli_epi16(before, 14), 4));
    __m256i values = _mm256_blendv_epi8(units, lanes(c.replacement), classes.surrogates);
    values = _mm256_blendv_epi8(_mm256_blendv_epi8(values, as_trail, classes.trail_pairs), as_lead, classes.lead_pairs);

    const __m256i above_six = _mm256_srli_epi16(values, 6);
    const __m256i lead2 = _mm256_xor_si256(above_six, lanes(c.lead2));
    const __m256i lead3 = _mm256_or_si256(_mm256_srli_epi16(values, 12), lanes(c.lead3));
    const __m256i first = _mm256_blendv_epi8(_mm256_blendv_epi8(lead3, lead2, classes.two), values, classes.below_80);
    const __m256i ends = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(above_six, lanes(c.six)), _mm256_srli_epi16(_mm256_slli_epi16(values, 10), 2)),
        lanes(c.continuations));
    const __m256i low = _mm256_unpacklo_epi16(first, ends), high = _mm256_unpackhi_epi16(first, ends);
    return {{_mm256_castsi256_si128(low), _mm256_castsi256_si128(high), _mm256_extracti128_si256(low, 1),
             _mm256_extracti128_si256(high, 1)}};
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
    const WideConstants &c = *constants;
    WideClasses next;
    bool ahead = false; // next holds the classes of the block at i
    // 52 bytes of room: the last group's 16 after three of 12.
    while (i + 16 <= length && end - o >= 52) {
        const __m256i units = load_wide(text + i);
        if (drop_marks && _mm256_movemask_epi8(_mm256_cmpeq_epi16(units, _mm256_set1_epi16(short(0xFEFF)))) != 0) {
            const __m256i ascii_units =
                _mm256_cmpeq_epi16(_mm256_and_si256(units, _mm256_set1_epi16(short(0xFF80))), _mm256_setzero_si256());
            const unsigned ascii = unsigned(std::countr_zero(~unsigned(_mm256_movemask_epi8(ascii_units)))) / 2;
            for (unsigned k = 0; k < ascii; ++k)
                o[k] = char(text[i + k]);
            i += ascii;
            o += ascii;
            encode_run_after_blocks(text, i, drop_marks, o);
            ahead = false;
            continue;
        }
        // The first block has no unit before it: a zero, shifted in.
        const __m256i before = i != 0 ? load_wide(text + i - 1)
                                      : _mm256_alignr_epi8(units, _mm256_permute2x128_si256(units, units, 0x08), 14);
        const WideClasses classes = ahead ? next : classes_wide(units, before, load_wide(text + i + 1), c);
        // The next block's classes now, so that where this one's groups go
        // is known well before their bytes are: stores whose places wait
        // on the bytes' work hold back what follows them.
        ahead = i + 32 <= length;
        if (ahead)
            next = classes_wide(load_wide(text + i + 16), load_wide(text + i + 15), load_wide(text + i + 17), c);
        const WideForms forms = utf8_forms_wide(units, before, classes, c);
        // A group takes 4 bytes and one more for each bit of its key.
        const unsigned keys = classes.keys;
        char *const second = o + (4 + unsigned(std::popcount(keys & 0xFF)));
        char *const third = second + (4 + unsigned(std::popcount(keys & 0xFF00)));
        char *const fourth = third + (4 + unsigned(std::popcount(keys & 0xFF0000)));
        store_forms(o, forms.groups[0], keys & 0xFF);
        store_forms(second, forms.groups[1], keys >> 8 & 0xFF);
        store_forms(third, forms.groups[2], keys >> 16 & 0xFF);
        store_forms(fourth, forms.groups[3], keys >> 24);
        o += 16 + unsigned(std::popcount(keys));
        i += 16;
    }
    take_split_pair(text, i, o);
    // The compiler for Windows leaves the upper halves of the registers
    // set, which makes every SSE instruction after it slow (the SSSE3 steps
    // here, and the caller's): cleared by hand.
    _mm256_zeroupper();
    return size_t(o - out) + utf16_to_utf8_ssse3(text + i, length - i, drop_marks, o, size_t(end - o));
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
    case Tier::kAvx2:
        return has_avx2_popcnt() ? utf16_to_utf8_avx2(text, length, drop_marks, out, room) : kRefused;
    case Tier::kSsse3:
        return has_ssse3_popcnt() ? utf16_to_utf8_ssse3(text, length, drop_marks, out, room) : kRefused;
    case Tier::kSse2:
        return utf16_to_utf8_sse2(text, length, drop_marks, out);
    }
    return kRefused;
}

template <Path path> size_t utf16_to_utf8(const Wide *text, size_t length, bool drop_marks, char *out, size_t room)
{
    if constexpr (path == Path::kBlocks)
        return utf16_to_utf8_by(has_avx2_popcnt()    ? Tier::kAvx2
                                : has_ssse3_popcnt() ? Tier::kSsse3
                                                     : Tier::kSse2,
                                text, length, drop_marks, out, room);
    char *o = out;
    size_t i = 0;
    while (i < length)
        encode_run(text, i, drop_marks, o);
    return size_t(o - out);
}

template size_t utf8_to_utf16<Path::kScalar>(const char *, size_t, Wide *, size_t);
template size_t utf8_to_utf16<Path::kBlocks>(const char *, size_t, Wide *, size_t);
template size_t utf8_size<Path::kScalar>(const Wide *, size_t, bool);
template size_t utf8_size<Path::kBlocks>(const Wide *, size_t, bool);
template size_t utf16_to_utf8<Path::kScalar>(const Wide *, size_t, bool, char *, size_t);
template size_t utf16_to_utf8<Path::kBlocks>(const Wide *, size_t, bool, char *, size_t);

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
    if constexpr (path == Path::kBlocks) {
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
    if constexpr (path == Path::kBlocks) {
        if (map.ascii_is_itself)
            for (; i + 16 <= length; i += 16) {
                bytes += 16;
                for (unsigned high = high_bytes(load(p + i)); high != 0; high &= high - 1) {
                    const Byte byte = p[i + unsigned(std::countr_zero(high))];
                    if (map.refused[byte])
                        return kRefused;
                    bytes = bytes - 1 + map.utf8_length[byte]; // in size_t: a length of 0 takes one away
                }
            }
    }
    for (; i < length; ++i) {
        if (map.refused[p[i]])
            return kRefused;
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
        if constexpr (path == Path::kBlocks) {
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
    if constexpr (path == Path::kBlocks) {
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

template bool bytes_to_utf16<Path::kScalar>(const ByteMap &, const char *, size_t, Wide *);
template bool bytes_to_utf16<Path::kBlocks>(const ByteMap &, const char *, size_t, Wide *);
template size_t bytes_utf8_size<Path::kScalar>(const ByteMap &, const char *, size_t);
template size_t bytes_utf8_size<Path::kBlocks>(const ByteMap &, const char *, size_t);
template size_t bytes_to_utf8<Path::kScalar>(const ByteMap &, const char *, size_t, char *);
template size_t bytes_to_utf8<Path::kBlocks>(const ByteMap &, const char *, size_t, char *);
template bool utf16_to_bytes<Path::kScalar>(const UnitMap &, const Wide *, size_t, char *);
template bool utf16_to_bytes<Path::kBlocks>(const UnitMap &, const Wide *, size_t, char *);

} // namespace zel::text
