// Host and session queries.  Wine has one interactive session whose texts it
// cannot report, so session 0, the console, a remote client and the failures
// are reached through the seam; the real answers are one more case.
#include <windows.h>
#include <wtsapi32.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/allocator_log.h"
#include "support/fake_host.h"
#include "support/host_facts.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::Swap;

// Valid only while an AllocatorLog lives, since current() dereferences the pointer that its
// constructor sets and its destructor clears; inside a HostTest body allocator_ provides it.
zel::test::AllocatorLog &heap() { return zel::test::AllocatorLog::current(); }

using zel::test::FakeHost;
using zel::test::host;

// The two members install the allocator log and the faked platform calls when the fixture is
// constructed, before SetUp, and undo them when it is destroyed, so each test starts with an empty
// log.
class HostTest : public testing::Test {
protected:
    // The faked host is a global that outlives the fixture, so settings and recordings of an
    // earlier test would otherwise carry over.
    void SetUp() override { host = {}; }

    // Releases a returned text as a caller does, and tells what it held.
    static std::string take(char *text)
    {
        if (text == nullptr)
            return "(null)";
        // The copy has to come before the release, after which the text may no longer be read.
        std::string copy(text);
        ZELFreeMemory(text);
        return copy;
    }

    // Call this only after every returned text went through take(), as a text still held by the
    // test counts as a live block.
    static void expect_everything_released()
    {
        EXPECT_TRUE(host.platform_live.empty()) << "a buffer of the session query was not freed";
        EXPECT_TRUE(heap().live().empty()) << "a block of the library's allocator was not released";
    }

    zel::test::AllocatorLog allocator_;
    zel::test::FakeHostCalls fake_host_;
};

// ---- computer name ---------------------------------------------------------------

TEST_F(HostTest, ComputerNameIsCopiedOnlyWhenItAndItsTerminatorFit)
{
    struct Case {
        const char *name;
        DWORD capacity;
        // A nonzero error makes the fake fail with it and store needed as the size.
        DWORD error, needed; // of the platform
        int result;
        DWORD size;
        const char *buffer; // afterwards
    };
    // The buffer must hold the length plus one: HOST01 has 6 characters, so 7 is enough and 6 is
    // not. The size comes back as 6 either way, without the terminator. When the platform itself
    // fails, its size is passed on only for ERROR_BUFFER_OVERFLOW (1030); another error gives 0,
    // not 77.
    const Case cases[] = {
        {"HOST01", 16, 0, 0, 1, 6, "HOST01"},
        {"HOST01", 7, 0, 0, 1, 6, "HOST01"},
        {"HOST01", 6, 0, 0, 0, 6, "untouched"}, // too small by one
        {"HOST01", 0, 0, 0, 0, 6, "untouched"},
        {"FIFTEEN-LETTERS", 16, 0, 0, 1, 15, "FIFTEEN-LETTERS"},
        {"HOST01", 16, ERROR_BUFFER_OVERFLOW, 1030, 0, 1030, "untouched"},
        {"HOST01", 16, ERROR_NOT_ENOUGH_MEMORY, 77, 0, 0, "untouched"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " into " << c.capacity << ", error " << c.error);
        // Clears the recordings too, so that computer_sizes below holds this row's call alone.
        host = {};
        host.computer = c.name;
        host.computer_error = c.error;
        host.computer_needed = c.needed;
        char buffer[20] = "untouched";
        DWORD size = c.capacity;
        EXPECT_EQ(ZELGetComputerName(buffer, &size), c.result);
        EXPECT_EQ(size, c.size);
        EXPECT_STREQ(buffer, c.buffer);
        // The platform is asked once, with room for 1024 whatever the caller's capacity, so a
        // short caller buffer never reaches it.
        EXPECT_EQ(host.computer_sizes, std::vector<DWORD>{1024});
        expect_everything_released();
    }
}

TEST_F(HostTest, ComputerNameRefusesNullArgumentsAndSurvivesNoMemory)
{
    char buffer[16] = "untouched";
    DWORD size = 16;
    EXPECT_EQ(ZELGetComputerName(nullptr, &size), 0);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(ZELGetComputerName(buffer, nullptr), 0);
    EXPECT_STREQ(buffer, "untouched");
    // Both refusals come before the platform is asked.
    EXPECT_TRUE(host.computer_sizes.empty());

    // Refuses the next allocation only. Unlike a null argument, this failure sets the size to 0.
    heap().refuse_only(1);
    EXPECT_EQ(ZELGetComputerName(buffer, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(buffer, "untouched");
}

// ---- session ---------------------------------------------------------------------

TEST_F(HostTest, SessionAnswersKeepTheirFallbacksInOrder)
{
    struct Case {
        const char *name;
        FakeHost setup;
        DWORD id;
        const char *station, *client; // what the exports return
        bool computer_asked;          // the client name fell back
    };
    // Each setup starts from the defaults: session 1, station Console, an empty client name and
    // computer HOST01.
    FakeHost services, unknown, console, remote, failed, no_buffer, short_count, no_computer;
    services.session = 0;
    services.station = "Services";
    unknown.session_known = false;
    remote.session = 2;
    remote.station = "RDP-Tcp#3";
    remote.client = "LAPTOP7";
    failed.session = 3;
    // A null text makes the fake's query fail, which differs from an empty one that succeeds.
    failed.station = failed.client = nullptr;
    no_buffer.session = 4;
    no_buffer.no_buffer = true;
    // Copies remote as it stands, so remote must be filled in first.
    short_count = remote;
    // A count of 1 would cover only the first character; the full text is still expected, so the
    // copy must not be cut to the count.
    short_count.short_count = 1;
    no_computer.computer_error = ERROR_ACCESS_DENIED;
    // The computer name replaces the client name in session 0, without a session number, or when
    // the query gives an empty text. A query that fails or yields no buffer returns null instead.
    const Case cases[] = {
        {"services session", services, 0, "(null)", "HOST01", true},
        {"no session number", unknown, 0, "(null)", "HOST01", true},
        {"console, empty client name", console, 1, "Console", "HOST01", true},
        {"remote session", remote, 2, "RDP-Tcp#3", "LAPTOP7", false},
        {"failed queries: no fallback", failed, 3, "(null)", "(null)", false},
        {"queries without a text", no_buffer, 4, "(null)", "(null)", false},
        {"byte count shorter than the text", short_count, 2, "RDP-Tcp#3", "LAPTOP7", false},
        {"console, no computer name", no_computer, 1, "Console", "(null)", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host = c.setup;
        EXPECT_EQ(ZELGetSessionID(), c.id);
        EXPECT_EQ(take(ZELGetSessionName()), c.station);
        EXPECT_EQ(take(ZELTSGetClientName()), c.client);

        // Each of the three exports looks up the session once, presetting the variable to
        // 0xFFFFFFFF; an unknown session is nevertheless reported as 0.
        EXPECT_EQ(host.session_presets, std::vector<DWORD>(3, 0xFFFFFFFF));
        // Session 0 and an unknown session must cause no query at all.
        const bool interactive = host.session_known && host.session != 0;
        std::vector<std::pair<DWORD, WTS_INFO_CLASS>> queries;
        if (interactive)
            queries = {{host.session, WTSWinStationName}, {host.session, WTSClientName}};
        EXPECT_EQ(host.queries, queries);
        // The fallback asks with room for 16, not the 1024 of ZELGetComputerName.
        EXPECT_EQ(host.computer_sizes, c.computer_asked ? std::vector<DWORD>{16} : std::vector<DWORD>{});
        expect_everything_released();
    }
}

TEST_F(HostTest, TerminalServicesAskForTheTerminalSuiteAlone)
{
    // Static, because a lambda that becomes a plain function pointer cannot capture locals.
    static OSVERSIONINFOEXA asked;
    static DWORD type_mask;
    static DWORDLONG condition;
    static BOOL answer;
    Swap verify{platform.VerifyVersionInfoA, +[](LPOSVERSIONINFOEXA information, DWORD mask, DWORDLONG conditions) {
        asked = *information;
        type_mask = mask;
        condition = conditions;
        return answer;
    }};
    for (BOOL platform_answer : {TRUE, FALSE}) {
        answer = platform_answer;
        EXPECT_EQ(ZELIsTSInstalled() != 0, platform_answer == TRUE);
        OSVERSIONINFOEXA expected = {};
        // The size of OSVERSIONINFOEXA: five DWORDs (20), 128 characters and 8 bytes of small
        // fields.
        expected.dwOSVersionInfoSize = 156;
        expected.wSuiteMask = VER_SUITE_TERMINAL;
        // Compares every byte, so all fields other than the size and the suite mask must be zero.
        EXPECT_EQ(memcmp(&asked, &expected, sizeof expected), 0);
        EXPECT_EQ(type_mask, DWORD(VER_SUITENAME));
        EXPECT_EQ(condition, VerSetConditionMask(0, VER_SUITENAME, VER_AND));
    }
}

// ---- the real platform -----------------------------------------------------------

TEST(RealHost, AnswersAgreeWithThePlatform)
{
    char expected[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = sizeof expected;
    ASSERT_TRUE(GetComputerNameA(expected, &length));

    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof name;
    EXPECT_EQ(ZELGetComputerName(name, &size), 1);
    EXPECT_STREQ(name, expected);
    EXPECT_EQ(size, length);
    // One short: the name fits but its terminator does not.
    size = length; // no room for the terminator
    EXPECT_EQ(ZELGetComputerName(name, &size), 0);
    EXPECT_EQ(size, length);

    DWORD session = 0xFFFFFFFF;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    EXPECT_EQ(ZELGetSessionID(), session);

    // Wine's session queries fail, so neither text is known (and the client
    // name does not fall back); where a query answers, the copy is the text.
    for (const auto &[information, export_call] :
         {std::pair{WTSWinStationName, &ZELGetSessionName}, std::pair{WTSClientName, &ZELTSGetClientName}}) {
        SCOPED_TRACE(information);
        LPSTR text = nullptr;
        DWORD bytes = 0;
        // A query that succeeds without a text counts as unanswered, since the export returns null
        // for it too.
        const bool answered =
            WTSQuerySessionInformationA(WTS_CURRENT_SERVER_HANDLE, session, information, &text, &bytes) &&
            text != nullptr;
        char *copy = export_call();
        // An empty client name is left unchecked, because the export then returns the computer
        // name.
        if (!answered) {
            EXPECT_EQ(copy, nullptr);
        } else if (information == WTSWinStationName || text[0] != 0) {
            EXPECT_STREQ(copy, text);
        }
        ZELFreeMemory(copy);
        // The platform's buffer goes back through WTSFreeMemory and the export's copy through
        // ZELFreeMemory; the two must not be exchanged.
        if (text != nullptr)
            WTSFreeMemory(text);
    }
}

TEST(RealHost, WineReportsNoTerminalServicesSuite)
{
    ZEL_SKIP_UNLESS_WINE("VerifyVersionInfoA denies the terminal-services suite");
    EXPECT_EQ(ZELIsTSInstalled(), 0);
}

} // namespace
