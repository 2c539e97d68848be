// Host and session queries under bad input and faults: computer names of
// random length copied into buffers of random capacity that end at a
// no-access page, and every platform call and allocation of every query
// failing once in turn on a faked host.
#include <windows.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocator_log.h"
#include "support/fake_host.h"
#include "support/fault_plan.h"
#include "support/fault_seam.h"
#include "support/guard_page.h"
#include "support/random_cases.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::PlatformCalls;
using zel::test::FailingEntry;
using zel::test::FaultPlan;
using zel::test::host;
using zel::test::Swap;

class HardHost : public testing::Test {
protected:
    void SetUp() override { host = {}; }

    zel::test::AllocatorLog heap_;
    zel::test::FakeHostCalls fake_host_;
};

// The name goes in only with its terminator, never past the capacity, and
// the size tells its length either way.
TEST_F(HardHost, RandomNamesAndCapacitiesStayInsideTheBuffer)
{
    constexpr size_t kCases = 4000;
    zel::test::RandomCases random;
    zel::test::GuardedPage page;
    ASSERT_TRUE(page.ready());
    std::string name;
    for (size_t i = 0; i < kCases; ++i) {
        name = std::string(random.below(40), 'N');
        host = {};
        host.computer = name.c_str();
        const DWORD capacity = DWORD(random.length_near(name.size() + 1));
        const std::string marks(capacity, '#');
        char *buffer = page.place_at_end(marks.c_str(), capacity);
        DWORD size = capacity;
        const int result = ZELGetComputerName(buffer, &size);
        const bool fits = capacity >= name.size() + 1;
        ASSERT_EQ(result, fits ? 1 : 0) << zel::test::RandomCases::at(i) << name.size() << " into " << capacity;
        ASSERT_EQ(size, name.size()) << zel::test::RandomCases::at(i);
        ASSERT_EQ(std::string(buffer, capacity), fits ? name + '\0' + marks.substr(name.size() + 1) : marks)
            << zel::test::RandomCases::at(i);
    }
    EXPECT_TRUE(heap_.live().empty());
    RecordProperty("cases", int(kCases));
}

zel::test::FaultPlan &plan() { return FaultPlan::current(); }

// Each query on three hosts, with every call and allocation failing in
// turn: the answer is the one without faults or the query's neutral one
// (no session number falls back to the computer name for the client), and
// neither the platform's buffers nor the library's blocks are left.
TEST_F(HardHost, EveryFailingCallGivesTheNeutralAnswerAndReleasesEverything)
{
    FaultPlan faults;
    faults.count_allocations(heap_);
    FailingEntry<&PlatformCalls::ProcessIdToSessionId> session{FALSE};
    FailingEntry<&PlatformCalls::WTSQuerySessionInformationA> query{FALSE};
    FailingEntry<&PlatformCalls::GetComputerNameA> computer{FALSE, ERROR_NOT_ENOUGH_MEMORY};
    Swap<decltype(platform.VerifyVersionInfoA)> verify{
        platform.VerifyVersionInfoA,
        [](LPOSVERSIONINFOEXA, DWORD, DWORDLONG) -> BOOL { return !plan().fail(&PlatformCalls::VerifyVersionInfoA); }};

    const auto text = [](char *copy) {
        std::string result = copy != nullptr ? copy : "(null)";
        ZELFreeMemory(copy);
        return result;
    };
    struct Query {
        const char *name;
        std::function<std::string()> ask;
        const char *neutral;
    };
    const Query queries[] = {
        {"session id", [] { return std::to_string(ZELGetSessionID()); }, "0"},
        {"session name", [&] { return text(ZELGetSessionName()); }, "(null)"},
        {"client name", [&] { return text(ZELTSGetClientName()); }, "(null)"},
        {"computer name",
         [] {
             char buffer[16] = "";
             DWORD size = sizeof buffer;
             return ZELGetComputerName(buffer, &size) == 1 ? std::string(buffer) : "(null)";
         },
         "(null)"},
        {"terminal services", [] { return std::to_string(ZELIsTSInstalled()); }, "0"},
    };
    zel::test::FakeHost remote, console, services;
    remote.session = 2;
    remote.station = "RDP-Tcp#3";
    remote.client = "LAPTOP7";
    services.session = 0;
    for (const auto &[setting, setup] : {std::pair{"remote", remote}, std::pair{"console", console}, std::pair{"services", services}})
        for (const Query &q : queries) {
            SCOPED_TRACE(std::string(setting) + ": " + q.name);
            host = setup;
            faults.arm(0);
            const std::string clean = q.ask();
            faults.each_call_in_turn([&] {
                host = setup;
                heap_.clear();
                const std::string answer = q.ask();
                SCOPED_TRACE(faults.failed());
                const bool computer_fallback =
                    strcmp(q.name, "client name") == 0 && faults.failed(&PlatformCalls::ProcessIdToSessionId);
                if (faults.failed().empty())
                    EXPECT_EQ(answer, clean);
                else if (computer_fallback)
                    EXPECT_EQ(answer, "HOST01") << "no session number: this computer's name";
                else
                    EXPECT_EQ(answer, q.neutral);
                EXPECT_TRUE(host.platform_live.empty()) << "a buffer of the session query was not freed";
                EXPECT_TRUE(heap_.live().empty()) << "a block of the library's allocator was not released";
            });
        }
    RecordProperty("faults", int(faults.injected));
}

} // namespace
