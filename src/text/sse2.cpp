// The kernels with SSE2 alone, which every x86-64 processor has: the scans
// by 16-byte blocks, and runs of ASCII a block at a time in the
// conversions (by_ascii_runs, as the code pages take them), whose other
// characters take the scalar step.
#include <emmintrin.h>
#include <string.h>

#include <bit>
#include <utility>

#include "text/blocks.h"
#include "text/kernels.h"
#include "text/scalar.h"
#include "text/tables.h"

namespace zel::text {
namespace sse2 {
namespace {

#include "text/sse_lanes.inc"
#include "text/scan_blocks.inc"
#include "text/utf16_blocks.inc"

size_t utf8_to_utf16(const char *text, const Utf8Measure &measure, Wide *out)
{
    const Byte *p = reinterpret_cast<const Byte *>(text);
    Wide *o = out;
    const bool taken = by_ascii_runs(
        p, p + measure.length, o, out + measure.units, [](Wide *at, __m128i bytes) { Lanes::store_widened(at, bytes); },
        [](const Byte *&from, Wide *&at) { return scalar_step(from, at); });
    return taken ? size_t(o - out) : kNoCount;
}

size_t utf16_to_utf8(const Wide *text, size_t length, bool drop_marks, char *out, size_t room)
{
    const Wide *p = text;
    char *o = out;
    by_ascii_runs(
        p, text + length, o, out + room, [](char *at, __m128i units) { Lanes::store_narrowed(at, units); },
        [drop_marks](const Wide *&from, char *&at) {
            size_t taken = 0;
            encode_run(from, taken, drop_marks, at);
            from += taken;
            return true;
        });
    return size_t(o - out);
}

#include "text/tier_kernels.inc"

} // namespace
} // namespace sse2

const Kernels kSse2Kernels = sse2::make_kernels("sse2");

} // namespace zel::text
