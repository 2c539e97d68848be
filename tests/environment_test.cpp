// The environment value cache, the one-time initialisation and the path
// queries.  Their state lives for the whole process, so every test needs a
// process of its own (ctest runs each test that way); the racing first calls
// also repeat in fresh child processes.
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

#include "environment/environment.h"
#include "lifecycle/lifecycle.h"
#include "support/guard_page.h"
#include "support/environment_fixture.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::kProduct;
using zel::test::Swap;

using zel::test::kEnvironment;
using zel::test::module_lock_is_free;
using zel::test::own_directory;
using Environment = zel::test::EnvironmentFixture;

std::wstring widen(const std::string &text) { return std::wstring(text.begin(), text.end()); }

// Counts the registry's value reads of one name.
struct ValueReads {
    static inline std::atomic<int> narrow{0}, wide{0};
    static inline const char *name = "";
    Swap<decltype(platform.RegQueryValueExA)> a{
        platform.RegQueryValueExA, [](HKEY key, LPCSTR value, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                      LPDWORD bytes) -> LONG {
            if (value != nullptr && _stricmp(value, name) == 0)
                ++narrow;
            return RegQueryValueExA(key, value, reserved, type, data, bytes);
        }};
    Swap<decltype(platform.RegQueryValueExW)> w{
        platform.RegQueryValueExW, [](HKEY key, LPCWSTR value, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                      LPDWORD bytes) -> LONG {
            if (value != nullptr && _wcsicmp(value, widen(name).c_str()) == 0)
                ++wide;
            return RegQueryValueExW(key, value, reserved, type, data, bytes);
        }};
    explicit ValueReads(const char *counted)
    {
        name = counted;
        narrow = wide = 0;
    }
};

// Counts every key the library opens.
struct KeyOpens {
    static inline std::atomic<int> count{0};
    Swap<decltype(platform.RegOpenKeyExA)> open{
        platform.RegOpenKeyExA, [](HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key) -> LONG {
            ++count;
            return RegOpenKeyExA(root, path, options, access, key);
        }};
    KeyOpens() { count = 0; }
};

// ---- the cache -----------------------------------------------------------------

TEST_F(Environment, NamesCompareWithoutCaseAndShareOneSlot)
{
    set("IVORNLOG", "C:\\Log");
    const char *value = ZELGetenv("IVORNLOG");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "C:\\Log");
    EXPECT_EQ(ZELGetenv("ivornlog"), value);
    EXPECT_EQ(ZELGetenv("IvOrNlOg"), value);
    const wchar_t *wide = ZELGetenvW(L"ivornLOG");
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide, L"C:\\Log");
    EXPECT_EQ(ZELGetenvW(L"IVORNLOG"), wide);
}

TEST_F(Environment, OtherNamesGiveNullWithoutReadingTheRegistry)
{
    set("IVORNLOG", "C:\\Log");
    KeyOpens opens;
    for (const char *name : {"PATH", "", "IVORNLO", "IVORNLOGS", "IVORNPATH3", "IVORNPATH321", " IVORNLOG"}) {
        EXPECT_EQ(ZELGetenv(name), nullptr) << name;
        EXPECT_EQ(ZELGetenvW(widen(name).c_str()), nullptr) << name;
    }
    EXPECT_EQ(ZELGetenv(nullptr), nullptr);
    EXPECT_EQ(ZELGetenvW(nullptr), nullptr);
    EXPECT_EQ(opens.count, 0);
}

TEST_F(Environment, Path32FallsBackToPathAndLeavesTheLockFree)
{
    set("IVORNPATH", "C:\\Inst");
    EXPECT_STREQ(ZELGetenv("IVORNPATH32"), "C:\\Inst");
    EXPECT_TRUE(module_lock_is_free());
    EXPECT_STREQ(ZELGetenvW(L"IVORNPATH32"), L"C:\\Inst");
    EXPECT_TRUE(module_lock_is_free());
    // A second thread fills another slot right after.
    set("IVORNCNF", "C:\\Cnf");
    std::string other;
    std::thread([&] { other = ZELGetenv("IVORNCNF"); }).join();
    EXPECT_EQ(other, "C:\\Cnf");
}

TEST_F(Environment, Path32AskedFirstDecidesTheSharedSlot)
{
    set("IVORNPATH", "C:\\Inst");
    set("IVORNPATH32", "C:\\Inst32");
    EXPECT_STREQ(ZELGetenv("IVORNPATH32"), "C:\\Inst32");
    EXPECT_STREQ(ZELGetenv("IVORNPATH"), "C:\\Inst32");
    EXPECT_EQ(ZELGetenv("IVORNPATH"), ZELGetenv("IVORNPATH32"));
    EXPECT_STREQ(ZELGetenvW(L"IVORNPATH32"), L"C:\\Inst32");
    EXPECT_STREQ(ZELGetenvW(L"IVORNPATH"), L"C:\\Inst32");
}

TEST_F(Environment, PathAskedFirstDecidesTheSharedSlot)
{
    set("IVORNPATH", "C:\\Inst");
    set("IVORNPATH32", "C:\\Inst32");
    EXPECT_STREQ(ZELGetenv("IVORNPATH"), "C:\\Inst");
    EXPECT_STREQ(ZELGetenv("IVORNPATH32"), "C:\\Inst");
    EXPECT_STREQ(ZELGetenvW(L"IVORNPATH"), L"C:\\Inst");
    EXPECT_STREQ(ZELGetenvW(L"IVORNPATH32"), L"C:\\Inst");
}

TEST_F(Environment, WebPathIsPathAndWebNarrowAndItsOwnValueWide)
{
    set("IVORNPATH", "C:\\Inst\\");
    set("KVSWEBPATH", "D:\\Web");
    EXPECT_STREQ(ZELGetenv("KVSWEBPATH"), "C:\\Inst\\WEB");
    EXPECT_STREQ(ZELGetenvW(L"KVSWEBPATH"), L"D:\\Web");
}

TEST_F(Environment, WebPathWithoutPathIsWebAloneNarrowAndNullWide)
{
    EXPECT_STREQ(ZELGetenv("KVSWEBPATH"), "WEB");
    EXPECT_EQ(ZELGetenvW(L"KVSWEBPATH"), nullptr);
}

TEST_F(Environment, WebPathNeedsRoomForItsSuffix)
{
    set("IVORNPATH", std::string(257, 'p'));
    EXPECT_EQ(ZELGetenv("KVSWEBPATH"), nullptr);
    EXPECT_EQ(strlen(ZELGetenv("IVORNPATH")), 257u);
}

TEST_F(Environment, WebPathFillsTheSlotToTheLastCharacter)
{
    set("IVORNPATH", std::string(256, 'p'));
    EXPECT_EQ(ZELGetenv("KVSWEBPATH"), std::string(256, 'p') + "WEB");
}

TEST_F(Environment, MissingValuesAreAskedForAgainFoundOnesAreFinal)
{
    EXPECT_EQ(ZELGetenv("IVORNCNF"), nullptr);
    EXPECT_EQ(ZELGetenvW(L"IVORNCNF"), nullptr);
    set("IVORNCNF", "C:\\First");
    EXPECT_STREQ(ZELGetenv("IVORNCNF"), "C:\\First");
    EXPECT_STREQ(ZELGetenvW(L"IVORNCNF"), L"C:\\First");

    set("IVORNCNF", "C:\\Second");
    ValueReads reads("IVORNCNF");
    EXPECT_STREQ(ZELGetenv("IVORNCNF"), "C:\\First");
    EXPECT_STREQ(ZELGetenvW(L"IVORNCNF"), L"C:\\First");
    EXPECT_EQ(reads.narrow + reads.wide, 0);
}

TEST_F(Environment, OnlyPlainStringsThatFitAreValues)
{
    put_string(user_, kEnvironment, "IVORNDATA", "%TEMP%\\data", REG_EXPAND_SZ);
    set("IVORNLOG", std::string(260, 'l'));
    EXPECT_EQ(ZELGetenv("IVORNDATA"), nullptr);
    EXPECT_EQ(ZELGetenvW(L"IVORNDATA"), nullptr);
    EXPECT_EQ(ZELGetenv("IVORNLOG"), nullptr);
    ValueReads reads("IVORNDATA");
    EXPECT_EQ(ZELGetenv("IVORNDATA"), nullptr);
    EXPECT_GT(reads.narrow, 0) << "asked for again";
}

TEST_F(Environment, UserKeyHidesTheMachinesValue)
{
    set("IVORNLOG", "C:\\MachineLog", machine_);
    set("IVORNCNF", "C:\\MachineCnf", machine_);
    EXPECT_STREQ(ZELGetenv("IVORNLOG"), "C:\\MachineLog") << "no user key: the machine's value";
    set("IVORNDATA", "C:\\UserData");
    EXPECT_EQ(ZELGetenv("IVORNCNF"), nullptr) << "the user key exists and lacks it";
}

TEST_F(Environment, FilledSlotsTakeNoLockRegistryOrAllocation)
{
    set("IVORNLOG", "C:\\Log");
    ASSERT_NE(ZELGetenv("IVORNLOG"), nullptr);
    ASSERT_NE(ZELGetenvW(L"IVORNLOG"), nullptr);

    KeyOpens opens;
    static int allocations;
    allocations = 0;
    Swap allocate{platform.allocate, +[](size_t) -> void * {
        ++allocations;
        return nullptr;
    }};
    HANDLE locked = CreateEventW(nullptr, TRUE, FALSE, nullptr), done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        EnterCriticalSection(&zel::ModuleLock);
        SetEvent(locked);
        WaitForSingleObject(done, 10000);
        LeaveCriticalSection(&zel::ModuleLock);
    });
    WaitForSingleObject(locked, INFINITE);
    std::atomic<bool> answered{false};
    std::thread reader([&] {
        answered = ZELGetenv("IVORNLOG") != nullptr && ZELGetenvW(L"ivornlog") != nullptr;
        SetEvent(done);
    });
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0) << "a filled slot waited for ModuleLock";
    SetEvent(done);
    holder.join();
    reader.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(opens.count, 0);
    EXPECT_EQ(allocations, 0);
    CloseHandle(locked);
    CloseHandle(done);
}

TEST_F(Environment, ModuleLockIsFreeAfterEveryRequest)
{
    set("IVORNLOG", "C:\\Log");
    for (const char *name : {"IVORNLOG", "IVORNLOG", "IVORNCNF", "IVORNPATH32", "KVSWEBPATH", "PATH"}) {
        ZELGetenv(name);
        EXPECT_TRUE(module_lock_is_free()) << name;
        ZELGetenvW(widen(name).c_str());
        EXPECT_TRUE(module_lock_is_free()) << name;
    }
    ZELInit();
    EXPECT_TRUE(module_lock_is_free());
}

// ---- the one-time initialisation -------------------------------------------

TEST_F(Environment, InitialisationRecordsTheExecutableAndWarmsEveryValue)
{
    set("IVORNPATH", "C:\\Inst");
    set("IVORNPATH32", "C:\\Inst32");
    set("IVORNTEMP", "C:\\Tmp");
    EXPECT_EQ(ZELGetModuleName(), nullptr);
    EXPECT_EQ(ZELGetModulePath(), nullptr);
    ZELInit();
    EXPECT_STREQ(ZELGetModuleName(), "environment_test");
    EXPECT_EQ(ZELGetModulePath(), own_directory());

    // IVORNPATH was asked for first; the root slot keeps IVORNPATH32.
    EXPECT_STREQ(ZELGetenv("IVORNPATH32"), "C:\\Inst");
    EXPECT_STREQ(zel::cached_value<char>(zel::EnvSlot::RootPath32), "C:\\Inst32");
    EXPECT_STREQ(zel::cached_value<wchar_t>(zel::EnvSlot::RootPath), L"C:\\Inst");

    KeyOpens opens;
    EXPECT_STREQ(ZELGetenv("IVORNTEMP"), "C:\\Tmp");
    EXPECT_EQ(ZELGetenvW(L"KVSWEBPATH"), nullptr) << "missing: asked for again";
    const int after_missing = opens.count;
    ZELInit();
    EXPECT_EQ(opens.count, after_missing) << "a second initialisation reads nothing";
}

TEST_F(Environment, InitialisationWithoutAnEnvironmentKeyStillFinishes)
{
    ZELInit();
    EXPECT_NE(ZELGetModuleName(), nullptr);
    for (size_t slot = 0; slot < size_t(zel::EnvSlot::Count); ++slot) {
        const bool web = zel::EnvSlot(slot) == zel::EnvSlot::WebPath;
        EXPECT_EQ(zel::cached_value<char>(zel::EnvSlot(slot)) != nullptr, web) << slot; // narrow WEB
        EXPECT_EQ(zel::cached_value<wchar_t>(zel::EnvSlot(slot)), nullptr) << slot;
    }
    KeyOpens opens;
    EXPECT_EQ(ZELGetenv("IVORNLOG"), nullptr);
    EXPECT_GT(opens.count, 0);
}

TEST_F(Environment, ExecutableIdentityFromItsPath)
{
    static const char *path;
    path = "C:\\Suite\\bin\\tool.main.exe";
    Swap module{platform.GetModuleFileNameA, +[](HMODULE, LPSTR out, DWORD room) -> DWORD {
        strcpy_s(out, room, path);
        return DWORD(strlen(path));
    }};
    ZELInit();
    EXPECT_STREQ(ZELGetModuleName(), "tool.main");
    EXPECT_STREQ(ZELGetModulePath(), "C:\\Suite\\bin\\");
}

TEST_F(Environment, ExecutableWithoutAPathIsUnknown)
{
    Swap module{platform.GetModuleFileNameA, +[](HMODULE, LPSTR, DWORD) -> DWORD { return 0; }};
    ZELInit();
    EXPECT_STREQ(ZELGetModuleName(), "Unknown");
    EXPECT_STREQ(ZELGetModulePath(), "");
}

// Many threads make the process's first calls at once; every one of them
// sees complete results and each value is read once.  What went wrong is
// told on standard error, which the parent's failure message shows.
bool race_first_calls(const std::function<void()> &first_call)
{
    ValueReads reads("IVORNLOG");
    constexpr int kThreads = 16;
    std::atomic<int> waiting{kThreads}, wrong{0};
    std::vector<std::thread> threads;
    const std::string directory = own_directory();
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (--waiting; waiting > 0;)
                YieldProcessor();
            first_call();
            ZELInit();
            char path[260] = "";
            const char *name = ZELGetModuleName(), *log = ZELGetenv("IVORNLOG");
            const UINT64 length = ZELQueryPath(4097, path, "f", ".log");
            if (name == nullptr || strcmp(name, "environment_test") != 0 || ZELGetModulePath() != directory ||
                log == nullptr || strcmp(log, "C:\\Log") != 0 || length != 12 || strcmp(path, "C:\\Log\\f.log") != 0) {
                fprintf(stderr, "a thread saw name %s, path %s, IVORNLOG %s, query %s (%llu)\n", name ? name : "null",
                        ZELGetModulePath() ? ZELGetModulePath() : "null", log ? log : "null", path, length);
                ++wrong;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    // A filled slot costs one size query and one read.
    if (reads.narrow != 2)
        fprintf(stderr, "IVORNLOG was read with %d queries\n", reads.narrow.load());
    const bool lock_free = module_lock_is_free();
    if (!lock_free)
        fprintf(stderr, "ModuleLock is held\n");
    return wrong == 0 && reads.narrow == 2 && lock_free;
}

TEST_F(Environment, RacingFirstCallsSeeCompleteResults)
{
    set("IVORNLOG", "C:\\Log");
    const std::vector<std::pair<const char *, std::function<void()>>> first_calls = {
        {"ZELInit", [] { ZELInit(); }},
        {"ZELGetenv", [] { ZELGetenv("IVORNLOG"); }},
        {"ZELQueryPath", [] {
             char path[260] = "";
             ZELQueryPath(4097, path, nullptr, nullptr);
         }},
    };
    // Each child runs the test's set-up again; it removes its scratch keys
    // before it exits.
    const auto race_and_exit = [this](const std::function<void()> &call) {
        const bool passed = race_first_calls(call);
        ScratchRegistry::TearDown();
        exit(passed ? 0 : 1);
    };
    for (int round = 0; round < 3; ++round)
        for (const auto &[name, call] : first_calls)
            EXPECT_EXIT(race_and_exit(call), testing::ExitedWithCode(0), "") << name;
}

// ---- path queries ------------------------------------------------------------

class Paths : public Environment {
protected:
    void SetUp() override
    {
        Environment::SetUp();
        set("IVORNPATH", "C:\\Inst");
        set("IVORNPATH32", "C:\\Inst32");
        set("IVORNCNF", "C:\\Cnf");
        set("VORNHMI", "C:\\Hmi");
        set("IVORNDATA", "C:\\Data");
        set("IVORNLOG", "C:\\Log");
        set("SLPCERT", "C:\\Cert\\");
        set("IVORNTEMP", "C:\\Tmp");
        set("KVSWEBPATH", "C:\\Web");
    }
};

// What each identifier resolves to with the roots above and no file name:
// narrow, wide ("" when not served) and whether ZELQueryPathEx accepts it.
struct IdCase {
    unsigned id;
    const char *narrow;
    const char *wide;
    bool ex;
};
const IdCase kIds[] = {
    {14, "C:\\Inst\\BIN", "C:\\Inst\\BIN", true},
    {16, "C:\\Cnf", "C:\\Cnf", true},
    {25, "C:\\Inst\\DATA", "C:\\Inst\\DATA", true},
    {32, "C:\\Cnf", "C:\\Cnf", false},
    {33, "C:\\Cnf", "C:\\Cnf", true},
    {48, "C:\\Cnf", "C:\\Cnf", true},
    {67, "C:\\Inst\\DATA", "C:\\Inst\\DATA", false},
    {68, "C:\\Inst\\DATA", "C:\\Inst\\DATA", false},
    {80, "C:\\Inst\\DATA", "C:\\Inst\\DATA", true},
    {112, "C:\\Inst\\DATA", "C:\\Inst\\DATA", true},
    {145, "C:\\Tmp", "C:\\Tmp", true},
    {192, "C:\\Inst\\BIN", "C:\\Inst\\BIN", true},
    {193, "C:\\Inst\\SETUP", "C:\\Inst\\SETUP", false},
    {194, "C:\\Hmi", "C:\\Hmi", false},
    {4097, "C:\\Log", "C:\\Log", false},
    {4098, "C:\\Cnf", "C:\\Cnf", false},
    {4099, "C:\\Log", "C:\\Log", false},
    {4100, "C:\\Inst\\BIN", "C:\\Inst\\BIN", false},
    {4101, "C:\\Inst32\\BIN", "C:\\Inst32\\BIN", false},
    {4102, "C:\\Inst\\BIN", "C:\\Inst\\BIN", false},
    {4103, "C:\\InstWEB", "C:\\Web", false},
    {40960, "C:\\Inst\\BIN", "C:\\Inst\\BIN", true},
    {45056, "C:\\Inst\\DOCUMENTATION", "C:\\Inst\\DOCUMENTATION", true},
    {53248, "C:\\Inst\\MES", "C:\\Inst\\MES", true},
    {53249, "C:\\Inst\\MES\\BIN", "C:\\Inst\\MES\\BIN", true},
    {53250, "C:\\Inst\\MES\\DATA", "C:\\Inst\\MES\\DATA", true},
    {53251, "C:\\Inst\\MES\\CONF", "C:\\Inst\\MES\\CONF", true},
    {53252, "C:\\Cert\\", "C:\\Cert\\", true},
    {53253, "C:\\Data", "", false},
    {61441, "", "", true},
    {61971, "", "", true},
    {62208, "C:\\Inst", "C:\\Inst", true},
    {62209, "", "", true},
    {62210, "", "", true},
    {62211, "", "", true},
    {62212, "C:\\Cnf\\ELG", "", false},
    {62213, "C:\\Cnf\\ELG\\ARCHIVE", "", false},
    {62214, "C:\\Cnf\\ELG\\DAY_CATALOG", "", false},
    {62215, "C:\\Cnf\\DBSNAPSHOT", "", false},
    {62224, "C:\\Cnf\\DBSNAPSHOT\\ELG", "", true},
    {62225, "C:\\Cnf\\DBSNAPSHOT\\ELG\\ARCHIVE", "", true},
    {62226, "C:\\Cnf\\DBSNAPSHOT\\ELG\\DAY_CATALOG", "", false},
    {62464, "", "", true},
    {62465, "", "", true},
    {0, "", "", false},
    {15, "", "", false},
    {1000, "", "", false},
    {65535, "", "", false},
};

TEST_F(Paths, EveryIdentifierResolvesNarrowWideAndExtended)
{
    // Every identifier of the published list has its case here, and only the
    // unknown ones are missing from the list.
#define LISTED(name, id, ex, root, subfolder, serving, text) unsigned(ZEL_PATH_##name),
    const std::set<unsigned> listed = {ZEL_PATH_LIST(LISTED)};
#undef LISTED
    std::set<unsigned> cased;
    for (const IdCase &c : kIds)
        if (c.id != 0 && c.id != 15 && c.id != 1000 && c.id != 65535)
            cased.insert(c.id);
    EXPECT_EQ(cased, listed);

    for (const IdCase &c : kIds) {
        SCOPED_TRACE(c.id);
        // An identifier that resolves to nothing leaves the buffer as it was.
        const std::string narrow = *c.narrow ? c.narrow : "prior";
        const std::wstring wide = *c.wide ? widen(c.wide) : L"prior";

        char buffer[260] = "prior";
        EXPECT_EQ(ZELQueryPath(ZELPathId(c.id), buffer, nullptr, nullptr), narrow.size());
        EXPECT_EQ(buffer, narrow);

        wchar_t wide_buffer[260] = L"prior";
        EXPECT_EQ(ZELQueryPathW(ZELPathId(c.id), wide_buffer, nullptr, nullptr), wide.size());
        EXPECT_EQ(wide_buffer, wide);

        strcpy(buffer, "prior");
        const std::string extended = c.ex ? narrow : "";
        EXPECT_EQ(ZELQueryPathEx(ZELPathId(c.id), buffer, 0, nullptr, nullptr), extended.size());
        EXPECT_EQ(buffer, extended);
    }
}

TEST_F(Paths, FileNamesExtensionsAndPatterns)
{
    struct Shape {
        const char *file, *extension, *suffix;
    };
    const Shape shapes[] = {
        {"app", ".cfg", "\\app.cfg"},   {"app", nullptr, "\\app"},    {nullptr, ".cfg", "\\*.cfg"},
        {nullptr, nullptr, ""},         {"app.x", ".cfg", "\\app.x"}, {".x", ".cfg", "\\.x"},
        {"", ".cfg", "\\.cfg"},         {"", nullptr, "\\"},          {nullptr, "", "\\*"},
        {"", "", "\\"},                 {"app", "cfg", "\\appcfg"},   {"sub\\app", ".cfg", "\\sub\\app.cfg"},
    };
    for (unsigned id : {53251u, 16u}) {
        const std::string base = id == 16 ? "C:\\Cnf" : "C:\\Inst\\MES\\CONF";
        for (const Shape &s : shapes) {
            SCOPED_TRACE(std::to_string(id) + " " + (s.file ? s.file : "null") + " " +
                         (s.extension ? s.extension : "null"));
            const std::string expected = base + s.suffix;
            char buffer[260] = "";
            EXPECT_EQ(ZELQueryPath(ZELPathId(id), buffer, s.file, s.extension), expected.size());
            EXPECT_EQ(buffer, expected);

            const std::wstring file = s.file ? widen(s.file) : L"", extension = s.extension ? widen(s.extension) : L"";
            wchar_t wide[260] = L"";
            EXPECT_EQ(ZELQueryPathW(ZELPathId(id), wide, s.file ? file.c_str() : nullptr,
                                    s.extension ? extension.c_str() : nullptr),
                      expected.size());
            EXPECT_EQ(wide, widen(expected));

            char extended[260] = "";
            EXPECT_EQ(ZELQueryPathEx(ZELPathId(id), extended, 0xFFFFFFFFFFFFFFFFull, s.file, s.extension),
                      expected.size());
            EXPECT_EQ(extended, expected);
        }
    }
}

TEST_F(Paths, RootsAreUsedAsStored)
{
    char buffer[260] = "";
    EXPECT_EQ(ZELQueryPath(53252, buffer, "f", nullptr), 10u);
    EXPECT_STREQ(buffer, "C:\\Cert\\\\f") << "a root's trailing separator is doubled";
}

TEST_F(Paths, ResultsOfMoreThan259CharactersLeaveAnEmptyBuffer)
{
    // Root "C:\Cnf" and a separator take 7 characters.
    const std::string fits(252, 'f'), too_long(253, 'f');
    // The buffers end where a no-access page begins.
    zel::test::GuardedPage narrow_page, wide_page;
    ASSERT_TRUE(narrow_page.ready() && wide_page.ready());
    const char empty[260] = "";
    char *narrow = narrow_page.place_at_end(empty, 260);
    EXPECT_EQ(ZELQueryPath(16, narrow, fits.c_str(), nullptr), 259u);
    EXPECT_EQ(narrow, "C:\\Cnf\\" + fits);
    EXPECT_EQ(ZELQueryPath(16, narrow, too_long.c_str(), nullptr), 0u);
    EXPECT_STREQ(narrow, "");
    EXPECT_EQ(ZELQueryPath(16, narrow, fits.c_str(), ".x"), 0u) << "the extension makes it too long";
    EXPECT_EQ(ZELQueryPathEx(16, narrow, 0, std::string(400, 'f').c_str(), nullptr), 0u);
    EXPECT_STREQ(narrow, "");

    const wchar_t wide_empty[260] = L"";
    wchar_t *wide = wide_page.place_at_end(wide_empty, 260);
    EXPECT_EQ(ZELQueryPathW(16, wide, widen(fits).c_str(), nullptr), 259u);
    EXPECT_EQ(ZELQueryPathW(16, wide, widen(too_long).c_str(), nullptr), 0u);
    EXPECT_STREQ(wide, L"");
    EXPECT_EQ(ZELQueryPathW(53249, wide, nullptr, widen(std::string(300, 'x')).c_str()), 0u);
}

TEST_F(Paths, QueriesAllocateNothing)
{
    ZELInit();
    static int allocations;
    allocations = 0;
    Swap allocate{platform.allocate, +[](size_t) -> void * {
        ++allocations;
        return nullptr;
    }};
    char buffer[260];
    wchar_t wide[260];
    for (const IdCase &c : kIds) {
        ZELQueryPath(ZELPathId(c.id), buffer, "file", ".ext");
        ZELQueryPathW(ZELPathId(c.id), wide, L"file", L".ext");
        ZELQueryPathEx(ZELPathId(c.id), buffer, 0, nullptr, ".ext");
    }
    EXPECT_EQ(allocations, 0);
}

TEST_F(Environment, ExtendedQueryInitialisesOnlyForAcceptedIdentifiers)
{
    set("IVORNCNF", "C:\\Cnf");
    char buffer[260] = "prior";
    EXPECT_EQ(ZELQueryPathEx(14, nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(ZELQueryPathEx(32, buffer, 0, nullptr, nullptr), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ZELGetModuleName(), nullptr);
    EXPECT_EQ(zel::cached_value<char>(zel::EnvSlot::Cnf), nullptr);

    EXPECT_EQ(ZELQueryPath(16, nullptr, nullptr, nullptr), 0u);
    EXPECT_NE(ZELGetModuleName(), nullptr) << "a null buffer still initialises";
    EXPECT_STREQ(zel::cached_value<char>(zel::EnvSlot::Cnf), "C:\\Cnf");
}

TEST_F(Environment, WideQueryWithANullBufferInitialises)
{
    EXPECT_EQ(ZELQueryPathW(14, nullptr, L"f", L".x"), 0u);
    EXPECT_NE(ZELGetModuleName(), nullptr);
}

// Temporary files without IVORNTEMP: a TEMP folder below the data root
// (narrow) or the installation (wide), only while the installation root has a
// value; narrow, an empty data root resolves nothing rather than a relative
// \TEMP.  "" marks an untouched buffer.  One case per process, as the values
// stay cached.
struct TemporaryFilesCase {
    const char *label, *path, *data, *narrow;
    const wchar_t *wide;
};
const TemporaryFilesCase kTemporaryFilesCases[] = {
    {"DataAndInstallation", "C:\\Inst", "C:\\Data", "C:\\Data\\TEMP\\t.tmp", L"C:\\Inst\\TEMP\\t.tmp"},
    {"InstallationOnly", "C:\\Inst", nullptr, "", L"C:\\Inst\\TEMP\\t.tmp"},
    {"DataOnly", nullptr, "C:\\Data", "", L""},
};

void PrintTo(const TemporaryFilesCase &c, std::ostream *out) { *out << c.label; }

class TemporaryFiles : public Environment, public testing::WithParamInterface<TemporaryFilesCase> {};

TEST_P(TemporaryFiles, FallBackToADataOrInstallationFolder)
{
    const TemporaryFilesCase &c = GetParam();
    if (c.path != nullptr)
        set("IVORNPATH", c.path);
    if (c.data != nullptr)
        set("IVORNDATA", c.data);
    char buffer[260] = "prior";
    const std::string narrow = *c.narrow ? c.narrow : "prior";
    EXPECT_EQ(ZELQueryPath(ZEL_PATH_TEMP, buffer, "t", ".tmp"), narrow.size());
    EXPECT_EQ(buffer, narrow);
    wchar_t wide[260] = L"prior";
    const std::wstring wide_expected = *c.wide ? c.wide : L"prior";
    EXPECT_EQ(ZELQueryPathW(ZEL_PATH_TEMP, wide, L"t", L".tmp"), wide_expected.size());
    EXPECT_EQ(wide, wide_expected);
}

INSTANTIATE_TEST_SUITE_P(Environment, TemporaryFiles, testing::ValuesIn(kTemporaryFilesCases),
                         [](const testing::TestParamInfo<TemporaryFilesCase> &info) { return info.param.label; });

TEST_F(Environment, WideRootPathRowsNeedTheInstallationRoot)
{
    set("IVORNPATH32", "C:\\Inst32");
    char buffer[260] = "prior";
    EXPECT_EQ(ZELQueryPath(4101, buffer, nullptr, nullptr), 13u);
    EXPECT_STREQ(buffer, "C:\\Inst32\\BIN");
    wchar_t wide[260] = L"prior";
    EXPECT_EQ(ZELQueryPathW(4101, wide, nullptr, nullptr), 5u);
    EXPECT_STREQ(wide, L"prior");
    EXPECT_EQ(ZELQueryPathW(4102, wide, nullptr, nullptr), 5u);
}

TEST_F(Environment, WideRootsKeepEveryUnit)
{
    const std::wstring root = L"C:\\H\u00E9\u4E2D\U0001F600";
    set_wide(L"VORNHMI", root);
    wchar_t wide[260] = L"";
    EXPECT_EQ(ZELQueryPathW(194, wide, L"\u00FC", nullptr), root.size() + 2);
    EXPECT_EQ(wide, root + L"\\\u00FC");
}

} // namespace
