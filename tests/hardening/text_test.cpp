// Text under random input and faults: navigation through seeded random
// strings that end (or begin) at a no-access page, checked against the
// stepping rules; the library's own conversions checked against the
// platform's on every short string, every unit, every single-byte code page
// and a million seeded random texts; and every conversion call and
// allocation of every conversion failing once in turn.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocator_log.h"
#include "support/fault_plan.h"
#include "support/fault_seam.h"
#include "support/guard_page.h"
#include "support/random_cases.h"
#include "support/seam.h"
#include "text/kernels.h"
#include "zel.h"

namespace {

using zel::test::FaultPlan;
using zel::test::GuardedPage;
using zel::test::RandomCases;
using zel::test::Swap;

// ---- navigation ----------------------------------------------------------------------------

// The exports of one encoding and the rules they follow, written plainly.
template <class Char> struct Text;
template <> struct Text<char> {
    static constexpr auto next = utf8_next, prev = utf8_prev, get = utf8_get;
    static constexpr auto offset = utf8_offset;
    static constexpr auto equal = utf8_char_equal;
    static constexpr auto count = utf8_char_count;
    static bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
    static int announced(char c)
    {
        const unsigned byte = static_cast<unsigned char>(c);
        if (continues(c))
            return 0;
        int ones = 0;
        while (ones < 8 && (byte & (0x80u >> ones)) != 0)
            ++ones;
        return ones == 0 ? 1 : ones <= 6 ? ones : -1;
    }
    // Bytes of every kind, whole sequences among them.
    static std::string random_text(RandomCases &random, size_t length)
    {
        static const char *const pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xBF", "\xFE", "\xFF", "\xC3", "\xFC\x80"};
        std::string out;
        while (out.size() < length)
            out += random.chance(3) ? std::string(1, char(1 + random.below(255)))
                                    : std::string(pieces[random.below(std::size(pieces))]);
        return out.substr(0, length);
    }
};
template <> struct Text<WCHAR> {
    static constexpr auto next = utf16_next, prev = utf16_prev, get = utf16_get;
    static constexpr auto offset = utf16_offset;
    static constexpr auto equal = utf16_char_equal;
    static constexpr auto count = utf16_char_count;
    static bool continues(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }
    static int announced(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF ? 2 : 1; }
    static std::wstring random_text(RandomCases &random, size_t length)
    {
        static const WCHAR pieces[] = {L'a', 0xE9, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFEFF, 0xFFFF};
        std::wstring out;
        while (out.size() < length)
            out += random.chance(3) ? WCHAR(1 + random.below(0xFFFF)) : pieces[random.below(std::size(pieces))];
        return out;
    }
};

// Random strings, each placed against the no-access page on the side a walk
// reads towards: every step lands where the rules say, a count of steps
// equals that many single steps, counting equals walking, and comparing reads
// no further than either terminator.
template <class Char> void walk_random_strings()
{
    using T = Text<Char>;
    using String = std::basic_string<Char>;
    constexpr size_t kCases = 3000;
    RandomCases random;
    GuardedPage forward_page, backward_page, other_page;
    ASSERT_TRUE(forward_page.ready() && backward_page.ready() && other_page.ready());
    for (size_t i = 0; i < kCases; ++i) {
        const String text = T::random_text(random, random.below(64));
        const size_t n = text.size();
        Char *ahead = forward_page.place_at_end(text.c_str(), n + 1, random.below(8));
        Char *behind = backward_page.place_at_start(text.c_str(), n + 1);

        // Where characters begin: the first unit, then every unit that does
        // not continue one.
        std::vector<size_t> starts;
        for (size_t u = 0; u < n; ++u)
            if (u == 0 || !T::continues(text[u]))
                starts.push_back(u);
        ASSERT_EQ(T::count(ahead), starts.size()) << RandomCases::at(i);

        // Forward from every start, to the next start or the terminator.
        for (size_t s = 0; s < starts.size(); ++s) {
            const size_t to = s + 1 < starts.size() ? starts[s + 1] : n;
            ASSERT_EQ(T::next(ahead + starts[s]) - ahead, ptrdiff_t(to)) << RandomCases::at(i) << "next from " << starts[s];
            const int steps = int(random.below(starts.size() - s + 1));
            const size_t landing = s + steps < starts.size() ? starts[s + steps] : n;
            Char *moved = ahead + starts[s];
            ASSERT_EQ(T::get(moved, steps) - ahead, ptrdiff_t(landing)) << RandomCases::at(i);
            ASSERT_EQ(T::offset(&moved, steps) - ahead, ptrdiff_t(landing)) << RandomCases::at(i);
            ASSERT_EQ(moved - ahead, ptrdiff_t(landing)) << RandomCases::at(i);
        }
        // Back from the terminator and every later start, over units that
        // continue a character, as long as a start lies behind.
        std::vector<size_t> positions(starts.begin() + std::min<size_t>(1, starts.size()), starts.end());
        positions.push_back(n);
        for (size_t p : positions) {
            if (p == 0)
                continue; // an empty string: nothing behind
            size_t to = p - 1;
            while (to > 0 && T::continues(text[to]))
                --to;
            if (T::continues(text[to]))
                continue; // it would step before the string
            ASSERT_EQ(T::prev(behind + p) - behind, ptrdiff_t(to)) << RandomCases::at(i) << "prev from " << p;
            Char *moved = behind + p;
            ASSERT_EQ(T::offset(&moved, -1) - behind, ptrdiff_t(to)) << RandomCases::at(i);
        }

        // Equality of the character at a with the units at b, both at a page's end.
        const String other = random.chance(2) ? text.substr(0, random.below(n + 1)) + T::random_text(random, random.below(4))
                                              : T::random_text(random, random.below(8));
        const Char *b = other_page.place_at_end(other.c_str(), other.size() + 1);
        int announced = T::announced(text.empty() ? Char(0) : text[0]);
        int expected = 1;
        if (announced != 0) {
            const int length = announced < 0 ? 1 : announced;
            for (int u = 0; u < length; ++u) {
                const Char a_unit = size_t(u) < n ? text[u] : Char(0), b_unit = size_t(u) < other.size() ? other[u] : Char(0);
                if (a_unit != b_unit) {
                    expected = 0;
                    break;
                }
                if (a_unit == 0)
                    break;
            }
        }
        ASSERT_EQ(T::equal(ahead, b), expected) << RandomCases::at(i);
    }
    testing::Test::RecordProperty("cases", int(kCases));
}

TEST(HardNavigation, RandomUtf8StringsAreWalkedByTheRules) { walk_random_strings<char>(); }
TEST(HardNavigation, RandomUtf16StringsAreWalkedByTheRules) { walk_random_strings<WCHAR>(); }

// ---- conversions ----------------------------------------------------------------------------

std::string without_marks(std::string text)
{
    for (size_t at; (at = text.find("\xEF\xBB\xBF")) != std::string::npos;)
        text.erase(at, 3);
    return text;
}

template <class Char> std::basic_string<Char> taken(Char *result)
{
    std::basic_string<Char> text = result != nullptr ? result : std::basic_string<Char>();
    utf_free(result);
    return text;
}

// ---- the library's own conversions against the platform's -------------------------------
//
// UTF-8 and the single-byte code pages are converted by the library itself;
// every result must be what the platform's functions give by the conversion
// rules.  The expected side is one platform call per text.

// Narrow text of `length` bytes as the platform reads it strictly in
// `code_page`, or widened byte by byte where it refuses it.
std::wstring expected_wide(const char *text, size_t length, UINT code_page, bool *refused = nullptr)
{
    std::wstring wide(length + 1, L'\0');
    const int units = length == 0 ? 0
                                   : MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, int(length),
                                                         wide.data(), int(wide.size()));
    if (refused != nullptr)
        *refused = length != 0 && units == 0;
    if (length != 0 && units == 0) {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
        for (size_t i = 0; i < length; ++i)
            wide[i] = WCHAR(static_cast<unsigned char>(text[i]));
        wide.resize(length);
        return wide;
    }
    wide.resize(size_t(units));
    return wide;
}

// UTF-16 as the platform writes it in `code_page`.
std::string expected_narrow(const WCHAR *text, size_t length, UINT code_page)
{
    std::string narrow(length * 3 + 1, '\0');
    const int bytes = length == 0 ? 0
                                  : WideCharToMultiByte(code_page, 0, text, int(length), narrow.data(),
                                                        int(narrow.size()), nullptr, nullptr);
    narrow.resize(size_t(bytes));
    return narrow;
}

// The result of one conversion, and the size of its block.
template <class Char> struct Result {
    std::basic_string<Char> text;
    size_t block = 0;
    bool made = false;
};
template <class Char> Result<Char> result_of(Char *made, zel::test::AllocatorLog &heap)
{
    Result<Char> result;
    result.made = made != nullptr;
    if (made != nullptr) {
        result.text = made;
        // The last block at that address: an earlier one may have been released.
        const auto at = std::find(heap.allocated.rbegin(), heap.allocated.rend(), static_cast<void *>(made));
        result.block = at != heap.allocated.rend() ? heap.sizes[size_t(heap.allocated.rend() - at) - 1] : 0;
    }
    utf_free(made);
    return result;
}

// Checks UTF-8 `text` (its bytes, placed `gap` bytes before a no-access page)
// through utf8_to_utf16 and char_to_utf16(65001); the wide result, when the
// text was valid, then goes back through every UTF-16 to UTF-8 conversion.
class Differential {
public:
    explicit Differential(size_t pages = 1) : page_(pages) {}
    bool ready() const { return page_.ready(); }

    void utf8(const std::string &text, size_t gap, const std::string &where)
    {
        const char *input = page_.place_at_end(text.c_str(), text.size() + 1, gap);
        bool refused;
        const std::wstring expected = expected_wide(text.data(), text.size(), CP_UTF8, &refused);
        // Every tier of kernels the processor has, each through its own
        // table, gives what the platform gives (the export takes one of them).
        for (zel::text::Tier tier : zel::text::kTiers) {
            const zel::text::Kernels *kernels = zel::text::kernels_of(tier);
            if (kernels == nullptr)
                break;
            const zel::text::Utf8Measure measure = kernels->measure_utf8(input);
            ASSERT_EQ(measure.length, text.size()) << where << kernels->name;
            std::vector<WCHAR> units(measure.units + 1, WCHAR(0xABCD));
            const size_t made = kernels->utf8_to_utf16(input, measure, units.data());
            ASSERT_EQ(units[measure.units], WCHAR(0xABCD)) << where << kernels->name << ": nothing past its room";
            if (refused)
                ASSERT_EQ(made, zel::kNoCount) << where << kernels->name << shown(text);
            else
                ASSERT_EQ(std::wstring(units.data(), made), expected) << where << kernels->name << shown(text);
        }
        for (bool by_number : {false, true}) {
            heap_.clear();
            const Result<WCHAR> got = result_of(by_number ? char_to_utf16(input, CP_UTF8) : utf8_to_utf16(input), heap_);
            ASSERT_TRUE(got.made) << where;
            ASSERT_EQ(got.text, expected) << where << shown(text);
            ASSERT_EQ(got.block, (expected.size() + 1) * sizeof(WCHAR)) << where << "exactly sized";
            ASSERT_TRUE(heap_.live().empty()) << where;
        }
    }

    void utf16(const std::wstring &text, size_t gap, const std::string &where)
    {
        const WCHAR *input = page_.place_at_end(text.c_str(), text.size() + 1, gap);
        const std::string utf8 = expected_narrow(text.data(), text.size(), CP_UTF8);
        const std::string without = without_marks(utf8);
        for (zel::text::Tier tier : zel::text::kTiers) {
            const zel::text::Kernels *kernels = zel::text::kernels_of(tier);
            if (kernels == nullptr)
                break;
            const zel::text::TextMeasure measure = kernels->measure_wide(input);
            ASSERT_EQ(measure.length, text.size()) << where << kernels->name;
            ASSERT_EQ(measure.marks, text.find(WCHAR(0xFEFF)) != std::wstring::npos) << where << kernels->name;
            for (bool drop : {false, true}) {
                const std::string &expected = drop ? without : utf8;
                ASSERT_EQ(kernels->utf8_size(input, text.size(), drop), expected.size()) << where << kernels->name;
                // In a block of exactly its size, and in the three bytes a
                // unit of a short text's staging; nothing written past either.
                for (size_t room : {expected.size(), 3 * text.size()}) {
                    std::string made(room + 64, 'x');
                    const size_t bytes = kernels->utf16_to_utf8(input, text.size(), drop, made.data(), room);
                    ASSERT_EQ(made.substr(0, bytes), expected) << where << kernels->name << shown(text);
                    ASSERT_EQ(made.substr(room), std::string(64, 'x')) << where << kernels->name;
                }
            }
        }
        const struct {
            const char *name;
            char *(*convert)(const WCHAR *);
            const std::string &expected;
        } conversions[] = {
            {"utf16_to_utf8", utf16_to_utf8, without},
            {"utf16_to_char 65001", [](const WCHAR *t) { return utf16_to_char(t, CP_UTF8); }, without},
            {"secure_utf16_to_utf8", secure_utf16_to_utf8, utf8},
        };
        for (const auto &c : conversions) {
            heap_.clear();
            const Result<char> got = result_of(c.convert(input), heap_);
            ASSERT_TRUE(got.made) << where << c.name;
            ASSERT_EQ(got.text, c.expected) << where << c.name << shown(text);
            ASSERT_EQ(got.block, c.expected.size() + 1) << where << c.name << ": exactly sized";
            ASSERT_EQ(heap_.allocated.size(), 1u) << where << c.name << ": no other block, so no copy elsewhere";
        }
    }

    // A single-byte code page: char_to_utf16 and ansi_to_utf16 (the system's
    // ANSI code page made `code_page` through the seam), ansi_to_utf8.
    void bytes(const std::string &text, UINT code_page, size_t gap, const std::string &where)
    {
        const char *input = page_.place_at_end(text.c_str(), text.size() + 1, gap);
        const std::wstring expected = expected_wide(text.data(), text.size(), code_page);
        answer_ = code_page;
        Swap<decltype(zel::platform.GetACP)> ansi{zel::platform.GetACP, [] { return answer_; }};
        for (bool named : {true, false}) {
            heap_.clear();
            const Result<WCHAR> got = result_of(named ? char_to_utf16(input, code_page) : ansi_to_utf16(input), heap_);
            // A byte may be the character U+0000 (0x7F in code page 10021):
            // the string then ends there, as the platform's block does.
            ASSERT_EQ(got.text, expected.c_str()) << where << code_page << shown(text);
            ASSERT_EQ(got.block, (expected.size() + 1) * sizeof(WCHAR)) << where;
        }
        const std::string utf8 = without_marks(expected_narrow(expected.c_str(), wcslen(expected.c_str()), CP_UTF8));
        heap_.clear();
        const Result<char> got = result_of(ansi_to_utf8(input), heap_);
        ASSERT_EQ(got.text, utf8) << where << code_page << shown(text);
        ASSERT_TRUE(heap_.live().empty()) << where;
    }

    // And back: utf16_to_char and utf16_to_char(CP_ACP) with that page.
    void units(const std::wstring &text, UINT code_page, size_t gap, const std::string &where)
    {
        const WCHAR *input = page_.place_at_end(text.c_str(), text.size() + 1, gap);
        const std::string expected = expected_narrow(text.data(), text.size(), code_page);
        answer_ = code_page;
        Swap<decltype(zel::platform.GetACP)> ansi{zel::platform.GetACP, [] { return answer_; }};
        for (UINT asked : {code_page, UINT(CP_ACP)}) {
            heap_.clear();
            const Result<char> got = result_of(utf16_to_char(input, asked), heap_);
            ASSERT_EQ(got.text, expected) << where << code_page << shown(text);
            ASSERT_EQ(got.block, expected.size() + 1) << where;
            ASSERT_TRUE(heap_.live().empty()) << where;
        }
    }

private:
    template <class Char> static std::string shown(const std::basic_string<Char> &text)
    {
        std::string out = " in:";
        char unit[8];
        for (size_t i = 0; i < text.size() && i < 48; ++i) {
            sprintf_s(unit, sizeof unit, sizeof(Char) == 1 ? " %02X" : " %04X",
                      unsigned(std::make_unsigned_t<Char>(text[i])));
            out += unit;
        }
        return text.size() > 48 ? out + " ..." : out;
    }

    static inline UINT answer_ = 0;
    GuardedPage page_;
    zel::test::AllocatorLog heap_;
};

TEST(TextPlatform, EveryUtf8StringOfOneOrTwoBytesConvertsAsThePlatformDoes)
{
    Differential check;
    ASSERT_TRUE(check.ready());
    for (unsigned first = 1; first < 256; ++first) {
        check.utf8(std::string(1, char(first)), first % 16, "one byte: ");
        for (unsigned second = 1; second < 256; ++second)
            check.utf8({char(first), char(second)}, second % 16, "two bytes: ");
    }
}

// Where the three-byte forms, the surrogates and the four-byte leads are.
TEST(TextPlatform, EveryUtf8StringOfThreeBytesFromE0ToF4ConvertsAsThePlatformDoes)
{
    Differential check;
    ASSERT_TRUE(check.ready());
    for (unsigned first = 0xE0; first <= 0xF4; ++first)
        for (unsigned second = 1; second < 256; ++second)
            for (unsigned third = 1; third < 256; ++third)
                check.utf8({char(first), char(second), char(third)}, third % 16, "three bytes: ");
}

TEST(TextPlatform, EveryUtf16UnitAloneAndAGridOfSurrogatePairsConvertAsThePlatformDoes)
{
    Differential check;
    ASSERT_TRUE(check.ready());
    for (unsigned unit = 1; unit < 0x10000; ++unit)
        check.utf16(std::wstring(1, WCHAR(unit)), unit % 8 * 2, "one unit: ");
    std::vector<unsigned> leads, trails;
    for (unsigned unit = 0xD800; unit < 0xDC00; unit += 61)
        leads.push_back(unit);
    for (unsigned unit = 0xDC00; unit < 0xE000; unit += 59)
        trails.push_back(unit);
    leads.push_back(0xDBFF);
    trails.push_back(0xDFFF);
    for (unsigned lead : leads)
        for (unsigned trail : trails) {
            const WCHAR pair[] = {WCHAR(lead), WCHAR(trail)};
            check.utf16(std::wstring(pair, 2), 0, "a pair: ");
            check.utf16(L"a" + std::wstring(pair, 2) + L"b", trail % 8 * 2, "a pair inside: ");
            check.utf16({WCHAR(trail), WCHAR(lead)}, 0, "a pair's units swapped: ");
            check.utf16({WCHAR(lead), WCHAR(lead), WCHAR(trail)}, 2, "a lone lead, then a pair: ");
            check.utf16(std::wstring(7, L'x') + std::wstring(pair, 2) + std::wstring(7, L'y'), 0,
                        "a pair across eight units: ");
        }
}

// Blocks are converted taking every surrogate to be paired and done again
// where one is not: a lone lead or trail, or a pair, at every place of three
// blocks of mixed text, and of a text too long for the stack.
TEST(TextPlatform, SurrogatesAtEveryPlaceInTheBlocksConvertAsThePlatformDoes)
{
    Differential check;
    ASSERT_TRUE(check.ready());
    std::wstring mixed;
    for (size_t i = 0; mixed.size() < 2000; ++i)
        mixed += i % 3 == 0 ? L"\u00E9" : i % 3 == 1 ? L"x" : L"\u6771";
    const std::wstring pair = {WCHAR(0xD83D), WCHAR(0xDE00)};
    for (size_t length : {48u, 1100u})
        for (size_t place = 0; place + 1 < length; place += length < 100 ? 1 : 97) {
            const std::wstring text = mixed.substr(0, length);
            const std::string where = "at " + std::to_string(place) + " of " + std::to_string(length) + ": ";
            check.utf16(text.substr(0, place) + WCHAR(0xDBFF) + text.substr(place + 1), 0, where + "a lone lead: ");
            check.utf16(text.substr(0, place) + WCHAR(0xDC00) + text.substr(place + 1), 0, where + "a lone trail: ");
            check.utf16(text.substr(0, place) + pair + text.substr(place + 2), 0, where + "a pair: ");
            if (testing::Test::HasFatalFailure())
                return;
        }
}

// Random texts made of pieces: ASCII runs short and long, control
// characters, characters of two, three and four bytes, byte-order marks
// and, in half the texts, invalid pieces; of lengths 0 to 64 KiB (most of
// them short), each at one of the sixteen alignments before a no-access page.
std::string random_utf8(RandomCases &random, size_t length, bool invalid)
{
    static const char *const kInvalid[] = {
        "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
        "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8", "\xFE", "\xFF",
        "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xE2" "a", "\xF0\x9F" "a",
    };
    std::string text;
    auto append = [&](unsigned value) {
        WCHAR units[2];
        int count = 1;
        if (value >= 0x10000) {
            units[0] = WCHAR(0xD800 + ((value - 0x10000) >> 10));
            units[1] = WCHAR(0xDC00 + ((value - 0x10000) & 0x3FF));
            count = 2;
        } else {
            units[0] = WCHAR(value);
        }
        char bytes[8];
        const int made = WideCharToMultiByte(CP_UTF8, 0, units, count, bytes, sizeof bytes, nullptr, nullptr);
        text.append(bytes, size_t(made));
    };
    while (text.size() < length) {
        switch (random.below(invalid ? 10 : 9)) {
        case 0:
            text.append(random.below(40) + 1, char(' ' + random.below(95)));
            break;
        case 1:
            for (size_t n = random.below(80) + 16; n > 0; --n)
                text += char(' ' + random.below(95));
            break;
        case 2:
            text += char(1 + random.below(31));
            break;
        case 3:
            append(0x80 + unsigned(random.below(0x800 - 0x80)));
            break;
        case 4: {
            unsigned value = 0x800 + unsigned(random.below(0x10000 - 0x800 - 0x800));
            append(value >= 0xD800 ? value + 0x800 : value);
            break;
        }
        case 5:
            append(0x10000 + unsigned(random.below(0x100000)));
            break;
        case 6:
            text += "\xEF\xBB\xBF";
            break;
        case 7: {
            static const unsigned kEdges[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF,
                                              0x10000, 0x10FFFF};
            append(kEdges[random.below(std::size(kEdges))]);
            break;
        }
        case 8:
            for (size_t n = random.below(12) + 1; n > 0; --n)
                append(0xA0 + unsigned(random.below(0x3000)));
            break;
        default:
            text += kInvalid[random.below(std::size(kInvalid))];
        }
    }
    return text;
}

// Most texts short, some of a few blocks, a few up to 64 KiB.
size_t random_length(RandomCases &random)
{
    const size_t kind = random.below(1000);
    return kind < 900 ? random.below(48) : kind < 998 ? random.below(1024) : random.below(65536);
}

std::wstring as_utf16(const std::string &utf8)
{
    return expected_wide(utf8.data(), utf8.size(), CP_UTF8);
}

// Random UTF-16: the units of random valid UTF-8, with lone surrogates,
// swapped pairs and marks mixed in.
std::wstring random_utf16(RandomCases &random, size_t length)
{
    std::wstring text = as_utf16(random_utf8(random, length, false));
    for (size_t n = random.chance(2) ? random.below(4) : 0; n > 0 && !text.empty(); --n) {
        static const WCHAR kOdd[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFEFF, 0xFFFE, 0xFFFF};
        text.insert(random.below(text.size() + 1), 1, kOdd[random.below(std::size(kOdd))]);
    }
    return text;
}

constexpr size_t kRandomTexts = 1000000;

TEST(TextPlatform, AMillionRandomUtf8TextsConvertAsThePlatformDoes)
{
    RandomCases random;
    printf("seed %llu\n", static_cast<unsigned long long>(RandomCases::chosen_seed()));
    Differential check(17);
    ASSERT_TRUE(check.ready());
    for (size_t i = 0; i < kRandomTexts; ++i) {
        const std::string text = random_utf8(random, random_length(random), random.chance(2));
        check.utf8(text, random.below(16), RandomCases::at(i));
        if (testing::Test::HasFatalFailure())
            return;
    }
    RecordProperty("cases", int(kRandomTexts));
}

TEST(TextPlatform, RandomUtf16TextsConvertAsThePlatformDoes)
{
    constexpr size_t kCases = kRandomTexts / 4;
    RandomCases random;
    printf("seed %llu\n", static_cast<unsigned long long>(RandomCases::chosen_seed()));
    Differential check(17 * 2);
    ASSERT_TRUE(check.ready());
    for (size_t i = 0; i < kCases; ++i) {
        check.utf16(random_utf16(random, random_length(random)), random.below(8) * 2, RandomCases::at(i));
        if (testing::Test::HasFatalFailure())
            return;
    }
    RecordProperty("cases", int(kCases));
}

// The single-byte code pages that this system has.
std::vector<UINT> single_byte_code_pages()
{
    static std::vector<UINT> found;
    found.clear();
    EnumSystemCodePagesW(
        [](LPWSTR name) -> BOOL {
            const UINT code_page = UINT(wcstoul(name, nullptr, 10));
            CPINFO info;
            if (GetCPInfo(code_page, &info) && info.MaxCharSize == 1)
                found.push_back(code_page);
            return TRUE;
        },
        CP_INSTALLED);
    std::sort(found.begin(), found.end());
    return found;
}

TEST(TextPlatform, EverySingleByteCodePageConvertsEveryByteAndCharacterAsThePlatformDoes)
{
    const std::vector<UINT> code_pages = single_byte_code_pages();
    ASSERT_GE(code_pages.size(), 20u) << "the Windows and OEM pages at least";
    for (UINT needed : {437u, 850u, 1250u, 1252u, 1253u})
        EXPECT_NE(std::find(code_pages.begin(), code_pages.end(), needed), code_pages.end()) << needed;
    RandomCases random;
    printf("seed %llu, %u code pages\n", static_cast<unsigned long long>(RandomCases::chosen_seed()),
           unsigned(code_pages.size()));
    Differential check;
    ASSERT_TRUE(check.ready());
    for (UINT code_page : code_pages) {
        const std::string where = "code page " + std::to_string(code_page) + ": ";
        for (unsigned byte = 1; byte < 256; ++byte)
            check.bytes(std::string(1, char(byte)), code_page, byte % 16, where);
        for (unsigned unit = 1; unit < 0x10000; ++unit)
            check.units(std::wstring(1, WCHAR(unit)), code_page, 0, where);
        for (size_t i = 0; i < 200; ++i) {
            std::string text(random_length(random) % 300, '\0');
            for (char &c : text)
                c = char(random.chance(2) ? ' ' + random.below(95) : 1 + random.below(255));
            check.bytes(text, code_page, random.below(16), where + RandomCases::at(i));
            std::wstring wide = expected_wide(text.data(), text.size(), code_page).c_str();
            if (random.chance(4) && !wide.empty())
                wide[random.below(wide.size())] = WCHAR(1 + random.below(0xFFFF));
            check.units(wide, code_page, random.below(8) * 2, where + RandomCases::at(i));
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

// Threads that meet a code page first at the same time all get its one
// table, complete: every thread converts every byte of pages that no call
// of this process has used yet.
TEST(TextPlatform, TablesFilledByRacingThreadsAreComplete)
{
    const UINT code_pages[] = {28591, 28592, 28595, 28597, 1255, 1257, 866, 852};
    std::string bytes;
    for (unsigned byte = 1; byte < 256; ++byte)
        bytes += char(byte);
    std::vector<std::wstring> expected;
    for (UINT code_page : code_pages)
        expected.push_back(expected_wide(bytes.data(), bytes.size(), code_page));
    std::atomic<int> waiting{16}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            for (--waiting; waiting > 0;)
                std::this_thread::yield();
            for (size_t i = 0; i < std::size(code_pages); ++i) {
                const size_t page = (i + size_t(t)) % std::size(code_pages);
                if (taken(char_to_utf16(bytes.c_str(), code_pages[page])) != expected[page])
                    ++wrong;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

// A byte the platform refuses in a page leaves the whole text widened byte
// by byte, as the platform's own path did.
TEST(TextPlatform, BytesAPageRefusesStayRefused)
{
    int refused = 0;
    const char text[] = "\xAA" "a";
    WCHAR unit;
    if (MultiByteToWideChar(1253, MB_ERR_INVALID_CHARS, text, 1, &unit, 1) == 0)
        ++refused;
    ASSERT_EQ(refused, 1) << "the platform refuses 0xAA in code page 1253";
    EXPECT_EQ(taken(char_to_utf16(text, 1253)), std::wstring(L"\xAA" L"a"));
    EXPECT_EQ(taken(char_to_utf16("\xE1\xAA", 1253)), std::wstring(L"\xE1\xAA"));
    EXPECT_EQ(taken(char_to_utf16("\xE1", 1253)), std::wstring(L"\x3B1"));
}

// ---- faults ---------------------------------------------------------------------------------

// Every conversion with each of its platform calls and allocations failing
// in turn: a result is the right one or null, and only a result outlives
// the call.
TEST(HardConversions, EveryFailingCallGivesNullAndReleasesEverything)
{
    FaultPlan faults;
    zel::test::AllocatorLog heap;
    faults.count_allocations(heap);
    zel::test::FailingConversions failing;
    const struct {
        const char *name;
        void *(*convert)();
        std::string expected; // the result's bytes
    } conversions[] = {
        {"char_to_utf16", [] { return static_cast<void *>(char_to_utf16("a\xE9", 1252)); }, std::string("a\0\xE9\0", 4)},
        {"utf8_to_utf16 invalid", [] { return static_cast<void *>(utf8_to_utf16("a\xE9")); }, std::string("a\0\xE9\0", 4)},
        {"utf16_to_char", [] { return static_cast<void *>(utf16_to_char(L"a\xE9", 1252)); }, "a\xE9"},
        {"utf16_to_utf8", [] { return static_cast<void *>(utf16_to_utf8(L"\xFEFF" L"a")); }, "a"},
        {"ansi_to_utf8", [] { return static_cast<void *>(ansi_to_utf8("a\xE9")); }, "a\xC3\xA9"},
        {"oem_to_utf8", [] { return static_cast<void *>(oem_to_utf8("a\x82")); }, "a\xC3\xA9"},
        {"secure_utf16_to_utf8", [] { return static_cast<void *>(secure_utf16_to_utf8(L"\xFEFF" L"a")); }, "\xEF\xBB\xBF" "a"},
    };
    for (const auto &c : conversions) {
        SCOPED_TRACE(c.name);
        faults.each_call_in_turn([&] {
            heap.clear();
            void *result = c.convert();
            SCOPED_TRACE(faults.failed());
            if (faults.failed().empty()) {
                ASSERT_NE(result, nullptr);
            }
            if (result != nullptr) {
                EXPECT_EQ(std::string(static_cast<const char *>(result), c.expected.size()), c.expected);
                EXPECT_EQ(heap.live(), std::vector<void *>{result});
            } else {
                EXPECT_TRUE(heap.live().empty());
            }
            utf_free(result);
        });
    }
    RecordProperty("faults", int(faults.injected));
}

} // namespace
