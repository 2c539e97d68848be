// Version strings under random input: strings of random bytes and length,
// unterminated at the end of a no-access page when they hold twelve
// characters or more, and every output at a page's end, checked against the
// column rule.  And the stack guard's end of a process whose canary broke.
#include <windows.h>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "support/guard_page.h"
#include "support/random_cases.h"
#include "zel.h"

namespace {

using zel::test::GuardedPage;

TEST(HardVersionStrings, RandomStringsSplitByTheColumnRuleOrWriteNothing)
{
    constexpr size_t kCases = 5000;
    zel::test::RandomCases random;
    GuardedPage version_page, prefix_page, numbers_page;
    ASSERT_TRUE(version_page.ready() && prefix_page.ready() && numbers_page.ready());
    const char alphabet[] = "0123456789 +-.vVaz\t#\xE9\x80";
    for (size_t i = 0; i < kCases; ++i) {
        const size_t length = random.length_near(12);
        std::string version;
        for (size_t c = 0; c < length; ++c)
            version += random.chance(10) ? char(1 + random.below(255)) : alphabet[random.below(sizeof alphabet - 1)];
        // Twelve characters or more are placed without their terminator:
        // nothing past the twelfth may be read.
        const bool whole = length >= 12;
        const char *placed = whole ? version_page.place_at_end(version.c_str(), 12)
                                   : version_page.place_at_end(version.c_str(), length + 1);
        char *prefix = prefix_page.place_at_end("##########", 10);
        const int untouched[4] = {-7, -7, -7, -7};
        int *numbers = numbers_page.place_at_end(untouched, 4);
        const bool null_outputs = random.chance(5);
        const int result = null_outputs ? ZELSplitVersion(placed, nullptr, nullptr, nullptr, nullptr, nullptr)
                                        : ZELSplitVersion(placed, prefix, &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
        if (!whole || null_outputs) {
            ASSERT_EQ(result, whole ? 0 : 16) << zel::test::RandomCases::at(i) << length;
            ASSERT_EQ(std::string(prefix, 10), "##########") << zel::test::RandomCases::at(i);
            for (int n = 0; n < 4; ++n)
                ASSERT_EQ(numbers[n], -7) << zel::test::RandomCases::at(i);
            continue;
        }
        ASSERT_EQ(result, 0) << zel::test::RandomCases::at(i);
        const char first = version[0] >= 'a' && version[0] <= 'z' ? char(version[0] - 32) : version[0];
        ASSERT_EQ(std::string(prefix, 2), std::string(1, first) + '\0') << zel::test::RandomCases::at(i);
        ASSERT_EQ(std::string(prefix + 2, 8), "########") << zel::test::RandomCases::at(i) << "the prefix and its terminator only";
        const size_t columns[] = {1, 4, 7, 10};
        for (int n = 0; n < 4; ++n) {
            const char field[3] = {version[columns[n]], version[columns[n] + 1], 0};
            ASSERT_EQ(numbers[n], atoi(field)) << zel::test::RandomCases::at(i) << "number " << n + 1;
        }
    }
    RecordProperty("cases", int(kCases));
}

// A broken canary ends the process at once with the platform's fail-fast
// status, and none of the program's own exception handlers runs; a plain
// fault, for contrast, reaches them.  The status is read by this Windows
// parent: a Unix parent of Wine sees only its low 8 bits.
TEST(HardStackGuard, ABrokenCanaryEndsTheProcessPastItsHandlers)
{
    wchar_t self[MAX_PATH];
    const std::wstring program(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    const std::wstring child = program.substr(0, program.find_last_of(L'\\') + 1) + L"smashed_stack_child.exe";
    const std::pair<const wchar_t *, DWORD> cases[] = {
        {L"smash", DWORD(STATUS_STACK_BUFFER_OVERRUN)},
        {L"fault", 0x5A}, // the handlers' own exit code
    };
    for (const auto &[mode, status] : cases) {
        SCOPED_TRACE(testing::Message() << mode);
        std::wstring command = L"\"" + child + L"\" " + mode;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(child.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process))
            << GetLastError();
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
        EXPECT_EQ(code, status) << std::hex << code;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

} // namespace
