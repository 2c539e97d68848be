// The scalar path of the UTF-8 and UTF-16 transcoders: what every tier's
// kernels must give.
#include "text/scalar.h"
#include "text/transcode.h"

namespace zel::text {

size_t utf8_to_utf16_scalar(const char *text, const Utf8Measure &measure, Wide *out)
{
    const Byte *p = reinterpret_cast<const Byte *>(text);
    const Byte *const end = p + measure.length;
    Wide *o = out;
    while (p < end)
        if (!scalar_step(p, o))
            return kNoCount;
    return size_t(o - out);
}

size_t utf8_size_scalar(const Wide *text, size_t length, bool drop_marks)
{
    size_t i = 0, bytes = 0;
    while (i < length) {
        size_t units;
        bytes += encoded_size(text + i, drop_marks, units);
        i += units;
    }
    return bytes;
}

size_t utf16_to_utf8_scalar(const Wide *text, size_t length, bool drop_marks, char *out, size_t)
{
    char *o = out;
    size_t i = 0;
    while (i < length)
        encode_run(text, i, drop_marks, o);
    return size_t(o - out);
}

} // namespace zel::text
