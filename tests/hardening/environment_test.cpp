// The environment cache, the initialisation and the path queries under
// concurrency, bad input and faults: 32 threads racing a fresh process's
// first calls, seeded random identifiers, names and buffers that end at a
// no-access page, and every registry call of a value's read failing in turn.
// Like environment_test, every test needs a process of its own.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lifecycle/lifecycle.h"
#include "support/allocator_log.h"
#include "support/environment_fixture.h"
#include "support/fault_plan.h"
#include "support/fault_seam.h"
#include "support/guard_page.h"
#include "support/random_cases.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::FaultPlan;
using zel::test::GuardedPage;
using zel::test::module_lock_is_free;
using zel::test::Swap;

std::wstring widen(const std::string &text) { return std::wstring(text.begin(), text.end()); }

// Every value of a sample installation.
struct Value {
    const char *name, *text;
};
const Value kValues[] = {
    {"IVORNPATH", "C:\\Inst"},   {"IVORNPATH32", "C:\\Inst"}, {"IVORNCNF", "C:\\Cnf"},
    {"VORNHMI", "C:\\Hmi"},      {"IVORNDATA", "C:\\Data"},   {"IVORNLOG", "C:\\Log"},
    {"SLPCERT", "C:\\Cert"},     {"IVORNTEMP", "C:\\Tmp"},    {"KVSWEBPATH", "C:\\Web"},
};
// What the narrow name gives: KVSWEBPATH is IVORNPATH followed by WEB.
std::string narrow_value(const Value &v) { return strcmp(v.name, "KVSWEBPATH") == 0 ? "C:\\InstWEB" : v.text; }

class HardEnvironment : public zel::test::EnvironmentFixture {
protected:
    void set_all()
    {
        for (const Value &v : kValues)
            set(v.name, v.text);
    }
};

// ---- 32 threads race the first calls of a process ---------------------------------------

// The registry reads of each value name, narrow and wide.
std::atomic<int> narrow_reads[std::size(kValues)], wide_reads[std::size(kValues)];

template <class Char> void count_read(const Char *name, std::atomic<int> (&reads)[std::size(kValues)])
{
    for (size_t i = 0; name != nullptr && i < std::size(kValues); ++i) {
        const char *wanted = kValues[i].name;
        size_t j = 0;
        while (wanted[j] != 0 && Char(wanted[j]) == name[j])
            ++j;
        if (wanted[j] == 0 && name[j] == 0)
            ++reads[i];
    }
}

// The first calls the threads make, one kind per thread in turn.
std::vector<std::function<void()>> first_calls()
{
    std::vector<std::function<void()>> calls = {
        [] { ZELInit(); },
        [] {
            char path[260] = "";
            ZELQueryPath(4097, path, "f", ".log");
        },
        [] {
            wchar_t path[260] = L"";
            ZELQueryPathW(14, path, nullptr, nullptr);
        },
        [] {
            char path[260] = "";
            ZELQueryPathEx(16, path, 0, nullptr, ".x");
        },
    };
    for (const Value &v : kValues) {
        calls.push_back([name = v.name] { ZELGetenv(name); });
        calls.push_back([name = widen(v.name)] { ZELGetenvW(name.c_str()); });
    }
    return calls;
}

// Every thread sees every answer complete, each value is read from the
// registry once per cache (a size query and a read), and ModuleLock is free.
// What went wrong is told on standard error, which the parent's failure shows.
bool race_first_calls()
{
    Swap<decltype(platform.RegQueryValueExA)> narrow{
        platform.RegQueryValueExA, [](HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                      LPDWORD bytes) -> LONG {
            count_read(name, narrow_reads);
            return RegQueryValueExA(key, name, reserved, type, data, bytes);
        }};
    Swap<decltype(platform.RegQueryValueExW)> wide{
        platform.RegQueryValueExW, [](HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                      LPDWORD bytes) -> LONG {
            count_read(name, wide_reads);
            return RegQueryValueExW(key, name, reserved, type, data, bytes);
        }};
    constexpr int kThreads = 32;
    const auto calls = first_calls();
    const std::string directory = zel::test::own_directory();
    std::atomic<int> waiting{kThreads}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (--waiting; waiting > 0;)
                YieldProcessor();
            calls[t % calls.size()]();
            ZELInit(); // the identity is there only once the initialisation has run
            std::string seen;
            const char *name = ZELGetModuleName(), *path = ZELGetModulePath();
            if (name == nullptr || strcmp(name, "hardening_environment_test") != 0 || path == nullptr ||
                path != directory)
                seen += " identity";
            for (const Value &v : kValues) {
                const char *narrow_text = ZELGetenv(v.name);
                const wchar_t *wide_text = ZELGetenvW(widen(v.name).c_str());
                if (narrow_text == nullptr || narrow_text != narrow_value(v) || wide_text == nullptr ||
                    wide_text != widen(v.text))
                    seen += std::string(" ") + v.name;
            }
            char narrow_path[260] = "";
            wchar_t wide_path[260] = L"";
            const char *expected_path = "C:\\Inst\\MES\\CONF\\a.b";
            const wchar_t *expected_wide = L"C:\\Inst\\BIN\\*.x";
            if (ZELQueryPath(53251, narrow_path, "a", ".b") != strlen(expected_path) ||
                strcmp(narrow_path, expected_path) != 0)
                seen += std::string(" query ") + narrow_path;
            if (ZELQueryPathW(4101, wide_path, nullptr, L".x") != wcslen(expected_wide) ||
                wcscmp(wide_path, expected_wide) != 0)
                seen += " wide query";
            if (!seen.empty()) {
                fprintf(stderr, "thread %d, first call %d, saw wrong:%s\n", t, int(t % calls.size()), seen.c_str());
                ++wrong;
            }
        });
    for (std::thread &thread : threads)
        thread.join();

    bool once = true;
    for (size_t i = 0; i < std::size(kValues); ++i) {
        // IVORNPATH feeds several slots; every other name has a slot of its own.
        const char *name = kValues[i].name;
        if (strncmp(name, "IVORNPATH", 9) == 0)
            continue;
        const int expected_narrow = strcmp(name, "KVSWEBPATH") == 0 ? 0 : 2;
        if (narrow_reads[i] != expected_narrow || wide_reads[i] != 2) {
            fprintf(stderr, "%s was read with %d narrow and %d wide queries\n", name, narrow_reads[i].load(),
                    wide_reads[i].load());
            once = false;
        }
    }
    const bool lock_free = module_lock_is_free();
    if (!lock_free)
        fprintf(stderr, "ModuleLock is held\n");
    return wrong == 0 && once && lock_free;
}

TEST_F(HardEnvironment, ThirtyTwoThreadsRaceTheFirstCallsOfFreshProcesses)
{
    set_all();
    // Each round is a fresh process that runs this set-up again and removes
    // its scratch keys before it exits.
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round)
        EXPECT_EXIT(
            {
                const bool passed = race_first_calls();
                ScratchRegistry::TearDown();
                exit(passed ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << "round " << round;
    RecordProperty("processes", kRounds);
}

// ---- seeded random identifiers, names and buffers -----------------------------------------

// The accepted set of ZELQueryPathEx, from the published list.
#define ACCEPTED_EX(id) id,
#define ACCEPTED_NOEX(id)
#define ACCEPTED(name, id, ex, root, subfolder, serving, text) ACCEPTED_##ex(unsigned(ZEL_PATH_##name))
const std::set<unsigned> kAcceptedByEx = {ZEL_PATH_LIST(ACCEPTED)};
#undef ACCEPTED

// What a query with a file name and an extension must give, from what the
// same identifier gives without them: the base path, or nothing.
template <class Char>
std::basic_string<Char> composed(const std::basic_string<Char> &base, const Char *file, const Char *extension)
{
    std::basic_string<Char> path = base;
    if (file != nullptr && std::basic_string<Char>(file).find(Char('.')) != std::basic_string<Char>::npos)
        extension = nullptr;
    if (file != nullptr)
        path += Char('\\') + std::basic_string<Char>(file);
    else if (extension != nullptr)
        path += std::basic_string<Char>{Char('\\'), Char('*')};
    if (extension != nullptr)
        path += extension;
    return path.size() <= 259 ? path : std::basic_string<Char>();
}

template <class Char> struct Query;
template <> struct Query<char> {
    static UINT64 run(ZELPathId id, char *buffer, const char *file, const char *extension)
    {
        return ZELQueryPath(id, buffer, file, extension);
    }
};
template <> struct Query<wchar_t> {
    static UINT64 run(ZELPathId id, wchar_t *buffer, const wchar_t *file, const wchar_t *extension)
    {
        return ZELQueryPathW(id, buffer, file, extension);
    }
};

// Identifiers of the table and any others, file names and extensions that
// are null, empty or of random length around what fits, all read from the
// end of no-access pages, into a 260-character buffer that ends at one.
template <class Char> void check_random_queries(zel::test::RandomCases &random, size_t cases)
{
    using String = std::basic_string<Char>;
    GuardedPage buffer_page, file_page, extension_page;
    ASSERT_TRUE(buffer_page.ready() && file_page.ready() && extension_page.ready());
#define LISTED(name, id, ex, root, subfolder, serving, text) unsigned(ZEL_PATH_##name),
    const unsigned table[] = {ZEL_PATH_LIST(LISTED)};
#undef LISTED
    const char alphabet[] = "abcXYZ019_-. ";
    const auto text = [&](size_t length) {
        String out;
        for (size_t i = 0; i < length; ++i)
            out += Char(alphabet[random.below(sizeof alphabet - 1)]);
        return out;
    };
    for (size_t i = 0; i < cases; ++i) {
        const ZELPathId id = ZELPathId(random.chance(2) ? table[random.below(std::size(table))] : random.below(65536));
        const String file = text(random.length_near(random.chance(2) ? 240 : 8));
        const String extension = text(random.length_near(random.chance(2) ? 20 : 250));
        const Char *file_arg = random.chance(4) ? nullptr : file_page.place_at_end(file.c_str(), file.size() + 1);
        const Char *extension_arg =
            random.chance(3) ? nullptr : extension_page.place_at_end(extension.c_str(), extension.size() + 1);

        // What the identifier gives on its own: a path, or an untouched buffer.
        Char base_buffer[260] = {Char('?'), 0};
        Query<Char>::run(id, base_buffer, nullptr, nullptr);
        const bool resolved = String(base_buffer) != String(1, Char('?'));

        const String prior = text(random.below(20));
        Char *buffer = buffer_page.place_at_end(String(260, Char('#')).c_str(), 260);
        std::copy(prior.c_str(), prior.c_str() + prior.size() + 1, buffer);
        const UINT64 length = Query<Char>::run(id, buffer, file_arg, extension_arg);
        const String expected = resolved ? composed<Char>(base_buffer, file_arg, extension_arg) : prior;
        ASSERT_EQ(String(buffer), expected) << random.at(i) << id;
        ASSERT_EQ(length, expected.size()) << random.at(i) << id;

        if constexpr (sizeof(Char) == 1) {
            std::copy(prior.c_str(), prior.c_str() + prior.size() + 1, buffer);
            const bool accepted = kAcceptedByEx.count(id) != 0;
            const UINT64 extended = ZELQueryPathEx(id, buffer, random.below(1000), file_arg, extension_arg);
            ASSERT_EQ(String(buffer), accepted ? expected : String()) << random.at(i) << id;
            ASSERT_EQ(extended, accepted ? expected.size() : 0) << random.at(i) << id;
        }
    }
}

TEST_F(HardEnvironment, RandomQueriesComposeWithinTheirBufferOrLeaveItAsDocumented)
{
    set_all();
    constexpr size_t kCases = 3000;
    zel::test::RandomCases random;
    check_random_queries<char>(random, kCases);
    check_random_queries<wchar_t>(random, kCases);
    RecordProperty("cases", int(2 * kCases));
}

// Names of random case, cut short or run on, read from a page's end: only
// the nine names, in any case, give their slot.
TEST_F(HardEnvironment, RandomNamesGiveTheirSlotOrNull)
{
    set_all();
    ZELInit();
    constexpr size_t kCases = 4000;
    zel::test::RandomCases random;
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    for (size_t i = 0; i < kCases; ++i) {
        const Value &v = kValues[random.below(std::size(kValues))];
        std::string name = v.name;
        for (char &c : name)
            if (random.chance(2))
                c = char(tolower(c));
        if (random.chance(2)) {
            if (random.chance(2))
                name.resize(random.below(name.size()));
            else
                name += std::string(1 + random.below(300), "xYz0_2"[random.below(6)]);
        }
        // Cut short or run on, it may still be another of the names.
        const Value *known = nullptr;
        for (const Value &candidate : kValues)
            if (_stricmp(candidate.name, name.c_str()) == 0)
                known = &candidate;
        const char *narrow = ZELGetenv(page.place_at_end(name.c_str(), name.size() + 1));
        const std::wstring wide_name = widen(name);
        const wchar_t *wide = ZELGetenvW(page.place_at_end(wide_name.c_str(), wide_name.size() + 1));
        ASSERT_EQ(narrow, known != nullptr ? ZELGetenv(known->name) : nullptr) << random.at(i) << name;
        ASSERT_EQ(wide, known != nullptr ? ZELGetenvW(widen(known->name).c_str()) : nullptr) << random.at(i) << name;
    }
    RecordProperty("cases", int(kCases));
}

// ---- faults ---------------------------------------------------------------------------------

// A value whose read fails gives null, holds no lock and no block, and is
// read again at the next request, which finds it.
TEST_F(HardEnvironment, AValueWhoseReadFailsIsAskedForAgain)
{
    set_all();
    FaultPlan faults;
    zel::test::AllocatorLog heap;
    faults.count_allocations(heap);
    zel::test::FailingRegistry registry;
    for (const Value &v : kValues) {
        SCOPED_TRACE(v.name);
        // The last run, with nothing failing, fills the slot.  The narrow
        // KVSWEBPATH is WEB alone when IVORNPATH cannot be read, and final.
        if (strcmp(v.name, "KVSWEBPATH") != 0)
            faults.each_call_in_turn([&] {
            heap.clear();
            const char *narrow = ZELGetenv(v.name);
            SCOPED_TRACE(faults.failed());
            if (faults.failed().empty())
                EXPECT_EQ(narrow != nullptr ? narrow : "(null)", narrow_value(v));
            else
                EXPECT_EQ(narrow, nullptr);
            EXPECT_TRUE(module_lock_is_free());
            EXPECT_TRUE(heap.live().empty());
        });
        faults.each_call_in_turn([&] {
            heap.clear();
            const wchar_t *wide = ZELGetenvW(widen(v.name).c_str());
            SCOPED_TRACE(faults.failed());
            if (faults.failed().empty())
                EXPECT_EQ(wide != nullptr ? std::wstring(wide) : L"(null)", widen(v.text));
            else
                EXPECT_EQ(wide, nullptr);
            EXPECT_TRUE(module_lock_is_free());
            EXPECT_TRUE(heap.live().empty());
        });
    }
    RecordProperty("faults", int(faults.injected));
}

} // namespace
