// The library's own transcoders: UTF-8 to UTF-16 and back (the kernels of
// kernels.h, and their scalar path here), and single-byte code pages through
// tables, each giving exactly what the platform's conversion gives for the
// same text.  They work on memory alone (no allocation, no platform call),
// so they also build natively.
//
// The code-page routines come twice: with SSE2 blocks and unit by unit; the
// two give the same result, which the fuzz targets check.
#ifndef ZEL_TEXT_TRANSCODE_H
#define ZEL_TEXT_TRANSCODE_H

#include <stddef.h>
#include <stdint.h>

#include "text/kernels.h"
#include "text/types.h"

namespace zel::text {

enum class Path { Scalar, Blocks };

// The kernels' conversions unit by unit, the reference every tier is
// checked against (see kernels.h for what each gives).
size_t utf8_to_utf16_scalar(const char *text, const Utf8Measure &measure, Wide *out);
size_t utf8_size_scalar(const Wide *text, size_t length, bool drop_marks);
size_t utf16_to_utf8_scalar(const Wide *text, size_t length, bool drop_marks, char *out, size_t room);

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

// Writes that UTF-8 form into `out`, which has room for `room` bytes, at
// least what bytes_utf8_size gives; the bytes written.
template <Path path> size_t bytes_to_utf8(const ByteMap &map, const char *text, size_t length, char *out, size_t room);

// UTF-16 to bytes (`out` has room for `length` bytes); false when a unit
// has no single byte of its own.
template <Path path> bool utf16_to_bytes(const UnitMap &map, const Wide *text, size_t length, char *out);

} // namespace zel::text

#endif
