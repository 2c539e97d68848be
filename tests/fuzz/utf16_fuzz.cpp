// UTF-16 to UTF-8: the text's measure (length, all ASCII) right, the block
// path equal to the scalar one, both equal to a plain encoder (lone
// surrogates as U+FFFD, marks left out when asked), the size exact, and the
// result read back as the same text.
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

void append_utf8(std::string &out, unsigned value)
{
    if (value < 0x80) {
        out += char(value);
    } else if (value < 0x800) {
        out += char(0xC0 | value >> 6);
        out += char(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += char(0xE0 | value >> 12);
        out += char(0x80 | (value >> 6 & 0x3F));
        out += char(0x80 | (value & 0x3F));
    } else {
        out += char(0xF0 | value >> 18);
        out += char(0x80 | (value >> 12 & 0x3F));
        out += char(0x80 | (value >> 6 & 0x3F));
        out += char(0x80 | (value & 0x3F));
    }
}

// The characters of the text, a lone surrogate read as U+FFFD.
std::vector<unsigned> characters(const std::u16string &units)
{
    std::vector<unsigned> values;
    for (size_t i = 0; i < units.size(); ++i) {
        const unsigned unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            values.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            values.push_back(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
        }
    }
    return values;
}

zel::fuzz::Guarded guarded, guarded_utf8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 131072)
        return 0;
    const std::u16string units = zel::fuzz::units_of(data, size);
    // Every alignment a WCHAR pointer may have.
    const size_t gap = size % 2 != 0 ? data[size - 1] % 8 * 2 : 0;
    const Wide *text = guarded.place(units.data(), units.size(), gap);
    const size_t length = units.size();
    const bool ascii = std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x80; });
    const bool marks = units.find(char16_t(0xFEFF)) != std::u16string::npos;
    unsigned characters_expected = units.empty() ? 0 : 1;
    for (size_t i = 1; i < length; ++i)
        characters_expected += (units[i] & 0xFC00) != 0xDC00;
    // Every tier the processor has, each through its own table.
    for (Tier tier : kTiers) {
        const Kernels *k = kernels_of(tier);
        if (k == nullptr)
            break;
        const TextMeasure measure = k->measure_wide(text);
        ZEL_FUZZ_CHECK(measure.length == length && measure.ascii == ascii && measure.marks == marks);
        ZEL_FUZZ_CHECK(k->count_utf16(text) == characters_expected);
    }

    for (bool drop : {false, true}) {
        std::string expected;
        std::u16string read_back;
        for (unsigned value : characters(units))
            if (!(drop && value == 0xFEFF)) {
                append_utf8(expected, value);
                zel::fuzz::append_utf16(read_back, value);
            }
        const size_t bytes = utf8_size_scalar(text, length, drop);
        ZEL_FUZZ_CHECK(bytes == expected.size());
        // Exactly sized: a write past the end is the address sanitizer's finding.
        std::vector<char> scalar(bytes);
        if (bytes == 0)
            continue;
        ZEL_FUZZ_CHECK(utf16_to_utf8_scalar(text, length, drop, scalar.data(), bytes) == bytes);
        ZEL_FUZZ_CHECK(memcmp(scalar.data(), expected.data(), bytes) == 0);
        for (Tier tier : kTiers) {
            const Kernels *k = kernels_of(tier);
            if (k == nullptr)
                break;
            ZEL_FUZZ_CHECK(k->utf8_size(text, length, drop) == bytes);
            std::vector<char> tiered(bytes);
            ZEL_FUZZ_CHECK(k->utf16_to_utf8(text, length, drop, tiered.data(), bytes) == bytes);
            ZEL_FUZZ_CHECK(memcmp(tiered.data(), expected.data(), bytes) == 0);
            // And with the room a short text is converted into on the stack:
            // three bytes a unit, more than it needs.
            std::vector<char> staged(3 * length);
            ZEL_FUZZ_CHECK(k->utf16_to_utf8(text, length, drop, staged.data(), staged.size()) == bytes);
            ZEL_FUZZ_CHECK(memcmp(staged.data(), expected.data(), bytes) == 0);
        }

        // UTF-8 made here is always valid and reads back as the characters.
        std::vector<Wide> back(bytes + 1);
        const char *utf8 = guarded_utf8.place(expected.data(), bytes);
        ZEL_FUZZ_CHECK(kernels().utf8_to_utf16(utf8, kernels().measure_utf8(utf8), back.data()) == read_back.size());
        ZEL_FUZZ_CHECK(memcmp(back.data(), read_back.data(), read_back.size() * 2) == 0);
    }
    return 0;
}
