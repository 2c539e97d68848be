// Text encoding: navigation of UTF-8 and UTF-16 by character.
#include <windows.h>
#include <string.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "support/guard_page.h"
#include "zel.h"

namespace {

using namespace std::literals;
using zel::test::GuardedPage;

// ---- navigation -------------------------------------------------------------
//
// Every string is placed against a no-access page: at the end of the page
// when the function reads forward, at its start when it reads backward, so
// that a read past what the function may look at faults.

// The exports of one encoding, so that one test body serves both.
template <class Char> struct Navigation;
template <> struct Navigation<char> {
    static constexpr auto equal = utf8_char_equal;
    static constexpr auto inc = utf8_inc;
    static constexpr auto dec = utf8_dec;
    static constexpr auto next = utf8_next;
    static constexpr auto prev = utf8_prev;
    static constexpr auto offset = utf8_offset;
    static constexpr auto get = utf8_get;
    static constexpr auto count = utf8_char_count;
};
template <> struct Navigation<WCHAR> {
    static constexpr auto equal = utf16_char_equal;
    static constexpr auto inc = utf16_inc;
    static constexpr auto dec = utf16_dec;
    static constexpr auto next = utf16_next;
    static constexpr auto prev = utf16_prev;
    static constexpr auto offset = utf16_offset;
    static constexpr auto get = utf16_get;
    static constexpr auto count = utf16_char_count;
};

// `text` and its terminator at the end of the page.
template <class Char> Char *at_end(const GuardedPage &page, std::basic_string_view<Char> text, size_t gap = 0)
{
    const std::basic_string<Char> terminated(text);
    return page.place_at_end(terminated.c_str(), terminated.size() + 1, gap);
}

// `text` and its terminator at the start of the page.
template <class Char> Char *at_start(const GuardedPage &page, std::basic_string_view<Char> text)
{
    const std::basic_string<Char> terminated(text);
    return page.place_at_start(terminated.c_str(), terminated.size() + 1);
}

template <class Char> std::string shown(std::basic_string_view<Char> text)
{
    std::string out;
    char unit[8];
    for (Char c : text) {
        sprintf_s(unit, sizeof unit, sizeof(Char) == 1 ? "%02X " : "%04X ",
                  unsigned(std::make_unsigned_t<Char>(c)));
        out += unit;
    }
    return out;
}

TEST(Utf8Navigation, EveryClassOfByteHasItsLeadFlagAndSize)
{
    struct Class {
        unsigned first, last;
        int lead, size;
    };
    const Class classes[] = {
        {0x00, 0x7F, 1, 1}, {0x80, 0xBF, 0, 0}, {0xC0, 0xDF, 1, 2}, {0xE0, 0xEF, 1, 3},
        {0xF0, 0xF7, 1, 4}, {0xF8, 0xFB, 1, 5}, {0xFC, 0xFD, 1, 6}, {0xFE, 0xFF, 1, -1},
    };
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    for (const Class &c : classes)
        for (unsigned value = c.first; value <= c.last; ++value) {
            // The last byte of the page: the size comes from this byte alone.
            const char byte = char(value);
            EXPECT_EQ(utf8_is_lead_byte(static_cast<unsigned char>(value)), c.lead) << std::hex << value;
            EXPECT_EQ(utf8_char_size(page.place_at_end(&byte, 1)), c.size) << std::hex << value;
        }
}

TEST(Utf16Navigation, EveryClassOfUnitHasItsSurrogateFlagsAndSize)
{
    struct Class {
        unsigned first, last;
        int lead, trail, size;
    };
    const Class classes[] = {
        {0x0000, 0xD7FF, 0, 0, 1},
        {0xD800, 0xDBFF, 1, 0, 2},
        {0xDC00, 0xDFFF, 0, 1, 1},
        {0xE000, 0xFFFF, 0, 0, 1},
    };
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    for (const Class &c : classes)
        for (unsigned value = c.first; value <= c.last; ++value) {
            const WCHAR unit = WCHAR(value);
            EXPECT_EQ(utf16_is_lead_surrogate(unit), c.lead) << std::hex << value;
            EXPECT_EQ(utf16_is_trail_surrogate(unit), c.trail) << std::hex << value;
            EXPECT_EQ(utf16_char_size(page.place_at_end(&unit, 1)), c.size) << std::hex << value;
        }
}

template <class Char> struct EqualCase {
    std::basic_string_view<Char> a, b;
    int equal;
};

// Each string ends where its own page ends: a read past either terminator faults.
template <class Char> void check_equality(const std::vector<EqualCase<Char>> &cases)
{
    GuardedPage page_a, page_b;
    ASSERT_TRUE(page_a.ready() && page_b.ready());
    for (const EqualCase<Char> &c : cases)
        EXPECT_EQ(Navigation<Char>::equal(at_end(page_a, c.a), at_end(page_b, c.b)), c.equal)
            << "a = " << shown(c.a) << ", b = " << shown(c.b);
}

TEST(Utf8Navigation, EqualityComparesTheLengthOfTheCharacterAtA)
{
    check_equality<char>({
        {"\xC3\xA9", "\xC3\xAA", 0},
        {"a", "ab", 1},
        {"", "", 1},
        {"", "x", 0},
        {"x", "", 0},
        {"\xE2\x82\xAC", "\xE2\x82\xAD", 0},
        {"\xE2\x82\xAC", "\xE2\x82\xAC" "z", 1},
        {"\xC3\xA9" "z", "\xC3\xA9" "y", 1},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", 0},
        // Cut short by the terminator: equal only when both end at one place.
        {"\xE2", "\xE2", 1},
        {"\xE2\x82", "\xE2\x82", 1},
        {"\xE2", "\xE2\x82", 0},
        {"\xE2\x82\xAC", "\xE2", 0},
        {"\xFC\x80", "\xFC\x80", 1},
        // 0xFE and 0xFF announce no length: the byte itself is compared.
        {"\xFE", "\xFE", 1},
        {"\xFE\x80", "\xFE\x81", 1},
        {"\xFF", "\xFE", 0},
        {"\xFE", "", 0},
    });
}

TEST(Utf8Navigation, EqualityAtAContinuationByteReadsNothingOfB)
{
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    EXPECT_EQ(utf8_char_equal(at_end(page, "\xA9"sv), page.end()), 1) << "b points into the no-access page";
}

TEST(Utf16Navigation, EqualityComparesTwoUnitsAfterALeadSurrogate)
{
    check_equality<WCHAR>({
        {L"\xD800", L"\xD800", 1},
        {L"\xD800\xDC00", L"\xD800\xDC01", 0},
        {L"\xD800\xDC00", L"\xD800", 0},
        {L"\xD800\xDC00" L"A", L"\xD800\xDC00" L"B", 1},
        {L"A", L"AB", 1},
        {L"\xDC00", L"\xDC00\xDC01", 1},
        {L"", L"", 1},
        {L"", L"A", 0},
    });
}

template <class Char> struct StepCase {
    std::basic_string_view<Char> text;
    int from, to;
};

// One step from `from` through every export that steps: it must end at `to`.
template <class Char> void check_step(Char *from, Char *to, Char *(*step)(Char *), void (*move)(Char **), int count)
{
    using N = Navigation<Char>;
    EXPECT_EQ(step(from), to);
    EXPECT_EQ(N::get(from, count), to);
    Char *moved = from;
    move(&moved);
    EXPECT_EQ(moved, to);
    moved = from;
    EXPECT_EQ(N::offset(&moved, count), to);
    EXPECT_EQ(moved, to);
}

// Forward steps read up to where they stop (the text ends at the page's end),
// backward ones down to where they stop (it begins at the page's start).
template <class Char> void check_steps(const std::vector<StepCase<Char>> &forward,
                                       const std::vector<StepCase<Char>> &back)
{
    using N = Navigation<Char>;
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    for (const StepCase<Char> &c : forward) {
        SCOPED_TRACE(shown(c.text) + "forward from " + std::to_string(c.from));
        Char *text = at_end(page, c.text);
        check_step(text + c.from, text + c.to, N::next, N::inc, 1);
    }
    for (const StepCase<Char> &c : back) {
        SCOPED_TRACE(shown(c.text) + "back from " + std::to_string(c.from));
        Char *text = at_start(page, c.text);
        check_step(text + c.from, text + c.to, N::prev, N::dec, -1);
    }
}

TEST(Utf8Navigation, StepsMoveOverWholeCharactersAndStrayContinuationBytes)
{
    check_steps<char>(
        {
            {"h\xC3\xA9", 0, 1},
            {"h\xC3\xA9", 1, 3},
            {"\xF0\x9F\x98\x80", 0, 4},
            {"\xC3" "a", 0, 1}, // a missing continuation byte: a character of one byte
            {"\x80\x80" "a", 0, 2},
            {"a\x80\x80", 0, 3},
            {"a", 0, 1},
            {"a\0b"sv, 1, 2}, // from the terminator: past it
        },
        {
            {"a\x80\x80", 3, 0},
            {"h\xC3\xA9", 3, 1},
            {"h\xC3\xA9", 1, 0},
            {"\xC3" "a", 2, 1},
            {"\xF0\x9F\x98\x80" "a", 4, 0},
        });
}

TEST(Utf16Navigation, StepsMoveOverPairsAndStrayTrailSurrogates)
{
    check_steps<WCHAR>(
        {
            {L"\xD800\xDC00" L"A", 0, 2},
            {L"\xD800" L"A", 0, 1}, // a lead surrogate without its trail: one unit
            {L"A\xDC00\xDC00", 0, 3},
            {L"\xDC00\xDC00" L"A", 0, 2},
            {L"AB", 1, 2},
            {L"A\0B"sv, 1, 2},
        },
        {
            {L"\xD800\xDC00" L"A", 2, 0},
            {L"A\xDC00\xDC00", 3, 0},
            {L"A\xD800", 2, 1},
            {L"AB", 1, 0},
        });
}

template <class Char> struct OffsetCase {
    std::basic_string_view<Char> text;
    int from, count, to;
};

template <class Char> void check_offsets(const std::vector<OffsetCase<Char>> &cases)
{
    using N = Navigation<Char>;
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    for (const OffsetCase<Char> &c : cases) {
        SCOPED_TRACE(shown(c.text) + "from " + std::to_string(c.from) + " by " + std::to_string(c.count));
        Char *text = c.count < 0 ? at_start(page, c.text) : at_end(page, c.text);
        Char *moved = text + c.from;
        EXPECT_EQ(N::get(moved, c.count), text + c.to);
        EXPECT_EQ(N::offset(&moved, c.count), text + c.to);
        EXPECT_EQ(moved, text + c.to) << "the caller's pointer holds the result";
    }

    // A count of 0 reads nothing: the pointer may even be unreadable.
    Char *unreadable = reinterpret_cast<Char *>(page.end());
    EXPECT_EQ(N::get(unreadable, 0), unreadable);
    EXPECT_EQ(N::offset(&unreadable, 0), reinterpret_cast<Char *>(page.end()));
}

TEST(Utf8Navigation, OffsetsStepOnceForEveryUnitOfTheCount)
{
    check_offsets<char>({
        {"a\xC3\xA9z!", 0, 3, 4},
        {"a\xC3\xA9z!", 4, -3, 0},
        {"a\xC3\xA9z!", 0, 4, 5},
        {"a\xC3\xA9z!", 5, -4, 0},
        {"a\xC3\xA9z!", 3, 0, 3},
        {"\x80\x80" "a\x80" "b", 0, 2, 4},
    });
    // Round trip on one string.
    char text[] = "a\xC3\xA9z!";
    char *moved = text;
    utf8_offset(&moved, 3);
    EXPECT_EQ(utf8_offset(&moved, -3), text);
}

TEST(Utf16Navigation, OffsetsStepOnceForEveryUnitOfTheCount)
{
    check_offsets<WCHAR>({
        {L"A\xD800\xDC00" L"B", 4, -2, 1},
        {L"A\xD800\xDC00" L"B", 0, 2, 3},
        {L"A\xD800\xDC00" L"B", 0, 3, 4},
        {L"A\xD800\xDC00" L"B", 4, -3, 0},
        {L"\xDC00" L"A\xDC00", 0, 1, 1},
    });
}

template <class Char> struct CountCase {
    std::basic_string_view<Char> text;
    unsigned count;
};

template <class Char> void check_counts(const std::vector<CountCase<Char>> &cases)
{
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    for (const CountCase<Char> &c : cases)
        EXPECT_EQ(Navigation<Char>::count(at_end(page, c.text)), c.count) << shown(c.text);
}

TEST(Utf8Navigation, CountingTakesTheFirstByteAndEveryLaterLeadByte)
{
    check_counts<char>({
        {"", 0},
        {"abc", 3},
        {"h\xC3\xA9", 2},
        {"\x80\x80" "a", 2},
        {"\xC3", 1},
        {"\xC3" "a", 2},
        {"a\x80\x80\x80\x80\x80\x80\x80\x80\x80", 1},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2},
        {"\xFE\xFF", 2},
    });
}

TEST(Utf16Navigation, CountingTakesTheFirstUnitAndEveryLaterNonTrailUnit)
{
    check_counts<WCHAR>({
        {L"", 0},
        {L"ABC", 3},
        {L"\xD800\xDC00", 1},
        {L"\xDC00\xDC00" L"A", 2},
        {L"\xD800" L"A", 2},
        {L"\xDC00", 1},
        {L"\xDBFF\xDFFF\xDBFF\xDFFF", 2},
    });
}

// Counting may read ahead by aligned words.  Strings of every length from
// pieces of known weight, ending at every offset before the no-access page,
// with units that would count filling the rest of the page: a count that
// strays past the terminator either faults or comes out too high.
template <class Char> struct Piece {
    std::basic_string_view<Char> units;
    unsigned characters, as_first; // as_first: at the start of the string
};

template <class Char> void check_counts_everywhere(const std::vector<Piece<Char>> &pieces)
{
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    for (size_t length = 0; length < 48; ++length) {
        std::basic_string<Char> text;
        unsigned expected = 0;
        for (size_t i = 0; i < length; ++i) {
            const Piece<Char> &piece = pieces[(i * 5 + length) % pieces.size()];
            text += piece.units;
            expected += i == 0 ? piece.as_first : piece.characters;
        }
        for (size_t gap = 0; gap < 16; ++gap)
            EXPECT_EQ(Navigation<Char>::count(at_end(page, std::basic_string_view<Char>(text), gap)), expected)
                << shown(std::basic_string_view<Char>(text)) << "ending " << gap << " bytes before the page end";
    }
}

TEST(Utf8Navigation, CountingIsExactAtEveryAlignmentAndNeverReadsIntoTheNextPage)
{
    check_counts_everywhere<char>({
        {"a", 1, 1},
        {"\xC3\xA9", 1, 1},
        {"\xE2\x82\xAC", 1, 1},
        {"\xF0\x9F\x98\x80", 1, 1},
        {"\x80", 0, 1},
        {"\xFF", 1, 1},
        {"\xBF\xBF", 0, 1},
    });
}

TEST(Utf16Navigation, CountingIsExactAtEveryAlignmentAndNeverReadsIntoTheNextPage)
{
    // Odd gaps leave the text off its 2-byte alignment, too.
    check_counts_everywhere<WCHAR>({
        {L"a", 1, 1},
        {L"\xD800\xDC00", 1, 1},
        {L"\xDC00", 0, 1},
        {L"\xD800", 1, 1},
        {L"\xE9", 1, 1},
        {L"\xFFFF", 1, 1},
        {L"\xDBFF\xDFFF", 1, 1},
    });
}

} // namespace
