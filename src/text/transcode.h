// The library's own transcoders: UTF-8 to UTF-16 and back, and single-byte
// code pages through tables, each giving exactly what the platform's
// conversion gives for the same text.  They work on memory alone (no
// allocation, no platform call), so they also build natively.
//
// Each routine comes twice: with blocks (SIMD, of the tier below that the
// processor has) and unit by unit; the two give the same result, which
// the fuzz targets check.  Inputs are `length` units followed by a
// terminator, which a routine may read but never steps past.
#ifndef ZEL_TEXT_TRANSCODE_H
#define ZEL_TEXT_TRANSCODE_H

#include <stddef.h>
#include <stdint.h>

#include "base/results.h"
#include "text/blocks.h"
#include "text/tiers.h"
#include "text/types.h"

namespace zel::text {

enum class Path { Scalar, Blocks };

// The bytes of zero-terminated UTF-8 text and the UTF-16 units it needs if
// it is valid (a unit per byte that is no continuation byte, two for a byte
// of 0xF0 or more), whether it is all ASCII and whether it has a byte of
// 0xF0 or more (a character beyond U+FFFF, or a refused byte), by aligned
// blocks (see blocks.h).
struct Utf8Measure {
    size_t length, units;
    bool ascii, fours;
};
Utf8Measure measure_utf8(const char *text);

// UTF-8 to UTF-16 in one pass that validates as it converts, by the rules of
// the platform's strict conversion: overlong forms, encoded surrogates,
// values above U+10FFFF, missing or stray continuation bytes and the bytes
// 0xC0, 0xC1 and 0xF5 to 0xFF are refused.  `measure` is the text's, and
// `out` has room for its units (refused text never writes more).  The units
// written, or kNoCount.
template <Path path> size_t utf8_to_utf16(const char *text, const Utf8Measure &measure, Wide *out);

// measure_utf8 and utf8_to_utf16 by blocks of a given tier, one the
// processor has (at most best_tier(), so that the fuzz targets check every
// tier against the others and the scalar path).
Utf8Measure measure_utf8_by(Tier tier, const char *text);
size_t utf8_to_utf16_by(Tier tier, const char *text, const Utf8Measure &measure, Wide *out);

// measure_text (blocks.h) by the processor's widest blocks, and by those of
// a given tier (at most best_tier()).
template <class Char> TextMeasure measure_units(const Char *text);
template <class Char> TextMeasure measure_text_by(Tier tier, const Char *text);

// The UTF-8 size of UTF-16 text as the platform converts it: a lone
// surrogate becomes U+FFFD; with `drop_marks` every U+FEFF is left out.
template <Path path> size_t utf8_size(const Wide *text, size_t length, bool drop_marks);

// Writes that UTF-8 form (without a terminator) into `out`, which has room
// for `room` bytes, at least what utf8_size gave; the bytes written.
template <Path path> size_t utf16_to_utf8(const Wide *text, size_t length, bool drop_marks, char *out, size_t room);

// The block path of utf16_to_utf8 by the instructions of a given tier (at
// most best_tier()), so that the fuzz target checks each.
size_t utf16_to_utf8_by(Tier tier, const Wide *text, size_t length, bool drop_marks, char *out, size_t room);

// Copies `count` bytes between blocks that do not overlap, by the
// processor's widest blocks: a short text's UTF-8, made on the stack, into
// its own block.
void copy_bytes(char *to, const char *from, size_t count);

// A single-byte code page as the platform converts it, byte to character.
struct ByteMap {
    Wide units[256];          // the character of each byte
    uint8_t refused[256];     // 1 where the strict conversion refuses the byte
    uint8_t utf8_length[256]; // the UTF-8 form of each byte's character, 0 for U+FEFF
    char utf8[256][4];
    bool ascii_is_itself;     // every byte below 0x80 is the character of its value
    // Every byte from this one to 0xFF is the character of its value and
    // kept (0xA0 in code page 1252, whose letters lie there); 256 when 0xFF
    // is not.
    unsigned itself_from;
};

// And back: the byte of each character, 0 where the platform's answer is no
// single byte (surrogates among them), which leaves the text to the platform.
struct UnitMap {
    uint8_t bytes[65536];
    bool ascii_is_itself;
};

// Fills the UTF-8 fields, ascii_is_itself and itself_from of a map whose
// units and refused bytes are set.
void complete(ByteMap &map);

// The map of text widened byte by byte: each byte is the unit of its value.
const ByteMap &widening_map();

// Bytes to UTF-16 (`out` has room for `length` units); false, with `out`
// partly written, when a byte is refused.
template <Path path> bool bytes_to_utf16(const ByteMap &map, const char *text, size_t length, Wide *out);

// The UTF-8 size of the bytes' characters (byte-order marks left out), or
// kNoCount when a byte is refused.
template <Path path> size_t bytes_utf8_size(const ByteMap &map, const char *text, size_t length);

// Writes that UTF-8 form into `out`; the bytes written.
template <Path path> size_t bytes_to_utf8(const ByteMap &map, const char *text, size_t length, char *out);

// UTF-16 to bytes (`out` has room for `length` bytes); false when a unit
// has no single byte of its own.
template <Path path> bool utf16_to_bytes(const UnitMap &map, const Wide *text, size_t length, char *out);

} // namespace zel::text

#endif
