// Text encoding: navigation of UTF-8 and UTF-16 by character, and the
// conversions between code pages and UTF-16.
#include <windows.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory.h"
#include "support/allocator_log.h"
#include "support/guard_page.h"
#include "support/seam.h"
#include "text/kernels.h"
#include "text/navigation.h"
#include "zel.h"

namespace {

using namespace std::literals;
using zel::platform;
using zel::test::AllocatorLog;
using zel::test::GuardedPage;
using zel::test::Swap;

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

// The count of every tier of kernels the processor has, each through its
// own table, not only the one that the export takes.
template <class Char> void expect_counts_by_tier(const Char *text, unsigned expected, const std::string &where)
{
    for (zel::text::Tier tier : zel::text::kTiers)
        if (const zel::text::Kernels *kernels = zel::text::kernels_of(tier)) {
            unsigned count;
            if constexpr (sizeof(Char) == 1)
                count = kernels->count_utf8(text);
            else
                count = kernels->count_utf16(text);
            EXPECT_EQ(count, expected) << kernels->name << ", " << where;
        }
}

template <class Char> void check_counts_everywhere(const std::vector<Piece<Char>> &pieces)
{
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    for (size_t length = 0; length < 96; ++length) {
        std::basic_string<Char> text;
        unsigned expected = 0;
        for (size_t i = 0; i < length; ++i) {
            const Piece<Char> &piece = pieces[(i * 5 + length) % pieces.size()];
            text += piece.units;
            expected += i == 0 ? piece.as_first : piece.characters;
        }
        for (size_t gap = 0; gap < 48; ++gap) {
            const Char *placed = at_end(page, std::basic_string_view<Char>(text), gap);
            EXPECT_EQ(Navigation<Char>::count(placed), expected)
                << shown(std::basic_string_view<Char>(text)) << "ending " << gap << " bytes before the page end";
            expect_counts_by_tier(placed, expected, "gap " + std::to_string(gap));
        }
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

// Counting sums whole blocks in lanes that are emptied before they overflow.
// Long texts of every kind of unit, against the rule itself: the first unit
// and every later one that does not continue a character.
template <class Char> void check_long_counts(std::basic_string_view<Char> alphabet, std::vector<size_t> lengths)
{
    using Unit = std::make_unsigned_t<Char>;
    auto continues = [](Char c) {
        return sizeof(Char) == 1 ? (Unit(c) & 0xC0) == 0x80 : (Unit(c) & 0xFC00) == 0xDC00;
    };
    for (size_t length : lengths)
        for (size_t kind = 0; kind <= alphabet.size(); ++kind) {
            // One unit of the alphabet throughout, then all of them in turn.
            std::basic_string<Char> text(length, Char(0));
            unsigned expected = 0;
            for (size_t i = 0; i < length; ++i) {
                text[i] = alphabet[kind < alphabet.size() ? kind : (i * 7 + i / 3) % alphabet.size()];
                expected += i == 0 || !continues(text[i]);
            }
            EXPECT_EQ(Navigation<Char>::count(text.c_str()), expected)
                << length << " units of " << (kind < alphabet.size() ? shown(alphabet.substr(kind, 1)) : "all");
            expect_counts_by_tier(text.c_str(), expected, std::to_string(length) + " units");
        }
}

// The library takes the best tier the processor has, but AVX2 at most: the
// AVX-512 kernels are checked through their own table until they have run on
// a processor that has them.
TEST(TextKernels, TheLibraryTakesTheBestTierUpToAvx2)
{
    const zel::text::Tier taken = std::min(zel::text::best_tier(), zel::text::Tier::Avx2);
    EXPECT_EQ(&zel::text::kernels(), zel::text::kernels_of(taken)) << zel::text::kernels().name;
    EXPECT_NE(&zel::text::kernels(), &zel::text::kAvx512Kernels);
}

TEST(Utf8Navigation, CountingLongTextsCountsEveryBlock)
{
    check_long_counts<char>("a\x80\xBF\xC3\xFF"sv, {4079, 4080, 4081, 4096 + 17, 70000});
}

TEST(Utf16Navigation, CountingLongTextsCountsEveryBlock)
{
    check_long_counts<WCHAR>(L"a\xDC00\xDFFF\xD800\xFFFF"sv, {16 * 65535 / 2, 16 * 65535 / 2 + 9, 600000});
}

// ---- conversions --------------------------------------------------------------

// Fault injection for the platform's conversion calls.
struct ConversionFaults {
    bool invalid_narrow = false;   // every size query with MB_ERR_INVALID_CHARS answers 1113
    bool narrow_query = false;     // MultiByteToWideChar's size query fails with error 87
    bool narrow_convert = false;   // its conversion into a block fails
    bool wide_query = false;       // likewise for WideCharToMultiByte
    bool wide_convert = false;
    int narrow_calls = 0;
    bool block_was_zeros = false;  // what WideCharToMultiByte found in its block
    // What GetACP and GetOEMCP answer: a double-byte page leaves ANSI and OEM
    // text to the platform, where its calls can fail.
    UINT ansi = 1252, oem = 437;
};
ConversionFaults faults;

class ConversionTest : public testing::Test {
protected:
    void SetUp() override { faults = {}; }

    AllocatorLog heap;
    Swap<decltype(platform.MultiByteToWideChar)> narrow_to_wide{
        platform.MultiByteToWideChar,
        [](UINT code_page, DWORD flags, LPCCH text, int bytes, LPWSTR wide, int units) -> int {
            ++faults.narrow_calls;
            const bool query = wide == nullptr;
            DWORD error = 0;
            if (query && faults.invalid_narrow && (flags & MB_ERR_INVALID_CHARS))
                error = ERROR_NO_UNICODE_TRANSLATION;
            else if (query ? faults.narrow_query : faults.narrow_convert)
                error = ERROR_INVALID_PARAMETER;
            if (error != 0) {
                SetLastError(error);
                return 0;
            }
            return MultiByteToWideChar(code_page, flags, text, bytes, wide, units);
        }};
    Swap<decltype(platform.WideCharToMultiByte)> wide_to_narrow{
        platform.WideCharToMultiByte, [](UINT code_page, DWORD flags, LPCWCH text, int units, LPSTR narrow, int bytes,
                                         LPCCH default_char, LPBOOL used_default) -> int {
            const bool query = narrow == nullptr;
            if (!query)
                faults.block_was_zeros = bytes > 0 && narrow[0] == 0 && memcmp(narrow, narrow + 1, bytes - 1) == 0;
            if (query ? faults.wide_query : faults.wide_convert) {
                if (!query)
                    memcpy(narrow, "se", bytes < 2 ? bytes : 2); // a partial result
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            return WideCharToMultiByte(code_page, flags, text, units, narrow, bytes, default_char, used_default);
        }};
    Swap<decltype(platform.GetACP)> ansi{platform.GetACP, [] { return faults.ansi; }};
    Swap<decltype(platform.GetOEMCP)> oem{platform.GetOEMCP, [] { return faults.oem; }};
};

// A result as a string, released through the library.
std::wstring taken(WCHAR *result)
{
    std::wstring text = result != nullptr ? result : L"(null)";
    utf_free(result);
    return text;
}
std::string taken(char *result)
{
    std::string text = result != nullptr ? result : "(null)";
    utf_free(result);
    return text;
}

using ToUtf16 = WCHAR *(*)(const char *);
using ToNarrow = char *(*)(const WCHAR *);

TEST_F(ConversionTest, NarrowTextBecomesUtf16AndInvalidTextIsWidenedByteByByte)
{
    const struct {
        const char *name;
        ToUtf16 convert;
        const char *text;
        std::wstring_view expected;
    } cases[] = {
        {"utf8", utf8_to_utf16, "h\xC3\xA9", L"h\xE9"},
        {"utf8", utf8_to_utf16, "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
        {"utf8", utf8_to_utf16, "\xEF\xBB\xBF" "a\xEF\xBB\xBF", L"\xFEFF" L"a\xFEFF"},
        {"utf8 invalid", utf8_to_utf16, "a\xE9" "b", L"a\xE9" L"b"},
        {"utf8 invalid", utf8_to_utf16, "\xC3\xA9\x80\xFF", L"\xC3\xA9\x80\xFF"},
        {"ansi", ansi_to_utf16, "a\x80\xE9", L"a\x20AC\xE9"},
        {"oem", oem_to_utf16, "a\x80\xE9", L"a\xC7\x398"},
        {"1252", [](const char *text) { return char_to_utf16(text, 1252); }, "\x80", L"\x20AC"},
        {"437", [](const char *text) { return char_to_utf16(text, 437); }, "\x80", L"\xC7"},
        {"932", [](const char *text) { return char_to_utf16(text, 932); }, "a\x82\xA0", L"a\x3042"},
        {"932 invalid", [](const char *text) { return char_to_utf16(text, 932); }, "a\x82\xA0\x81",
         L"a\x82\xA0\x81"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + shown(std::string_view(c.text)));
        heap.clear();
        WCHAR *result = c.convert(c.text);
        ASSERT_FALSE(heap.sizes.empty());
        EXPECT_EQ(heap.sizes.back(), (c.expected.size() + 1) * sizeof(WCHAR)) << "a block just large enough";
        EXPECT_EQ(taken(result), c.expected);
        EXPECT_TRUE(heap.live().empty());
    }
}

TEST_F(ConversionTest, TextThePlatformRefusesIsWidenedWithoutAskingItAgain)
{
    faults.invalid_narrow = true;
    faults.ansi = faults.oem = 932;
    EXPECT_EQ(taken(ansi_to_utf16("a\x80\xFF")), L"a\x80\xFF");
    EXPECT_EQ(faults.narrow_calls, 1);
    EXPECT_EQ(taken(ansi_to_utf8("a\x80\xFF")), "a\xC2\x80\xC3\xBF");
    EXPECT_EQ(taken(oem_to_utf8("\x80")), "\xC2\x80");
}

// The library's own conversions (UTF-8, single-byte pages) ask the platform
// nothing; their tables are read once, from the platform's own functions.
TEST_F(ConversionTest, Utf8AndSingleByteTextConvertWithoutThePlatformsConversionCalls)
{
    EXPECT_EQ(taken(utf8_to_utf16("h\xC3\xA9 \xF0\x9F\x98\x80")), L"h\xE9 \xD83D\xDE00");
    EXPECT_EQ(taken(utf8_to_utf16("a\xE9" "b")), L"a\xE9" L"b");
    EXPECT_EQ(taken(utf16_to_utf8(L"\xFEFF" L"a\xD800")), "a\xEF\xBF\xBD");
    EXPECT_EQ(taken(ansi_to_utf16("a\x80\xE9")), L"a\x20AC\xE9");
    EXPECT_EQ(taken(ansi_to_utf8("a\x80\xE9")), "a\xE2\x82\xAC\xC3\xA9");
    EXPECT_EQ(taken(utf16_to_char(L"a\x20AC\xE9", CP_ACP)), "a\x80\xE9");
    EXPECT_EQ(taken(char_to_utf16("\x80", 437)), L"\xC7");
    EXPECT_EQ(faults.narrow_calls, 0);
}

TEST_F(ConversionTest, Utf16BecomesNarrowTextAndUtf8LosesEveryByteOrderMark)
{
    const struct {
        const char *name;
        ToNarrow convert;
        std::wstring_view text;
        std::string_view expected;
    } cases[] = {
        {"utf8", utf16_to_utf8, L"h\xE9", "h\xC3\xA9"},
        {"utf8", utf16_to_utf8, L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"utf8 mark at the start", utf16_to_utf8, L"\xFEFF" L"a", "a"},
        {"utf8 mark in the middle", utf16_to_utf8, L"a\xFEFF" L"b", "ab"},
        {"utf8 marks only", utf16_to_utf8, L"\xFEFF\xFEFF", ""},
        {"utf8 marks everywhere", utf16_to_utf8, L"\xFEFF\xFEFF" L"a\xFEFF\xFEFF" L"b\xFEFF", "ab"},
        {"65001", [](const WCHAR *text) { return utf16_to_char(text, 65001); }, L"\xFEFF" L"a\xFEFF" L"b", "ab"},
        {"1252 keeps the bytes", [](const WCHAR *text) { return utf16_to_char(text, 1252); }, L"\xEF\xBB\xBF",
         "\xEF\xBB\xBF"},
        {"ansi keeps the bytes", [](const WCHAR *text) { return utf16_to_char(text, CP_ACP); },
         L"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
        {"437", [](const WCHAR *text) { return utf16_to_char(text, 437); }, L"\xC7", "\x80"},
        {"secure keeps the mark", secure_utf16_to_utf8, L"\xFEFF" L"a", "\xEF\xBB\xBF" "a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + shown(c.text));
        EXPECT_EQ(taken(c.convert(std::wstring(c.text).c_str())), c.expected);
    }
}

TEST_F(ConversionTest, AnsiAndOemTextBecomeUtf8)
{
    EXPECT_EQ(taken(ansi_to_utf8("a\x80\xE9")), "a\xE2\x82\xAC\xC3\xA9");
    EXPECT_EQ(taken(oem_to_utf8("a\x80\xE9")), "a\xC3\x87\xCE\x98");
}

TEST_F(ConversionTest, SecureConversionKeepsItsMarksInItsOneBlock)
{
    EXPECT_EQ(taken(secure_utf16_to_utf8(L"\xFEFF" L"secret")), "\xEF\xBB\xBF" "secret");
    EXPECT_EQ(heap.allocated.size(), 1u) << "the text is written nowhere else";
    EXPECT_EQ(heap.sizes[0], 10u);
}

// Every conversion, run on an input of its own kind.
template <class In, class Out, Out *(*Convert)(const In *)> void *run(const void *text)
{
    return Convert(static_cast<const In *>(text));
}
WCHAR *from_1252(const char *text) { return char_to_utf16(text, 1252); }
char *to_1252(const WCHAR *text) { return utf16_to_char(text, 1252); }
char *to_65001(const WCHAR *text) { return utf16_to_char(text, 65001); }

const struct Conversion {
    const char *name;
    void *(*convert)(const void *text);
    bool wide_input, wide_result;
} kConversions[] = {
    {"char_to_utf16", run<char, WCHAR, from_1252>, false, true},
    {"ansi_to_utf16", run<char, WCHAR, ansi_to_utf16>, false, true},
    {"oem_to_utf16", run<char, WCHAR, oem_to_utf16>, false, true},
    {"utf8_to_utf16", run<char, WCHAR, utf8_to_utf16>, false, true},
    {"utf16_to_char", run<WCHAR, char, to_1252>, true, false},
    {"utf16_to_char 65001", run<WCHAR, char, to_65001>, true, false},
    {"utf16_to_utf8", run<WCHAR, char, utf16_to_utf8>, true, false},
    {"ansi_to_utf8", run<char, char, ansi_to_utf8>, false, false},
    {"oem_to_utf8", run<char, char, oem_to_utf8>, false, false},
    {"secure_utf16_to_utf8", run<WCHAR, char, secure_utf16_to_utf8>, true, false},
};

WCHAR *from_932(const char *text) { return char_to_utf16(text, 932); }
char *to_932(const WCHAR *text) { return utf16_to_char(text, 932); }

// The conversions that the platform does (with ANSI and OEM double-byte).
const Conversion kPlatformConversions[] = {
    {"char_to_utf16", run<char, WCHAR, from_932>, false, true},
    {"ansi_to_utf16", run<char, WCHAR, ansi_to_utf16>, false, true},
    {"oem_to_utf16", run<char, WCHAR, oem_to_utf16>, false, true},
    {"utf16_to_char", run<WCHAR, char, to_932>, true, false},
    {"ansi_to_utf8", run<char, char, ansi_to_utf8>, false, false},
    {"oem_to_utf8", run<char, char, oem_to_utf8>, false, false},
};

const void *empty_input(const Conversion &c) { return c.wide_input ? static_cast<const void *>(L"") : ""; }
const void *some_input(const Conversion &c) { return c.wide_input ? static_cast<const void *>(L"ab") : "ab"; }

TEST_F(ConversionTest, EmptyInputGivesJustATerminatorInEveryDirection)
{
    for (const Conversion &c : kConversions) {
        SCOPED_TRACE(c.name);
        heap.clear();
        void *result = c.convert(empty_input(c));
        ASSERT_NE(result, nullptr);
        const size_t unit = c.wide_result ? sizeof(WCHAR) : 1;
        EXPECT_EQ(heap.sizes.back(), unit);
        EXPECT_EQ(c.wide_result ? *static_cast<WCHAR *>(result) : *static_cast<char *>(result), 0);
        utf_free(result);
        EXPECT_TRUE(heap.live().empty());
    }
}

TEST_F(ConversionTest, NullInputOrAnUnknownCodePageGivesNullAndAllocatesNothing)
{
    for (const Conversion &c : kConversions)
        EXPECT_EQ(c.convert(nullptr), nullptr) << c.name;
    EXPECT_EQ(char_to_utf16("a", 12345), nullptr);
    EXPECT_EQ(utf16_to_char(L"a", 12345), nullptr);
    EXPECT_TRUE(heap.allocated.empty());
}

TEST_F(ConversionTest, ExhaustedMemoryGivesNull)
{
    heap.exhaust();
    for (const Conversion &c : kConversions)
        EXPECT_EQ(c.convert(some_input(c)), nullptr) << c.name;
    EXPECT_EQ(utf8_to_utf16("a\xE9"), nullptr) << "the widening path";
    EXPECT_FALSE(heap.allocated.empty());
}

TEST_F(ConversionTest, AFailedConversionAfterItsSizeQueryGivesNullAndReleasesItsBlock)
{
    faults.narrow_convert = faults.wide_convert = true;
    faults.ansi = faults.oem = 932;
    for (const Conversion &c : kPlatformConversions) {
        SCOPED_TRACE(c.name);
        heap.clear();
        EXPECT_EQ(c.convert(some_input(c)), nullptr);
        EXPECT_FALSE(heap.allocated.empty());
        EXPECT_TRUE(heap.live().empty());
    }
}

// The conversions through UTF-16 release their intermediate string whatever
// becomes of the second step.
TEST_F(ConversionTest, AnsiAndOemToUtf8ReleaseTheirIntermediateStringOnEveryPath)
{
    const struct {
        const char *path;
        ConversionFaults faults;
        size_t refuse_from;
        bool result;
    } paths[] = {
        {"converted", {}, SIZE_MAX, true},
        {"widened", {.invalid_narrow = true}, SIZE_MAX, true},
        {"first size query fails", {.narrow_query = true}, SIZE_MAX, false},
        {"first conversion fails", {.narrow_convert = true}, SIZE_MAX, false},
        {"no memory for UTF-16", {}, 0, false},
        {"no memory for UTF-8", {}, 1, false},
    };
    for (char *(*convert)(const char *) : {ansi_to_utf8, oem_to_utf8})
        for (const auto &p : paths) {
            SCOPED_TRACE(std::string(convert == ansi_to_utf8 ? "ansi: " : "oem: ") + p.path);
            faults = p.faults;
            faults.ansi = faults.oem = 932;
            heap.clear();
            heap.refuse_from = p.refuse_from;
            char *result = convert("a\x80");
            EXPECT_EQ(result != nullptr, p.result);
            EXPECT_EQ(heap.live(), result != nullptr ? std::vector<void *>{result} : std::vector<void *>{})
                << "only the result outlives the call";
            utf_free(result);
        }
}

TEST_F(ConversionTest, ReleaseFunctionsIgnoreNullAndZeroFreeWipesUpToTheTerminator)
{
    utf_free(nullptr);
    utf_zero_free(nullptr);
    EXPECT_TRUE(heap.released.empty());

    char *plain = utf16_to_utf8(L"ab");
    utf_free(plain);
    EXPECT_EQ(heap.released, std::vector<void *>{plain});

    static char seen[6];
    heap.before_release = [](void *block) { memcpy(seen, block, sizeof seen); };
    auto *block = static_cast<char *>(zel::allocate(sizeof seen));
    ASSERT_NE(block, nullptr);
    memcpy(block, "ab\0cd", sizeof seen);
    utf_zero_free(block);
    EXPECT_EQ(heap.released.back(), block);
    EXPECT_EQ(std::string_view(seen, sizeof seen), "\0\0\0cd\0"sv) << "bytes after the first zero are left";
}

} // namespace
