// The text kernels of each instruction set, one table per tier, and the
// choice of the library's, made once at first use.  Each tier's
// kernels live in a file of their own, compiled for that instruction set
// alone (sse2.cpp, ssse3.cpp, avx2.cpp, avx512.cpp); every tier gives what
// the scalar path gives, which the fuzz targets and the differential tests
// check tier by tier.
//
// Inputs are zero-terminated, or `length` units followed by a terminator,
// which a kernel may read but never steps past.  The scans read whole
// aligned blocks, which never reach a page the text does not touch.
#ifndef ZEL_TEXT_KERNELS_H
#define ZEL_TEXT_KERNELS_H

#include <stddef.h>

#include "text/types.h"

namespace zel::text {

// With AVX-512 (BW, VL and VBMI2) UTF-8 goes by 64-byte blocks, with AVX2 by
// 32 bytes and with SSSE3 by 16, each with POPCNT; with SSE2 alone ASCII
// runs go by blocks and the rest unit by unit.
enum class Tier { Sse2, Ssse3, Avx2, Avx512 };
inline constexpr Tier kTiers[] = {Tier::Sse2, Tier::Ssse3, Tier::Avx2, Tier::Avx512};

struct Kernels {
    const char *name;
    // The measure of zero-terminated UTF-8 (see Utf8Measure).
    Utf8Measure (*measure_utf8)(const char *text);
    // The length of zero-terminated text, whether it is ASCII and whether
    // it has a mark.
    TextMeasure (*measure_narrow)(const char *text);
    TextMeasure (*measure_wide)(const Wide *text);
    // Characters: 0 for an empty string; otherwise the first unit begins
    // one whatever it is, and every later unit that does not continue one
    // begins another.
    unsigned (*count_utf8)(const char *text);
    unsigned (*count_utf16)(const Wide *text);
    // UTF-8 to UTF-16 in one pass that validates as it converts, by the
    // rules of the platform's strict conversion: overlong forms, encoded
    // surrogates, values above U+10FFFF, missing or stray continuation bytes
    // and the bytes 0xC0, 0xC1 and 0xF5 to 0xFF are refused.  `measure` is
    // the text's, and `out` has room for its units (refused text never
    // writes more).  The units written, or kNoCount.
    size_t (*utf8_to_utf16)(const char *text, const Utf8Measure &measure, Wide *out);
    // The UTF-8 size of UTF-16 text as the platform converts it: a lone
    // surrogate becomes U+FFFD; with `drop_marks` every U+FEFF is left out.
    size_t (*utf8_size)(const Wide *text, size_t length, bool drop_marks);
    // Writes that UTF-8 form (without a terminator) into `out`, which has
    // room for `room` bytes, at least what utf8_size gives; the bytes written.
    size_t (*utf16_to_utf8)(const Wide *text, size_t length, bool drop_marks, char *out, size_t room);
    // Copies `count` bytes between blocks that do not overlap: a short
    // text's UTF-8, made on the stack, into its own block (the runtime's
    // copy under Wine takes half again as long).
    void (*copy_bytes)(char *to, const char *from, size_t count);
};

extern const Kernels kSse2Kernels, kSsse3Kernels, kAvx2Kernels, kAvx512Kernels;

// The best tier the processor and the system's saved state allow, asked once.
Tier best_tier();

// The kernels the library takes: best_tier()'s, but AVX2 at most until the
// AVX-512 tier has run on a processor that has it (kernels.cpp).
const Kernels &kernels();

// The kernels of `tier`, or null where the processor lacks it.
const Kernels *kernels_of(Tier tier);

} // namespace zel::text

#endif
