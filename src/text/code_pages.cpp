// The single-byte code pages: tables of the platform's answers, read by one
// routine per direction, with SSE2 blocks (which every x86-64 processor has)
// where a page keeps ASCII as it is.
#include <string.h>

#include <bit>

#include "text/blocks.h"
#include "text/scalar.h"
#include "text/transcode.h"

namespace zel::text {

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
                    byte_mask(_mm_cmpeq_epi8(_mm_max_epu8(bytes, itself_from), bytes)) & any_itself;
                for (unsigned high = byte_mask(bytes) & ~itself; high != 0; high &= high - 1) {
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
                for (unsigned high = byte_mask(load(p + i)); high != 0; high &= high - 1) {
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

template <Path path> size_t bytes_to_utf8(const ByteMap &map, const char *text, size_t length, char *out, size_t room)
{
    const Byte *p = reinterpret_cast<const Byte *>(text);
    const Byte *const end = p + length;
    char *o = out;
    const auto step = [&map](const Byte *&from, char *&at) {
        const Byte byte = *from++;
        const unsigned bytes = map.utf8_length[byte];
        for (unsigned k = 0; k < bytes; ++k)
            at[k] = map.utf8[byte][k];
        at += bytes;
        return true;
    };
    if (path == Path::Blocks && map.ascii_is_itself)
        by_ascii_runs(
            p, end, o, out + room,
            [](char *at, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i *>(at), bytes); }, step);
    else
        while (p < end)
            step(p, o);
    return size_t(o - out);
}

template <Path path> bool utf16_to_bytes(const UnitMap &map, const Wide *text, size_t length, char *out)
{
    size_t i = 0;
    if constexpr (path == Path::Blocks) {
        if (map.ascii_is_itself)
            for (; i + 8 <= length; i += 8) {
                const __m128i units = load(text + i);
                if (wide_high(units) == 0) {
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
template size_t bytes_to_utf8<Path::Scalar>(const ByteMap &, const char *, size_t, char *, size_t);
template size_t bytes_to_utf8<Path::Blocks>(const ByteMap &, const char *, size_t, char *, size_t);
template bool utf16_to_bytes<Path::Scalar>(const UnitMap &, const Wide *, size_t, char *);
template bool utf16_to_bytes<Path::Blocks>(const UnitMap &, const Wide *, size_t, char *);

} // namespace zel::text
