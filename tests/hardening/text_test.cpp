// Text under random input and faults: navigation through seeded random
// strings that end (or begin) at a no-access page, checked against the
// stepping rules; conversions of random bytes and units checked against the
// platform's own conversion; and every conversion call and allocation of
// every conversion failing once in turn.
#include <windows.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocator_log.h"
#include "support/fault_plan.h"
#include "support/fault_seam.h"
#include "support/guard_page.h"
#include "support/random_cases.h"
#include "zel.h"

namespace {

using zel::test::FaultPlan;
using zel::test::GuardedPage;
using zel::test::RandomCases;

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

// What the platform makes of a whole string, terminator included, or
// nothing when it refuses it.
std::wstring platform_wide(const std::string &text, UINT code_page, DWORD flags, bool *refused)
{
    const int units = MultiByteToWideChar(code_page, flags, text.c_str(), -1, nullptr, 0);
    *refused = units == 0;
    std::wstring wide(units > 0 ? units - 1 : 0, L'\0');
    if (units > 0)
        MultiByteToWideChar(code_page, flags, text.c_str(), -1, wide.data(), units);
    return wide;
}
std::string platform_narrow(const std::wstring &text, UINT code_page)
{
    const int bytes = WideCharToMultiByte(code_page, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 0)
        WideCharToMultiByte(code_page, 0, text.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}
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

// Random bytes and units, read from a page's end: every result is the
// platform's conversion (narrow text the code page refuses widened byte by
// byte), in one block of its exact size, and UTF-8 results hold no mark.
TEST(HardConversions, RandomTextConvertsAsThePlatformDoes)
{
    constexpr size_t kCases = 3000;
    RandomCases random;
    zel::test::AllocatorLog heap;
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    const UINT code_pages[] = {CP_ACP, CP_OEMCP, CP_UTF8, 932, 1252};
    for (size_t i = 0; i < kCases; ++i) {
        const std::string narrow = Text<char>::random_text(random, random.below(40));
        const std::wstring wide = Text<WCHAR>::random_text(random, random.below(40));
        const char *narrow_in = page.place_at_end(narrow.c_str(), narrow.size() + 1);
        const UINT code_page = code_pages[random.below(std::size(code_pages))];

        bool refused = false;
        std::wstring expected = platform_wide(narrow, code_page, MB_ERR_INVALID_CHARS, &refused);
        if (refused) { // widened byte by byte
            expected.clear();
            for (char c : narrow)
                expected += WCHAR(static_cast<unsigned char>(c));
        }
        heap.clear();
        ASSERT_EQ(taken(char_to_utf16(narrow_in, code_page)), expected) << RandomCases::at(i) << code_page;
        ASSERT_EQ(heap.sizes.size(), 1u) << RandomCases::at(i);
        ASSERT_EQ(heap.sizes[0], (expected.size() + 1) * sizeof(WCHAR)) << RandomCases::at(i);
        if (code_page == CP_ACP) {
            ASSERT_EQ(taken(ansi_to_utf8(narrow_in)), without_marks(platform_narrow(expected, CP_UTF8)))
                << RandomCases::at(i);
        }

        const WCHAR *wide_in = page.place_at_end(wide.c_str(), wide.size() + 1);
        const std::string utf8 = platform_narrow(wide, CP_UTF8);
        ASSERT_EQ(taken(utf16_to_utf8(wide_in)), without_marks(utf8)) << RandomCases::at(i);
        ASSERT_EQ(taken(secure_utf16_to_utf8(wide_in)), utf8) << RandomCases::at(i);
        ASSERT_EQ(taken(utf16_to_char(wide_in, code_page)),
                  code_page == CP_UTF8 ? without_marks(utf8) : platform_narrow(wide, code_page))
            << RandomCases::at(i) << code_page;
        ASSERT_TRUE(heap.live().empty()) << RandomCases::at(i);
    }
    RecordProperty("cases", int(kCases));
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
