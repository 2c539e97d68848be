// Navigation: counting (by the blocks of every tier the processor has)
// equal to the plain rule, stepping from the first
// character to the terminator, and comparisons of characters, all on text
// that ends at a no-access page, so that no read past a terminator goes
// unnoticed.
#include <stdint.h>
#include <string.h>

#include <string>

#include "guarded.h"
#include "text/kernels.h"
#include "text/navigation.h"

using namespace zel::text;

namespace {

zel::fuzz::Guarded first_page, second_page;

template <class Char> void walk(const std::basic_string<Char> &units, const std::basic_string<Char> &other, size_t gap)
{
    const Char *text = first_page.place(units.data(), units.size(), gap);
    const Char *b = second_page.place(other.data(), other.size());
    // 1 for the first unit, then one for every later unit that continues nothing.
    unsigned expected = units.empty() ? 0 : 1;
    for (size_t i = 1; i < units.size(); ++i)
        expected += !continues(units[i]);
    for (Tier tier : kTiers)
        if (const Kernels *k = kernels_of(tier)) {
            if constexpr (sizeof(Char) == 1)
                ZEL_FUZZ_CHECK(k->count_utf8(text) == expected);
            else
                ZEL_FUZZ_CHECK(k->count_utf16(text) == expected);
        }
    unsigned steps = 0;
    for (const Char *at = text; *at != 0; at = step_forward(at)) {
        ++steps;
        characters_equal(at, b);
        characters_equal(b, at);
        // Back from the next character is here again, except from the first,
        // which may be a stray continuation unit (the step would leave the text).
        if (at != text)
            ZEL_FUZZ_CHECK(step_back(step_forward(at)) == at);
    }
    ZEL_FUZZ_CHECK(steps == expected);
    characters_equal(text + units.size(), b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    // The first byte splits the rest into the text and the string compared with it.
    const size_t split = 1 + data[0] * (size - 1) / 256;
    const std::string a(reinterpret_cast<const char *>(data) + 1, strnlen(reinterpret_cast<const char *>(data) + 1, split - 1));
    const std::string b(reinterpret_cast<const char *>(data) + split, strnlen(reinterpret_cast<const char *>(data) + split, size - split));
    walk(a, b, data[0] % 32);
    walk(zel::fuzz::units_of(a.data(), a.size()), zel::fuzz::units_of(b.data(), b.size()), data[0] % 16 * 2);
    return 0;
}
