// Log files: names, the file format, rotation, the record layout and the
// results, then several writers at once: threads, processes, a writer that
// dies holding the mutex, a reader holding the file.
#include <windows.h>
#include <stdarg.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/log.h"
#include "support/log_files.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::file_bytes;
using zel::test::file_exists;
using zel::test::lines_of;
using zel::test::Swap;

std::wstring widen(const std::string &text) { return std::wstring(text.begin(), text.end()); }

// A record's date and time prefix, and the identity of this process.
const std::wregex kStamp(LR"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d )");
std::wstring identity(DWORD thread = GetCurrentThreadId())
{
    return L"[log_test] Pid: " + std::to_wstring(GetCurrentProcessId()) + L" - Thid: " + std::to_wstring(thread) +
           L" ";
}

using Logs = zel::test::LogFixture;
using zel::test::records_by_tag;
using zel::test::wait_for;

int write_ex(LogHandle *log, const char *severity, int date, int identity, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = severity != nullptr ? ZELLOGWriteExSev(log, severity, format, date, identity, args)
                                           : ZELLOGWriteEx(log, format, date, identity, args);
    va_end(args);
    return result;
}

// ---- names -----------------------------------------------------------------------

TEST(LogNames, ComposedFromTheNameTheSessionAndTheMode)
{
    struct Case {
        const char *name;
        DWORD session;
        const char *log_directory, *current, *rollover, *mutex;
    };
    const Case cases[] = {
        {"C:\\logs\\app.log", 0, nullptr, "C:\\\\logs\\\\app.log", "C:\\\\logs\\\\app_01.log", "zellog_app"},
        {"C:\\logs\\app.log", 2, nullptr, "C:\\\\logs\\\\app_2.log", "C:\\\\logs\\\\app_2_01.log", "zellog_app"},
        {"VERIFYSIGN.LOG", 3, "D:\\Suite\\Log", "D:\\Suite\\Log\\VERIFYSIGN_3.LOG", "D:\\Suite\\Log\\VERIFYSIGN_3_01.LOG",
         "zellog_VERIFYSIGN"},
        {"C:\\a\\app.log", 1, "D:\\L", "D:\\L\\app_1.log", "D:\\L\\app_1_01.log", "zellog_app"},
        {"D:\\b\\app.log", 1, "D:\\L", "D:\\L\\app_1.log", "D:\\L\\app_1_01.log", "zellog_app"},
        {"VERIFYSIGN.LOG", 0, "D:\\L", "D:\\L\\VERIFYSIGN.LOG", "D:\\L\\VERIFYSIGN_01.LOG", "zellog_VERIFYSIGN"},
        {"C:\\logs\\trace", 2, nullptr, "C:\\\\logs\\\\trace_2", "C:\\\\logs\\\\trace_2_01", "zellog_trace"},
        {"C:\\logs\\app.main.log", 0, nullptr, "C:\\\\logs\\\\app.main.log", "C:\\\\logs\\\\app.main_01.log",
         "zellog_app.main"},
        {"C:\\x\\app.txt", 4294967295u, nullptr, "C:\\\\x\\\\app_4294967295.txt", "C:\\\\x\\\\app_4294967295_01.txt",
         "zellog_app"},
        // Without a drive the directory stands as given; a bare name stays relative.
        {"\\logs\\app.log", 0, nullptr, "\\logs\\\\app.log", "\\logs\\\\app_01.log", "zellog_app"},
        {"\\\\server\\share\\app.log", 0, nullptr, "\\\\server\\share\\\\app.log", "\\\\server\\share\\\\app_01.log",
         "zellog_app"},
        {"logs/app.log", 0, nullptr, "logs/\\app.log", "logs/\\app_01.log", "zellog_app"},
        {"app.log", 5, nullptr, "app_5.log", "app_5_01.log", "zellog_app"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zel::LogNames names;
        ASSERT_TRUE(zel::compose_log_names(c.name, c.session, c.log_directory, names));
        EXPECT_STREQ(names.current, c.current);
        EXPECT_STREQ(names.rollover, c.rollover);
        EXPECT_STREQ(names.mutex, c.mutex);
    }
}

TEST(LogNames, PartsAndNamesMustFitTheirRoom)
{
    zel::LogNames names;
    EXPECT_TRUE(zel::compose_log_names((std::string(240, 'b') + ".log").c_str(), 0, "D:", names));
    EXPECT_FALSE(zel::compose_log_names((std::string(256, 'b') + ".log").c_str(), 0, "D:", names));
    // The directory is not part of the names in the log directory mode, but
    // a name whose directory exceeds its room is refused all the same.
    EXPECT_FALSE(zel::compose_log_names(("C:\\" + std::string(259, 'd') + "\\a.log").c_str(), 0, "D:", names));
    EXPECT_FALSE(zel::compose_log_names(("C:\\a." + std::string(256, 'e')).c_str(), 0, "D:", names));

    // Both names must fit 259 characters; the secondary one is 3 longer.
    const std::string directory = "D:\\" + std::string(245, 'd');
    ASSERT_TRUE(zel::compose_log_names("abc.log", 0, directory.c_str(), names));
    EXPECT_EQ(strlen(names.rollover), 259u);
    EXPECT_FALSE(zel::compose_log_names("abcd.log", 0, directory.c_str(), names));
    EXPECT_FALSE(zel::compose_log_names("a.log", 12, directory.c_str(), names)) << "with the session number";
}

// ---- opening, the file format, the records -------------------------------------

TEST_F(Logs, OpeningCreatesAFileHoldingOnlyTheMark)
{
    LogHandle *log = open("app");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(file_bytes(current("app")), "\xFF\xFE");
    EXPECT_FALSE(file_exists(secondary("app")));
    EXPECT_EQ(log->maxSize, 0x100000);
    EXPECT_EQ(log->diskSize, 0);
    EXPECT_EQ(log->sizeEstimate, 0);
    EXPECT_EQ(log->lookThreshold, 0x100000);
    EXPECT_NE(log->mutex, nullptr);
    EXPECT_EQ(ZELLOGCloseFile(log), 0);
    open_.clear();
    EXPECT_TRUE(file_exists(current("app"))) << "closing leaves the files";
}

TEST_F(Logs, ARecordIsOneUtf16LineWithItsFields)
{
    LogHandle *log = open("app");
    ASSERT_EQ(ZELLOGWriteSev(log, "ERROR", "Disk full", 1, 1), 0);
    const std::string bytes = file_bytes(current("app"));
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x0D\x00\x0A\x00", 4));
    const std::vector<std::wstring> lines = lines_of(current("app"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::wregex(LR"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d ERROR )" +
                                                       std::regex_replace(identity(), std::wregex(LR"([\[\]])"),
                                                                          LR"(\$&)") +
                                                       L"Disk full")))
        << std::string(lines[0].begin(), lines[0].end());

    // The estimate grows by the characters written, the line feed once.
    EXPECT_EQ(log->sizeEstimate, 9 + 9 + 6 + int64_t(identity().size()) + 10);
}

TEST_F(Logs, EveryWriterLaysOutItsFields)
{
    struct Case {
        const char *name;
        std::function<int(LogHandle *)> write;
        bool stamped;
        std::wstring rest; // after the date and time, when stamped
    };
    const std::wstring me = identity();
    const std::vector<Case> cases = {
        {"write", [](LogHandle *l) { return ZELLOGWrite(l, "m", 1, 1); }, true, me + L"m"},
        {"flags other than 1 count as 0", [](LogHandle *l) { return ZELLOGWrite(l, "m", 2, -1); }, false, L"m"},
        {"severity", [](LogHandle *l) { return ZELLOGWriteSev(l, "WARN", "m", 0, 1); }, false, L"WARN " + me + L"m"},
        {"string", [](LogHandle *l) { return ZELLOGWriteStr(l, "m", 1); }, true, L"m"},
        {"string severity", [](LogHandle *l) { return ZELLOGWriteStrSev(l, "WARN", "x", 0); }, false, L"WARN x"},
        {"empty severity", [](LogHandle *l) { return ZELLOGWriteStrSev(l, "", "m", 1); }, true, L" m"},
        {"empty message", [](LogHandle *l) { return ZELLOGWriteStr(l, "", 0); }, false, L""},
        {"null message", [](LogHandle *l) { return ZELLOGWriteStr(l, nullptr, 0); }, false, L"(null)"},
        {"high bytes widen as bytes", [](LogHandle *l) { return ZELLOGWriteStr(l, "\x80\xE9", 0); }, false,
         L"\u0080\u00E9"},
        {"wide", [](LogHandle *l) { return ZELLOGWriteStrW(l, L"w\u00E9\u4E2D\U0001F600", 1); }, true,
         L"w\u00E9\u4E2D\U0001F600"},
        {"formatted", [](LogHandle *l) { return write_ex(l, nullptr, 0, 0, "%s=%d %S", "x", 5, L"w"); }, false,
         L"x=5 w"},
        {"formatted severity", [](LogHandle *l) { return write_ex(l, "SEV", 1, 1, "%d", 7); }, true,
         L"SEV " + me + L"7"},
        {"formatted cut to 511",
         [](LogHandle *l) { return write_ex(l, nullptr, 0, 0, "%s", std::string(600, 'c').c_str()); }, false,
         std::wstring(511, L'c')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = "w" + std::to_string(&c - cases.data());
        LogHandle *log = open(base);
        ASSERT_EQ(c.write(log), 0);
        const std::vector<std::wstring> lines = lines_of(current(base));
        ASSERT_EQ(lines.size(), 1u);
        std::wstring rest = lines[0];
        if (c.stamped) {
            ASSERT_GE(rest.size(), 18u);
            EXPECT_TRUE(std::regex_match(rest.substr(0, 18), kStamp));
            rest = rest.substr(18);
        }
        EXPECT_EQ(rest, c.rest);
    }
}

TEST_F(Logs, LineFeedsInAMessageMakeLinesOfTheirOwn)
{
    LogHandle *log = open("app");
    ASSERT_EQ(ZELLOGWriteStr(log, "one\ntwo\n", 0), 0);
    ASSERT_EQ(ZELLOGWriteStrW(log, L"three\r\nfour", 0), 0);
    EXPECT_EQ(lines_of(current("app")), (std::vector<std::wstring>{L"one", L"two", L"", L"three\r", L"four"}));
}

TEST_F(Logs, ResultsAndTheOutParameter)
{
    LogHandle *untouched = reinterpret_cast<LogHandle *>(0x1234), *log = untouched;
    EXPECT_EQ(ZELLOGOpenFile(&log, "", 100, 0), 1);
    EXPECT_EQ(ZELLOGOpenFile(&log, nullptr, 100, 0), 1);
    EXPECT_EQ(ZELLOGOpenFile(&log, named("missing\\app.log").c_str(), 100, 0), 1) << "no such directory";
    EXPECT_EQ(ZELLOGOpenFile(&log, "VERIFYSIGN.LOG", 100, 1), 1) << "no log directory configured";
    EXPECT_EQ(ZELLOGOpenFile(&log, (directory_ + "\\" + std::string(256, 'b') + ".log").c_str(), 100, 0), 1);
    EXPECT_EQ(log, untouched);
    EXPECT_EQ(ZELLOGOpenFile(nullptr, named("app.log").c_str(), 100, 0), 10);

    va_list none{};
    EXPECT_EQ(ZELLOGCloseFile(nullptr), 10);
    EXPECT_EQ(ZELLOGWrite(nullptr, "m", 1, 1), 10);
    EXPECT_EQ(ZELLOGWriteSev(nullptr, "S", "m", 1, 1), 10);
    EXPECT_EQ(ZELLOGWriteStr(nullptr, "m", 1), 10);
    EXPECT_EQ(ZELLOGWriteStrSev(nullptr, "S", "m", 1), 10);
    EXPECT_EQ(ZELLOGWriteStrW(nullptr, L"m", 1), 10);
    EXPECT_EQ(ZELLOGWriteEx(nullptr, "m", 1, 1, none), 10);
    EXPECT_EQ(ZELLOGWriteExSev(nullptr, "S", "m", 1, 1, none), 10);
}

TEST_F(Logs, TheLogDirectoryModeUsesIvornlog)
{
    put_string(user_, std::string(zel::test::kProduct) + "\\Common\\Environment", "IVORNLOG", directory_);
    LogHandle *log = nullptr;
    ASSERT_EQ(ZELLOGOpenFile(&log, "C:\\elsewhere\\VERIFYSIGN.LOG", 100, 1), 0);
    EXPECT_EQ(file_bytes(directory_ + "\\VERIFYSIGN" + zel::test::session_suffix() + ".LOG"), "\xFF\xFE");
    ZELLOGCloseFile(log);
}

TEST_F(Logs, ServicesSessionNamesCarryNoNumber)
{
    for (bool known : {true, false}) {
        SCOPED_TRACE(known ? "session 0" : "no session number");
        static bool session_known;
        session_known = known;
        Swap session{platform.ProcessIdToSessionId, +[](DWORD, DWORD *session) -> BOOL {
            *session = 0;
            return session_known;
        }};
        LogHandle *log = nullptr;
        ASSERT_EQ(ZELLOGOpenFile(&log, named("svc.log").c_str(), 100, 0), 0);
        EXPECT_EQ(log->fileName, composed("svc.log"));
        EXPECT_EQ(log->rolloverName, composed("svc_01.log"));
        ZELLOGCloseFile(log);
    }
}

// ---- the mutex ---------------------------------------------------------------------

struct MutexCalls {
    static inline DWORD create_error = 0;
    static inline bool open_works = true;
    static inline std::vector<std::pair<DWORD, BOOL>> opens;
    static inline std::string last_name;
    Swap<decltype(platform.CreateMutexA)> create{platform.CreateMutexA,
                                                 [](LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name) -> HANDLE {
                                                     last_name = name;
                                                     if (create_error == 0)
                                                         return CreateMutexA(security, owned, name);
                                                     SetLastError(create_error);
                                                     return nullptr;
                                                 }};
    Swap<decltype(platform.OpenMutexA)> open{platform.OpenMutexA, [](DWORD access, BOOL inherit, LPCSTR name) -> HANDLE {
        opens.push_back({access, inherit});
        return open_works ? CreateMutexA(nullptr, FALSE, name) : nullptr;
    }};
    MutexCalls(DWORD error, bool works)
    {
        create_error = error;
        open_works = works;
        opens.clear();
    }
};

TEST_F(Logs, AMutexThatCannotBeCreatedIsOpenedWithTheWritersRights)
{
    struct Case {
        DWORD create_error;
        bool open_works;
        int result;
        bool opened;
    };
    const Case cases[] = {
        {ERROR_ALREADY_EXISTS, true, 0, true},  {ERROR_ACCESS_DENIED, true, 0, true},
        {ERROR_ALREADY_EXISTS, false, 5, true}, {ERROR_INVALID_HANDLE, true, 5, false},
        {ERROR_PATH_NOT_FOUND, true, 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.create_error);
        MutexCalls calls(c.create_error, c.open_works);
        LogHandle *log = reinterpret_cast<LogHandle *>(0x1234);
        EXPECT_EQ(ZELLOGOpenFile(&log, named("app.log").c_str(), 100, 0), c.result);
        EXPECT_EQ(MutexCalls::last_name, "zellog_app");
        ASSERT_EQ(MutexCalls::opens.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            // Enough to wait for it and to give it back on Windows too.
            EXPECT_EQ(MutexCalls::opens[0].first, DWORD(SYNCHRONIZE | MUTEX_MODIFY_STATE));
            EXPECT_EQ(MutexCalls::opens[0].second, TRUE);
        }
        if (c.result == 0)
            ZELLOGCloseFile(log);
        else
            EXPECT_EQ(log, reinterpret_cast<LogHandle *>(0x1234));
    }
}

// ---- rotation ------------------------------------------------------------------------

TEST_F(Logs, AFileAtItsLimitIsRotatedAtTheNextLook)
{
    const std::string full = "\xFF\xFE" + std::string(98, 'f');
    write_file(current("at"), full);
    LogHandle *at = open("at", 100);
    EXPECT_EQ(file_bytes(secondary("at")), full) << "exactly the limit: rotated at once";
    EXPECT_EQ(file_bytes(current("at")), "\xFF\xFE");

    const std::string almost = "\xFF\xFE" + std::string(98, 'a');
    write_file(current("below"), almost);
    LogHandle *below = open("below", 101);
    EXPECT_FALSE(file_exists(secondary("below"))) << "one byte less";
    ASSERT_EQ(ZELLOGWriteStr(below, "first", 0), 0);
    EXPECT_FALSE(file_exists(secondary("below")));
    ASSERT_EQ(ZELLOGWriteStr(below, "second", 0), 0);
    EXPECT_EQ(lines_of(current("below")), std::vector<std::wstring>{L"second"});
    EXPECT_TRUE(file_bytes(secondary("below")).starts_with(almost));
    (void)at;
}

TEST_F(Logs, OnlyTheLatestGenerationIsKept)
{
    LogHandle *log = open("gen", 0);
    // With a limit of 0 every look rotates: each record stands alone in the
    // current file and the one before it in the secondary.
    EXPECT_EQ(file_bytes(current("gen")), "\xFF\xFE");
    for (const char *record : {"one", "two", "three"}) {
        ASSERT_EQ(ZELLOGWriteStr(log, record, 0), 0);
        EXPECT_EQ(lines_of(current("gen")), std::vector<std::wstring>{widen(record)});
    }
    EXPECT_EQ(lines_of(secondary("gen")), std::vector<std::wstring>{L"two"});
}

TEST_F(Logs, AMissingCurrentFileNeverCostsTheSecondary)
{
    LogHandle *log = open("gone", 0);
    ASSERT_EQ(ZELLOGWriteStr(log, "one", 0), 0);
    ASSERT_EQ(ZELLOGWriteStr(log, "two", 0), 0);
    ASSERT_TRUE(DeleteFileA(current("gone").c_str()));
    ASSERT_EQ(ZELLOGWriteStr(log, "three", 0), 0);
    EXPECT_EQ(lines_of(secondary("gone")), std::vector<std::wstring>{L"one"}) << "nothing took its place";
    EXPECT_EQ(lines_of(current("gone")), std::vector<std::wstring>{L"three"});
}

TEST_F(Logs, ACurrentFileDeletedBetweenRecordsIsCreatedAnew)
{
    LogHandle *log = open("del");
    ASSERT_EQ(ZELLOGWriteStr(log, "one", 0), 0);
    ASSERT_TRUE(DeleteFileA(current("del").c_str()));
    ASSERT_EQ(ZELLOGWriteStr(log, "two", 0), 0);
    EXPECT_EQ(lines_of(current("del")), std::vector<std::wstring>{L"two"});
    EXPECT_FALSE(file_exists(secondary("del")));
}

TEST_F(Logs, TheLookIsSkippedWhileTheEstimateRunsAheadWithinTheLimit)
{
    LogHandle *log = open("skip", 10000);
    static int looks;
    looks = 0;
    Swap look{platform.GetFileAttributesExA, +[](LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data) -> BOOL {
        ++looks;
        return GetFileAttributesExA(path, level, data);
    }};
    // As after another handle rotated the file: the last look found far less
    // than this handle had counted.
    log->diskSize = 100;
    log->sizeEstimate = 5000;
    log->lookThreshold = 2000;
    ASSERT_EQ(ZELLOGWriteStr(log, "skipped", 0), 0);
    EXPECT_EQ(looks, 0);
    EXPECT_EQ(log->diskSize, 100);
    EXPECT_EQ(log->sizeEstimate, 5008);

    log->sizeEstimate = 10001; // past the limit: every open looks again
    ASSERT_EQ(ZELLOGWriteStr(log, "looked", 0), 0);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(log->lookThreshold, 1000) << "halved by a look below the limit";
}

TEST_F(Logs, AStatusThatCannotBeReadFailsTheAccess)
{
    LogHandle *log = open("status");
    Swap look{platform.GetFileAttributesExA, +[](LPCSTR, GET_FILEEX_INFO_LEVELS, LPVOID) -> BOOL {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }};
    const int64_t estimate = log->sizeEstimate;
    EXPECT_EQ(ZELLOGWriteStr(log, "lost", 0), 1);
    EXPECT_EQ(log->sizeEstimate, estimate);
    LogHandle *other = reinterpret_cast<LogHandle *>(0x1234);
    EXPECT_EQ(ZELLOGOpenFile(&other, named("status2.log").c_str(), 100, 0), 1);
    EXPECT_EQ(other, reinterpret_cast<LogHandle *>(0x1234));
}

TEST_F(Logs, AReaderHoldingTheFileDelaysTheRotationAndLosesNothing)
{
    // Each pair of records fills the 40-byte limit; the next record rotates.
    LogHandle *log = open("held", 40);
    for (const char *record : {"A", "B is long enough to fill it", "C"})
        ASSERT_EQ(ZELLOGWriteStr(log, record, 0), 0);
    ASSERT_EQ(lines_of(secondary("held")), (std::vector<std::wstring>{L"A", L"B is long enough to fill it"}));
    ASSERT_EQ(ZELLOGWriteStr(log, "D is long enough to fill it", 0), 0);

    // A reader that does not share deletion: the rotation cannot move the file.
    HANDLE reader = CreateFileA(current("held").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_EQ(ZELLOGWriteStr(log, "E", 0), 0);
    CloseHandle(reader);
    EXPECT_EQ(lines_of(current("held")), (std::vector<std::wstring>{L"C", L"D is long enough to fill it", L"E"}));
    EXPECT_EQ(lines_of(secondary("held")), (std::vector<std::wstring>{L"A", L"B is long enough to fill it"}));

    ASSERT_EQ(ZELLOGWriteStr(log, "F", 0), 0);
    EXPECT_EQ(lines_of(secondary("held")), (std::vector<std::wstring>{L"C", L"D is long enough to fill it", L"E"}));
    EXPECT_EQ(lines_of(current("held")), std::vector<std::wstring>{L"F"});
}

// Another writer of the file (one that passed the mutex while we waited)
// holds it for its turn: the record waits for it, up to about a second.
TEST_F(Logs, AWriterWaitsItsTurnAtTheFile)
{
    LogHandle *log = open("turns");
    for (DWORD held : {100u, 3000u}) {
        SCOPED_TRACE(held);
        HANDLE writer = CreateFileA(current("turns").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        std::thread holder([writer, held] {
            Sleep(held);
            CloseHandle(writer);
        });
        EXPECT_EQ(ZELLOGWriteStr(log, held < 1000 ? "after its turn" : "never its turn", 0), held < 1000 ? 0 : 1);
        holder.join();
    }
    EXPECT_EQ(lines_of(current("turns")), std::vector<std::wstring>{L"after its turn"});
}

// A writer stuck inside a record (its process suspended) keeps its lock at
// the end of the file: the others take the next one after about a second and
// lose nothing; with both taken they still write.
TEST_F(Logs, AWriterStuckInsideARecordCostsOthersNoRecord)
{
    LogHandle *log = open("stuck");
    HANDLE stuck = CreateFileA(current("stuck").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(stuck, INVALID_HANDLE_VALUE);
    OVERLAPPED slots[2] = {};
    for (DWORD slot = 0; slot < 2; ++slot) {
        slots[slot].Offset = 0xFFFFFFFE - slot;
        slots[slot].OffsetHigh = 0x7FFFFFFF;
        ASSERT_TRUE(LockFileEx(stuck, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &slots[slot]));
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(ZELLOGWriteStr(log, slot == 0 ? "past one stuck writer" : "past two", 0), 0);
        EXPECT_LT(GetTickCount64() - start, 5000u);
    }
    CloseHandle(stuck);
    EXPECT_EQ(ZELLOGWriteStr(log, "after", 0), 0);
    EXPECT_EQ(lines_of(current("stuck")), (std::vector<std::wstring>{L"past one stuck writer", L"past two", L"after"}));
}

// ---- several writers -------------------------------------------------------------------

HANDLE start_child(const std::string &arguments)
{
    return zel::test::start_program(zel::test::beside_test_program("log_child.exe"), arguments);
}

constexpr int kProcesses = 8, kRecords = 500;

// kProcesses writers at once, kRecords records each, tagged p0, p1, ...
void write_from_processes(const std::string &log, DWORD max_size)
{
    std::vector<HANDLE> children;
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(start_child("write \"" + log + "\" p" + std::to_string(p) + " " + std::to_string(kRecords) +
                                       " " + std::to_string(max_size)));
    wait_for(children);
}

TEST_F(Logs, ManyProcessesWriteEveryRecordOnceAndInOrder)
{
    write_from_processes(named("shared.log"), 100000000);
    const auto tags = records_by_tag(lines_of(current("shared")));
    ASSERT_EQ(tags.size(), size_t(kProcesses));
    std::vector<int> all(kRecords);
    for (int i = 0; i < kRecords; ++i)
        all[i] = i;
    for (const auto &[tag, sequence] : tags)
        EXPECT_EQ(sequence, all) << std::string(tag.begin(), tag.end());
    EXPECT_FALSE(file_exists(secondary("shared")));
}

TEST_F(Logs, ManyProcessesAcrossRotationsKeepAnUnbrokenTail)
{
    write_from_processes(named("small.log"), 16384);
    std::vector<std::wstring> lines = lines_of(secondary("small"));
    const std::vector<std::wstring> newer = lines_of(current("small"));
    lines.insert(lines.end(), newer.begin(), newer.end());
    const auto tags = records_by_tag(lines);
    ASSERT_FALSE(tags.empty());
    for (const auto &[tag, sequence] : tags) {
        SCOPED_TRACE(std::string(tag.begin(), tag.end()));
        ASSERT_FALSE(sequence.empty());
        EXPECT_EQ(sequence.back(), kRecords - 1);
        for (size_t i = 1; i < sequence.size(); ++i)
            ASSERT_EQ(sequence[i], sequence[i - 1] + 1) << "a record missing in between";
    }
}

TEST_F(Logs, TwoThreadsShareOneHandle)
{
    LogHandle *log = open("threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([log, t] {
            for (int i = 0; i < 300; ++i)
                ZELLOGWriteStr(log, ("t" + std::to_string(t) + " " + std::to_string(i)).c_str(), 0);
        });
    for (std::thread &thread : threads)
        thread.join();
    std::map<std::wstring, std::vector<int>> tags;
    for (const std::wstring &line : lines_of(current("threads")))
        tags[line.substr(0, 2)].push_back(std::stoi(line.substr(3)));
    ASSERT_EQ(tags.size(), 2u);
    for (const auto &[tag, sequence] : tags) {
        ASSERT_EQ(sequence.size(), 300u);
        EXPECT_TRUE(std::is_sorted(sequence.begin(), sequence.end()));
    }
}

// Writers that pass the mutex together (its wait timed out) still append
// whole lines.
TEST_F(Logs, WritersPastATimedOutWaitKeepTheirLinesWhole)
{
    Swap wait{platform.WaitForSingleObject, +[](HANDLE, DWORD) -> DWORD { return WAIT_TIMEOUT; }};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t, &failures] {
            LogHandle *log = nullptr;
            failures += ZELLOGOpenFile(&log, named("racing.log").c_str(), 100000000, 0) != 0;
            const std::string text = std::string(200, char('a' + t));
            for (int i = 0; i < 100; ++i)
                failures += ZELLOGWriteStr(log, text.c_str(), 0) != 0;
            ZELLOGCloseFile(log);
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    const std::vector<std::wstring> lines = lines_of(current("racing"));
    EXPECT_EQ(lines.size(), 800u);
    for (const std::wstring &line : lines)
        ASSERT_EQ(line, std::wstring(200, line[0]));
}

TEST_F(Logs, AWriterThatDiesHoldingTheMutexCostsOthersASecondAtMost)
{
    LogHandle *log = open("dying");
    for (const char *ending : {"exit", "wait"}) {
        SCOPED_TRACE(ending);
        const std::string event_name = "zel_test_held_" + std::to_string(GetCurrentProcessId());
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
        HANDLE holder = start_child(std::string("hold zellog_dying ") + event_name + " " + ending);
        ASSERT_NE(holder, nullptr);
        ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
        if (strcmp(ending, "exit") == 0)
            WaitForSingleObject(holder, 30000); // ended owning it: abandoned

        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(ZELLOGWriteStr(log, ending, 0), 0);
        EXPECT_LT(GetTickCount64() - start, 3000u);
        TerminateProcess(holder, 0);
        WaitForSingleObject(holder, 30000);
        CloseHandle(holder);
        CloseHandle(ready);
    }
    EXPECT_EQ(ZELLOGWriteStr(log, "after", 0), 0);
    EXPECT_EQ(lines_of(current("dying")), (std::vector<std::wstring>{L"exit", L"wait", L"after"}));
}

} // namespace
