// The scalar steps of the transcoders, which every tier's kernels take for
// what their blocks leave, and the scalar path takes throughout.  Internal
// linkage: each kernel file compiles its own copy for its instruction set,
// so that no copy built for one tier is linked into another's caller.
#ifndef ZEL_TEXT_SCALAR_H
#define ZEL_TEXT_SCALAR_H

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "text/types.h"

namespace zel::text {
namespace {

inline bool continuation(Byte byte) { return (byte & 0xC0) == 0x80; }
inline bool lead_surrogate(unsigned unit) { return (unit & 0xFC00) == 0xD800; }
inline bool trail_surrogate(unsigned unit) { return (unit & 0xFC00) == 0xDC00; }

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

// Text off its units' alignment, which no aligned block holds, unit by unit.
template <class Char> TextMeasure measure_by_units(const Char *text)
{
    using Unit = std::conditional_t<sizeof(Char) == 1, Byte, uint16_t>;
    const Char *at = text;
    bool ascii = true, marks = false;
    for (; *at != 0; ++at) {
        ascii = ascii && Unit(*at) < 0x80;
        marks = marks || (sizeof(Char) == 2 && Unit(*at) == 0xFEFF);
    }
    return {size_t(at - text), ascii, marks};
}

inline unsigned count_by_units(const Wide *text)
{
    if (*text == 0)
        return 0;
    unsigned count = 1;
    for (const Wide *at = text + 1; *at != 0; ++at)
        count += !trail_surrogate(*at);
    return count;
}

} // namespace
} // namespace zel::text

#endif
