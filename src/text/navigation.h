// Stepping, measuring, comparing and counting characters of zero-terminated
// UTF-8 and UTF-16 text.  One implementation serves both encodings; what
// tells them apart is the data of Encoding<Char>.  Nothing here allocates,
// calls the platform or reads beyond the units it steps across.
#ifndef ZEL_TEXT_NAVIGATION_H
#define ZEL_TEXT_NAVIGATION_H

#include <windows.h>
#include <stdint.h>
#include <string.h>

#include <bit>
#include <type_traits>

namespace zel::text {

static_assert(sizeof(WCHAR) == 2, "UTF-16 text is in units of exactly 16 bits");
static_assert(std::endian::native == std::endian::little, "counting takes the lowest lane as the first unit");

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
template <> struct Encoding<WCHAR> {
    using Unit = WCHAR;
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

// Counting looks at eight bytes at a time, in lanes of one unit.  A word read
// from an 8-byte boundary never reaches into the next page, so the scan may
// read the rest of the terminator's word but nothing of a later page.
template <class Char> struct Lanes {
    using Unit = typename EncodingOf<Char>::Unit;
    static constexpr int kBits = 8 * sizeof(Unit);
    static constexpr uint64_t kOnes = ~uint64_t(0) / ((uint64_t(1) << kBits) - 1); // 1 in every lane
    static constexpr uint64_t kHigh = kOnes << (kBits - 1);
    static constexpr uint64_t kLow = kHigh - kOnes; // every bit but the top one of each lane

    // The top bit of every lane that is zero; exact, no borrow between lanes.
    static uint64_t zero(uint64_t word) { return ~(((word & kLow) + kLow) | word) & kHigh; }
    // The top bit of every lane that begins a character.
    static uint64_t starts(uint64_t word)
    {
        using E = EncodingOf<Char>;
        return ~zero((word & kOnes * E::kContinuationMask) ^ kOnes * E::kContinuationValue) & kHigh;
    }
    static unsigned total(uint64_t flags) { return unsigned(((flags >> (kBits - 1)) * kOnes) >> (64 - kBits)); }
};

// 0 for an empty string; otherwise the first unit begins a character whatever
// it is, and every later unit that does not continue one begins another.
template <class Char> unsigned count_characters(const Char *text)
{
    using L = Lanes<Char>;
    if (*text == 0)
        return 0;
    unsigned count = 1;
    const Char *at = text + 1;
    // Unit by unit to an 8-byte boundary (to the end for text not aligned to
    // its units, which never reaches one).
    for (; reinterpret_cast<uintptr_t>(at) % 8 != 0; ++at) {
        if (*at == 0)
            return count;
        count += !continues(*at);
    }
    for (;; at += 8 / sizeof(Char)) {
        uint64_t word;
        memcpy(&word, at, sizeof word);
        const uint64_t ends = L::zero(word), starts = L::starts(word);
        if (ends != 0)
            return count + L::total(starts & ((ends & -ends) - 1));
        count += L::total(starts);
    }
}

} // namespace zel::text

#endif
