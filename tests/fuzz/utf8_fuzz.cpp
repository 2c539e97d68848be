// UTF-8 to UTF-16: validity as a plain validator reads the standard's table
// of well-formed sequences, the block path equal to the scalar one, the
// result within its measured room, the plain measure (length, all ASCII)
// right, and valid text back to UTF-8 unchanged.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guarded.h"
#include "text/kernels.h"
#include "text/transcode.h"

using namespace zel::text;

namespace {

// Well-formed UTF-8, decoded the long way: the lead byte gives the length
// and the least value, every further byte must be 10xxxxxx, and the value
// must be no surrogate and at most U+10FFFF.
bool reference_decode(const unsigned char *s, size_t n, std::u16string &out)
{
    for (size_t i = 0; i < n;) {
        const unsigned lead = s[i];
        size_t length;
        unsigned value, least;
        if (lead < 0x80)
            length = 1, value = lead, least = 0;
        else if ((lead & 0xE0) == 0xC0)
            length = 2, value = lead & 0x1F, least = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            length = 3, value = lead & 0x0F, least = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            length = 4, value = lead & 0x07, least = 0x10000;
        else
            return false;
        if (i + length > n)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            value = value << 6 | (s[i + k] & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        zel::fuzz::append_utf16(out, value);
        i += length;
    }
    return true;
}

zel::fuzz::Guarded guarded;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const size_t length = strnlen(reinterpret_cast<const char *>(data), size);
    const size_t gap = size > length + 1 ? data[size - 1] % 16 : 0;
    const char *text = guarded.place(reinterpret_cast<const char *>(data), length, gap);

    const Utf8Measure measure = kernels().measure_utf8(text);
    ZEL_FUZZ_CHECK(measure.length == length);
    ZEL_FUZZ_CHECK(measure.ascii ==
                   std::all_of(text, text + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    ZEL_FUZZ_CHECK(measure.fours ==
                   std::any_of(text, text + length, [](char c) { return static_cast<unsigned char>(c) >= 0xF0; }));
    std::u16string expected;
    const bool valid = reference_decode(reinterpret_cast<const unsigned char *>(text), length, expected);

    // One unit past the room, which no path may touch; every tier of blocks
    // that the processor has, each through its own table, gives what the
    // scalar path gives.
    std::vector<Wide> blocks(measure.units + 1, Wide(0xABCD)), scalar(measure.units + 1, Wide(0xABCD));
    const size_t by_units = utf8_to_utf16_scalar(text, measure, scalar.data());
    ZEL_FUZZ_CHECK(scalar[measure.units] == Wide(0xABCD));
    size_t by_blocks = 0;
    for (Tier tier : kTiers) {
        const Kernels *k = kernels_of(tier);
        if (k == nullptr)
            break;
        const TextMeasure text_measure = k->measure_narrow(text);
        ZEL_FUZZ_CHECK(text_measure.length == length && text_measure.ascii == measure.ascii && !text_measure.marks);
        const Utf8Measure tier_measure = k->measure_utf8(text);
        ZEL_FUZZ_CHECK(tier_measure.length == measure.length && tier_measure.units == measure.units &&
                       tier_measure.ascii == measure.ascii && tier_measure.fours == measure.fours);
        std::fill(blocks.begin(), blocks.end(), Wide(0xABCD));
        by_blocks = k->utf8_to_utf16(text, measure, blocks.data());
        ZEL_FUZZ_CHECK(blocks[measure.units] == Wide(0xABCD));
        ZEL_FUZZ_CHECK(by_blocks == by_units);
        ZEL_FUZZ_CHECK(by_blocks == zel::kNoCount || memcmp(blocks.data(), scalar.data(), by_blocks * 2) == 0);
    }
    ZEL_FUZZ_CHECK(valid == (by_blocks != zel::kNoCount));
    if (!valid)
        return 0;
    ZEL_FUZZ_CHECK(by_blocks == measure.units && by_blocks == expected.size());
    ZEL_FUZZ_CHECK(memcmp(blocks.data(), expected.data(), by_blocks * 2) == 0);
    ZEL_FUZZ_CHECK(memcmp(scalar.data(), expected.data(), by_blocks * 2) == 0);

    // And back: the same bytes, or without every U+FEFF when marks are dropped.
    const std::string input(text, length);
    const Wide *wide = guarded.place(blocks.data(), by_blocks);
    for (bool drop : {false, true}) {
        std::string again(kernels().utf8_size(wide, by_blocks, drop), '\0');
        ZEL_FUZZ_CHECK(again.size() == utf8_size_scalar(wide, by_blocks, drop));
        ZEL_FUZZ_CHECK(kernels().utf16_to_utf8(wide, by_blocks, drop, again.data(), again.size()) == again.size());
        std::string original = input;
        if (drop)
            for (size_t mark; (mark = original.find("\xEF\xBB\xBF")) != std::string::npos;)
                original.erase(mark, 3);
        ZEL_FUZZ_CHECK(again == original);
    }
    return 0;
}
