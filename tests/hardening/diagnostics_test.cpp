// Debug lines under long and random input: formats and arguments read from
// the end of a no-access page, texts of random length around the 4092-
// character cut with random trailing white space, narrow and UTF-16, each
// line checked against the cut, trim and line-end rule.
#include <windows.h>
#include <ctype.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/guard_page.h"
#include "support/random_cases.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::Swap;

std::vector<std::string> narrow_lines;
std::vector<std::wstring> wide_lines;

template <class Char> bool is_space(Char c) { return unsigned(c) <= 0xFF && isspace(int(unsigned(c))) != 0; }

// The line a text must give: its first 4092 characters, without trailing
// white space, and one CR LF.
template <class Char> std::basic_string<Char> line_of(std::basic_string<Char> text)
{
    text.resize(std::min<size_t>(text.size(), 4092));
    while (!text.empty() && is_space(text.back()))
        text.pop_back();
    return text + Char('\r') + Char('\n');
}

template <class Char> std::basic_string<Char> random_text(zel::test::RandomCases &random)
{
    static const unsigned units[] = {'a', 'Z', '0', ' ', '\t', '\n', '\r', '\v', '\f', 0xA0, 0x85, 0xFF, 0x3000, 0x263A};
    const size_t length = random.length_near(random.chance(2) ? 4092 : 40);
    std::basic_string<Char> text;
    for (size_t i = 0; i < length; ++i) {
        // Runs of white space at the end, where the trim works.
        const bool tail = i + 8 > length && random.chance(2);
        unsigned unit = tail ? " \t\r\n"[random.below(4)] : units[random.below(std::size(units) - (sizeof(Char) == 1 ? 2 : 0))];
        text += Char(unit);
    }
    return text;
}

template <class Char> void send(const Char *format, const Char *text);
template <> void send(const char *format, const char *text) { ZELDebugMsg(format, text); }
template <> void send(const wchar_t *format, const wchar_t *text) { ZELDebugMsgW(format, text); }

template <class Char> std::vector<std::basic_string<Char>> &lines()
{
    if constexpr (sizeof(Char) == 1)
        return narrow_lines;
    else
        return wide_lines;
}

// Each text is sent twice: as the argument of %s and as the format itself
// (it holds no %), both read from a page's end.
template <class Char> void check_random_lines(size_t cases)
{
    zel::test::RandomCases random;
    zel::test::GuardedPage format_page, text_page(3);
    ASSERT_TRUE(format_page.ready() && text_page.ready());
    const Char percent_s[] = {'%', 's', 0};
    const Char *format = format_page.place_at_end(percent_s, 3);
    for (size_t i = 0; i < cases; ++i) {
        const std::basic_string<Char> text = random_text<Char>(random);
        const std::basic_string<Char> &placed = text;
        const Char *argument = text_page.place_at_end(placed.c_str(), placed.size() + 1);
        lines<Char>().clear();
        send(format, argument);
        send(argument, static_cast<const Char *>(nullptr));
        ASSERT_EQ(lines<Char>().size(), 2u) << zel::test::RandomCases::at(i);
        ASSERT_EQ(lines<Char>()[0], line_of(placed)) << zel::test::RandomCases::at(i) << placed.size();
        ASSERT_EQ(lines<Char>()[1], line_of(placed)) << zel::test::RandomCases::at(i) << placed.size();
    }
    testing::Test::RecordProperty("cases", int(cases));
}

class HardDebugLines : public testing::Test {
protected:
    Swap<decltype(platform.OutputDebugStringA)> narrow{platform.OutputDebugStringA,
                                                       [](LPCSTR text) { narrow_lines.push_back(text); }};
    Swap<decltype(platform.OutputDebugStringW)> wide{platform.OutputDebugStringW,
                                                     [](LPCWSTR text) { wide_lines.push_back(text); }};
};

TEST_F(HardDebugLines, RandomNarrowTextsAreCutTrimmedAndEndedOnce) { check_random_lines<char>(2000); }
TEST_F(HardDebugLines, RandomWideTextsAreCutTrimmedAndEndedOnce) { check_random_lines<wchar_t>(2000); }

} // namespace
