// The kernels with SSE2 alone, which every x86-64 processor has: the scans
// by 16-byte blocks, and runs of ASCII a block at a time in the
// conversions, whose other characters take the scalar step.
#include <emmintrin.h>
#include <string.h>

#include <bit>
#include <utility>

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
    const Byte *const end = p + measure.length;
    Wide *o = out;
    Wide *const last = out + measure.units;
    while (p < end) {
        if (end - p >= 16 && last - o >= 16) {
            // The units past the ASCII run are written over.
            const V bytes = Lanes::load(p);
            Lanes::store_widened(o, bytes);
            const Mask high = Lanes::movemask(bytes);
            if (high == 0) {
                p += 16;
                o += 16;
                continue;
            }
            const unsigned ascii = unsigned(std::countr_zero(high));
            p += ascii;
            o += ascii;
        }
        if (!scalar_step(p, o))
            return kNoCount;
    }
    return size_t(o - out);
}

size_t utf16_to_utf8(const Wide *text, size_t length, bool drop_marks, char *out, size_t)
{
    char *o = out;
    size_t i = 0;
    while (i < length) {
        if (i + 8 <= length) {
            const V units = Lanes::load(text + i);
            const Mask wide = MeasureText<Wide>::high_in(units);
            if (wide == 0) {
                Lanes::store_narrowed(o, units);
                i += 8;
                o += 8;
                continue;
            }
            // Eight units make eight bytes or more unless a dropped mark
            // is among them: then only the ASCII run is written.
            const unsigned ascii = unsigned(std::countr_zero(wide)) / 2;
            if (!drop_marks || Lanes::none(Lanes::cmpeq16(units, Lanes::set16(0xFEFF))))
                Lanes::store_narrowed(o, units);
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

#include "text/tier_kernels.inc"

} // namespace
} // namespace sse2

const Kernels kSse2Kernels = sse2::make_kernels("sse2");

} // namespace zel::text
