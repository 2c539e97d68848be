// Stepping, measuring and comparing characters of zero-terminated UTF-8 and
// UTF-16 text (counting them is a kernel's, kernels.h).  One implementation
// serves both encodings; what tells them apart is the data of
// Encoding<Char>.  Nothing here allocates or calls the platform, or reads
// beyond the units it steps across.
#ifndef ZEL_TEXT_NAVIGATION_H
#define ZEL_TEXT_NAVIGATION_H

#include <stdint.h>

#include <bit>
#include <type_traits>

#include "text/types.h"

namespace zel::text {

template <class Char> struct Encoding;

// UTF-8: continuation bytes are 10xxxxxx; a lead byte announces its length
// by its leading one bits.
template <> struct Encoding<char> {
    using Unit = unsigned char;
    static constexpr Unit kContinuationMask = 0xC0, kContinuationValue = 0x80;
    static constexpr int kSizeByLeadingOnes[9] = {1, 0, 2, 3, 4, 5, 6, -1, -1};
    static int size(Unit unit) { return kSizeByLeadingOnes[std::countl_one(unit)]; }
};

// UTF-16: trail surrogates continue a character; a lead surrogate begins one
// of two units.
template <> struct Encoding<Wide> {
    using Unit = Wide;
    static constexpr Unit kContinuationMask = 0xFC00, kContinuationValue = 0xDC00;
    static constexpr Unit kLeadMask = 0xFC00, kLeadValue = 0xD800;
    static int size(Unit unit) { return (unit & kLeadMask) == kLeadValue ? 2 : 1; }
};

template <class Char> using EncodingOf = Encoding<std::remove_const_t<Char>>;

template <class Char> typename EncodingOf<Char>::Unit unit_of(Char c)
{
    return static_cast<typename EncodingOf<Char>::Unit>(c);
}

template <class Char> bool continues(Char c)
{
    using E = EncodingOf<Char>;
    return (unit_of(c) & E::kContinuationMask) == E::kContinuationValue;
}

template <class Char> int size_of(Char c) { return EncodingOf<Char>::size(unit_of(c)); }

// One unit on, then over every unit that continues the character.
template <class Char> Char *step_forward(Char *text)
{
    do
        ++text;
    while (continues(*text));
    return text;
}

// One unit back, then back over every unit that continues a character.
template <class Char> Char *step_back(Char *text)
{
    do
        --text;
    while (continues(*text));
    return text;
}

// `count` steps, forward when positive and back when negative; 0 reads nothing.
template <class Char> Char *step(Char *text, int count)
{
    for (; count > 0; --count)
        text = step_forward(text);
    for (; count < 0; ++count)
        text = step_back(text);
    return text;
}

// Compares as many units as the character at `a` announces.  The comparison
// ends at the first difference or where both strings end, so it never reads
// past either terminator, whatever the announced length.  A length of -1
// (a byte no UTF-8 text contains) compares that one byte.
template <class Char> int characters_equal(const Char *a, const Char *b)
{
    const int announced = size_of(*a);
    const int length = announced < 0 ? 1 : announced;
    for (int i = 0; i < length; ++i) {
        if (a[i] != b[i])
            return 0;
        if (a[i] == 0)
            break;
    }
    return 1;
}

} // namespace zel::text

#endif
