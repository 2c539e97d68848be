// Log files: names, the file format, rotation, the record layout and the
// results, then several writers at once: threads, processes, a writer that
// dies holding the mutex, a reader holding the file.
#include <windows.h>
#include <sddl.h>
#include <stdarg.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/log.h"
#include "support/allocator_log.h"
#include "support/log_files.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::file_bytes;
using zel::test::file_exists;
using zel::test::lines_of;
using zel::test::Swap;
using namespace std::string_literals;

// Each byte becomes one wide character, which is right for the ASCII records it is used on here.
std::wstring widen(const std::string &text) { return std::wstring(text.begin(), text.end()); }

// A record's date and time prefix, and the identity of this process.
const std::wregex kStamp(LR"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d )");
// The default argument is evaluated at each call, in the calling thread, so a record must be
// written by the thread that builds the expected text. The name in brackets is that of this test
// program.
std::wstring identity(DWORD thread = GetCurrentThreadId())
{
    return L"[log_test] Pid: " + std::to_wstring(GetCurrentProcessId()) + L" - Thid: " + std::to_wstring(thread) +
           L" ";
}

using Logs = zel::test::LogFixture;
using zel::test::records_by_tag;
using zel::test::wait_for;

// Turns variable arguments into the va_list that the library's functions take. A null severity
// picks the variant without one. The list is used for a single call and ended before the result is
// returned.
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
        // The shared count's name differs from the mutex's in its prefix alone,
        // of the same length, so that it is never another log's mutex name.
        EXPECT_EQ(names.writes, "zeleol_" + std::string(c.mutex).substr(7));
    }
}

// The function reports a part or a name that does not fit by returning false instead of cutting
// it, since a cut name could be that of another log.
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
    // The directory is 3 + 245 = 248 characters. With a separator and "abc_01.log", 10 more, the
    // secondary name is exactly 259. One more letter makes 260, and so does "a_12_01.log" with its
    // session number: both are refused.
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
    // The two bytes are the byte order mark of UTF-16, low byte first.
    EXPECT_EQ(file_bytes(current("app")), "\xFF\xFE");
    EXPECT_FALSE(file_exists(secondary("app")));
    EXPECT_EQ(log->maxSize, 0x100000);
    // Neither the size on disk nor the estimate includes the two bytes of the mark just written.
    EXPECT_EQ(log->diskSize, 0);
    EXPECT_EQ(log->sizeEstimate, 0);
    // The threshold starts at the limit and is halved later by looks that find the file smaller;
    // TheLookIsSkippedWhileTheEstimateRunsAheadWithinTheLimit shows it.
    EXPECT_EQ(log->lookThreshold, 0x100000);
    EXPECT_NE(log->mutex, nullptr);
    EXPECT_EQ(ZELLOGCloseFile(log), 0);
    // The handle is closed already, so the fixture's list must not keep it.
    open_.clear();
    EXPECT_TRUE(file_exists(current("app"))) << "closing leaves the files";
}

// A mark cut short (a size limit of one byte on the writer that created the
// file) is made whole by the next open or record before anything else; a
// lone byte that begins no mark is left alone and nothing is written after
// it.
TEST_F(Logs, AMarkCutShortIsMadeWholeBeforeAnythingElse)
{
    {
        Swap short_mark{platform.WriteFile,
                        +[](HANDLE file, LPCVOID data, DWORD, LPDWORD written, LPOVERLAPPED overlapped) -> BOOL {
                            WriteFile(file, data, 1, written, overlapped);
                            SetLastError(ERROR_DISK_FULL);
                            return FALSE;
                        }};
        LogHandle *log = nullptr;
        EXPECT_EQ(ZELLOGOpenFile(&log, named("short.log").c_str(), 0x100000, 0), 1);
    }
    ASSERT_EQ(file_bytes(current("short")), "\xFF");
    LogHandle *log = open("short");
    EXPECT_EQ(file_bytes(current("short")), "\xFF\xFE") << "the open gives it its second byte";

    // The same file reached by a record, and one whose byte begins no mark.
    for (const char *first : {"\xFF", "A"}) {
        SCOPED_TRACE(first);
        HANDLE file = CreateFileA(current("short").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, first, 1, &written, nullptr);
        CloseHandle(file);
        const bool mark = first[0] != 'A';
        EXPECT_EQ(ZELLOGWriteStr(log, "a record", 0), mark ? 0 : 1);
        if (mark)
            EXPECT_EQ(lines_of(current("short")), std::vector<std::wstring>{L"a record"});
        else
            EXPECT_EQ(file_bytes(current("short")), "A");
    }
}

TEST_F(Logs, ARecordIsOneUtf16LineWithItsFields)
{
    LogHandle *log = open("app");
    // Date and time take 9 characters each with their spaces, and "ERROR " takes 6. The identity
    // follows, then "Disk full" and one line feed, 10 together. That is the sum expected of the
    // estimate, which counts characters and not bytes on disk.
    ASSERT_EQ(ZELLOGWriteSev(log, "ERROR", "Disk full", 1, 1), 0);
    const std::string bytes = file_bytes(current("app"));
    // The line ends in carriage return and line feed, each stored as two bytes with the low one
    // first. The length is given because the literal contains zero bytes.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x0D\x00\x0A\x00", 4));
    const std::vector<std::wstring> lines = lines_of(current("app"));
    ASSERT_EQ(lines.size(), 1u);
    // The identity is put into the pattern as plain text, so its square brackets are escaped
    // first; otherwise they would form a character class.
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
    // Only the value 1 switches the date or the identity on; 2 and -1 leave them out. An empty
    // severity still leaves its separating space, and a formatted message of 600 characters keeps
    // 511.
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
        // The case's index, taken from its address in the vector, gives every case a log of its
        // own. This needs the loop to go by reference, since a copy would have an address outside
        // the vector.
        const std::string base = "w" + std::to_string(&c - cases.data());
        LogHandle *log = open(base);
        ASSERT_EQ(c.write(log), 0);
        const std::vector<std::wstring> lines = lines_of(current(base));
        ASSERT_EQ(lines.size(), 1u);
        std::wstring rest = lines[0];
        // An unstamped line is compared whole, so a date that should not be there fails the test
        // too.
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
    // The message has two line feeds and the writer adds one more, so it makes "one", "two" and an
    // empty line.
    ASSERT_EQ(ZELLOGWriteStr(log, "one\ntwo\n", 0), 0);
    // A carriage return already in the message stays part of the line, so "three" keeps it in the
    // expected result.
    ASSERT_EQ(ZELLOGWriteStrW(log, L"three\r\nfour", 0), 0);
    EXPECT_EQ(lines_of(current("app")), (std::vector<std::wstring>{L"one", L"two", L"", L"three\r", L"four"}));
}

// A record is stored with its line ends in a buffer of 1024 units on the
// stack, or in a block of its own size when it is longer: records at the
// switch are written whole, and that block is there exactly when the record
// does not fit the buffer.  (A record that went to the stack one unit too
// soon would overrun it by two bytes, which nothing else would show.)
TEST_F(Logs, RecordsAtTheSwitchToTheHeapAreWrittenWhole)
{
    LogHandle *log = open("switch");
    std::vector<std::wstring> lines;
    for (const size_t stored : {1024u, 1025u, 1026u}) {
        SCOPED_TRACE(stored);
        // Two lines, each stored with its CR LF.
        const std::wstring first(stored / 2 - 2, wchar_t(L'a' + lines.size())),
            second(stored - first.size() - 4, wchar_t(L'A' + lines.size()));
        zel::test::AllocatorLog heap;
        ASSERT_EQ(ZELLOGWriteStrW(log, (first + L"\n" + second).c_str(), 0), 0);
        // The text's own block, and the stored line's when it does not fit the stack.
        EXPECT_EQ(heap.sizes.size(), stored > 1024 ? 2u : 1u);
        if (stored > 1024) {
            EXPECT_EQ(heap.sizes.back(), stored * sizeof(wchar_t));
        }
        EXPECT_TRUE(heap.live().empty());
        lines.push_back(first);
        lines.push_back(second);
    }
    EXPECT_EQ(lines_of(current("switch")), lines);
}

TEST_F(Logs, ResultsAndTheOutParameter)
{
    // A made-up pointer shows that a failed open leaves the caller's variable alone. It is never
    // followed.
    LogHandle *untouched = reinterpret_cast<LogHandle *>(0x1234), *log = untouched;
    EXPECT_EQ(ZELLOGOpenFile(&log, "", 100, 0), 1);
    EXPECT_EQ(ZELLOGOpenFile(&log, nullptr, 100, 0), 1);
    EXPECT_EQ(ZELLOGOpenFile(&log, named("missing\\app.log").c_str(), 100, 0), 1) << "no such directory";
    EXPECT_EQ(ZELLOGOpenFile(&log, "VERIFYSIGN.LOG", 100, 1), 1) << "no log directory configured";
    EXPECT_EQ(ZELLOGOpenFile(&log, (directory_ + "\\" + std::string(256, 'b') + ".log").c_str(), 100, 0), 1);
    EXPECT_EQ(log, untouched);
    // A null out parameter or a null handle gives 10, whereas a log that cannot be named or opened
    // gives 1.
    EXPECT_EQ(ZELLOGOpenFile(nullptr, named("app.log").c_str(), 100, 0), 10);

    // The null handle must be refused before the list is read, because this one was never started
    // with va_start.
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
    put_string(user_, zel::test::kEnvironment, "IVORNLOG", directory_);
    LogHandle *log = nullptr;
    // The last argument selects the log directory mode: the file goes into the configured
    // directory and the one in the name is dropped.
    ASSERT_EQ(ZELLOGOpenFile(&log, "C:\\elsewhere\\VERIFYSIGN.LOG", 100, 1), 0);
    EXPECT_EQ(file_bytes(directory_ + "\\VERIFYSIGN" + zel::test::session_suffix() + ".LOG"), "\xFF\xFE");
    ZELLOGCloseFile(log);
}

TEST_F(Logs, ServicesSessionNamesCarryNoNumber)
{
    for (bool known : {true, false}) {
        SCOPED_TRACE(known ? "session 0" : "no session number");
        // A static, because the lambda below may not capture anything if it is to become a
        // function pointer.
        static bool session_known;
        session_known = known;
        // The plus sign turns the lambda into a function pointer, so that Swap's type can be
        // deduced. The session number is 0 in both rounds and only the result differs, so a failed
        // query must lead to the same names as session 0.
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
    // Zero lets the real CreateMutexA run. Any other value makes the creation fail with that
    // error.
    static inline DWORD create_error = 0;
    static inline bool open_works = true;
    static inline std::vector<std::pair<DWORD, BOOL>> opens;
    static inline std::string last_name;
    Swap<decltype(platform.CreateMutexA)> create{platform.CreateMutexA,
                                                 [](LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name) -> HANDLE {
                                                     // The name is noted before the outcome is decided,
                                                     // so it is known for failed creations too.
                                                     last_name = name;
                                                     if (create_error == 0)
                                                         return CreateMutexA(security, owned, name);
                                                     SetLastError(create_error);
                                                     return nullptr;
                                                 }};
    Swap<decltype(platform.OpenMutexA)> open{platform.OpenMutexA, [](DWORD access, BOOL inherit, LPCSTR name) -> HANDLE {
        opens.push_back({access, inherit});
        // The creation was faked, so there may be no mutex of this name to open. A real one is
        // made instead, so that the library gets a handle it can wait on and close.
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
    // Only "already exists" and "access denied" suggest that a mutex is there, so only they lead
    // to an attempt to open it. Any other error, or a failed open, makes ZELLOGOpenFile return 5.
    const Case cases[] = {
        {ERROR_ALREADY_EXISTS, true, 0, true},  {ERROR_ACCESS_DENIED, true, 0, true},
        {ERROR_ALREADY_EXISTS, false, 5, true}, {ERROR_INVALID_HANDLE, true, 5, false},
        {ERROR_PATH_NOT_FOUND, true, 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.create_error);
        MutexCalls calls(c.create_error, c.open_works);
        // The handle must still have this value after a failure, which the last check of the loop
        // compares.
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
    // The mark's 2 bytes and 98 more make 100, exactly the limit given below. The content need not
    // be valid UTF-16, because rotation goes by size.
    const std::string full = "\xFF\xFE" + std::string(98, 'f');
    write_file(current("at"), full);
    // The look made while opening finds the file full, so it is moved and a new one begun before
    // any record is written.
    LogHandle *at = open("at", 100);
    EXPECT_EQ(file_bytes(secondary("at")), full) << "exactly the limit: rotated at once";
    EXPECT_EQ(file_bytes(current("at")), "\xFF\xFE");

    const std::string almost = "\xFF\xFE" + std::string(98, 'a');
    write_file(current("below"), almost);
    LogHandle *below = open("below", 101);
    EXPECT_FALSE(file_exists(secondary("below"))) << "one byte less";
    // The file is at 100 bytes against a limit of 101, so this record is still appended. It adds 7
    // characters with its line end, 14 bytes, which makes 114, and the next record rotates.
    ASSERT_EQ(ZELLOGWriteStr(below, "first", 0), 0);
    EXPECT_FALSE(file_exists(secondary("below")));
    ASSERT_EQ(ZELLOGWriteStr(below, "second", 0), 0);
    EXPECT_EQ(lines_of(current("below")), std::vector<std::wstring>{L"second"});
    // The older file holds the original bytes with "first" after them, so only the beginning is
    // compared.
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
    // Each rotation replaces the secondary file. "one" was in it until "three" moved "two" there.
    EXPECT_EQ(lines_of(secondary("gen")), std::vector<std::wstring>{L"two"});
}

// A limit below a record's length rotates after each record, and a file that
// holds nothing but its mark is no generation: it is never moved over the
// secondary file.
TEST_F(Logs, ASmallLimitRotatesAfterEachRecordAndKeepsTheGenerationBefore)
{
    for (const DWORD limit : {1u, 2u}) {
        SCOPED_TRACE(limit);
        const std::string base = "small_" + std::to_string(limit);
        LogHandle *first = open(base);
        for (const char *record : {"one", "two", "three"})
            ASSERT_EQ(ZELLOGWriteStr(first, record, 0), 0);
        LogHandle *log = open(base, limit);
        const std::vector<std::wstring> three = {L"one", L"two", L"three"};
        EXPECT_EQ(lines_of(secondary(base)), three) << "the open rotates the full file";
        EXPECT_EQ(file_bytes(current(base)), "\xFF\xFE");
        ASSERT_EQ(ZELLOGWriteStr(log, "four", 0), 0);
        EXPECT_EQ(lines_of(secondary(base)), three);
        EXPECT_EQ(lines_of(current(base)), std::vector<std::wstring>{L"four"});
        ASSERT_EQ(ZELLOGWriteStr(log, "five", 0), 0);
        EXPECT_EQ(lines_of(secondary(base)), std::vector<std::wstring>{L"four"});
        EXPECT_EQ(lines_of(current(base)), std::vector<std::wstring>{L"five"});
    }
}

TEST_F(Logs, AMissingCurrentFileNeverCostsTheSecondary)
{
    // With the limit at 0 the last write would rotate if there were a file to move. Without one,
    // the secondary file must be left alone and not replaced or deleted in preparation.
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
    EXPECT_EQ(log->diskSize, 2) << "the new file's mark";
    EXPECT_EQ(log->sizeEstimate, 2 + 4);
    EXPECT_FALSE(file_exists(secondary("del")));
}

TEST_F(Logs, TheLookIsSkippedWhileTheEstimateRunsAheadWithinTheLimit)
{
    LogHandle *log = open("skip", 10000);
    // As after another handle rotated the file: the last look found far less
    // than this handle had counted.
    log->diskSize = 100;
    // The estimate stands 4900 above the size last seen, more than the threshold of 2000, and
    // below the limit of 10000. The record then adds 8, its 7 characters and the line feed,
    // without a look.
    log->sizeEstimate = 5000;
    log->lookThreshold = 2000;
    ASSERT_EQ(ZELLOGWriteStr(log, "skipped", 0), 0);
    EXPECT_EQ(log->diskSize, 100) << "no look";
    EXPECT_EQ(log->sizeEstimate, 5008);
    EXPECT_EQ(log->lookThreshold, 2000);

    log->sizeEstimate = 10001; // past the limit: every open looks again
    ASSERT_EQ(ZELLOGWriteStr(log, "looked", 0), 0);
    // The look happens before the record is appended, so the 16 bytes of "looked" and its line end
    // are taken off the present size.
    EXPECT_EQ(log->diskSize, int64_t(file_bytes(current("skip")).size()) - 16) << "what the look found";
    EXPECT_EQ(log->lookThreshold, 1000) << "halved by a look below the limit";
}

TEST_F(Logs, AStatusThatCannotBeReadFailsTheAccess)
{
    LogHandle *log = open("status");
    // The seam is changed only after the log is open, so the first failure is that of the write
    // and not of the opening.
    Swap look{platform.GetFileSizeEx, +[](HANDLE, PLARGE_INTEGER) -> BOOL {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }};
    const int64_t estimate = log->sizeEstimate;
    EXPECT_EQ(ZELLOGWriteStr(log, "lost", 0), 1);
    // A record that was not written must not be counted.
    EXPECT_EQ(log->sizeEstimate, estimate);
    LogHandle *other = reinterpret_cast<LogHandle *>(0x1234);
    EXPECT_EQ(ZELLOGOpenFile(&other, named("status2.log").c_str(), 100, 0), 1);
    EXPECT_EQ(other, reinterpret_cast<LogHandle *>(0x1234));
}

TEST_F(Logs, AReaderHoldingTheFileDelaysTheRotationAndLosesNothing)
{
    // Each pair of records fills the 40-byte limit; the next record rotates.
    LogHandle *log = open("held", 40);
    // The mark and "A" come to 8 bytes. "B is long enough to fill it" adds 27 characters and a
    // line end, 58 bytes, for 66 in all. That is past 40, so "C" is the record that rotates.
    for (const char *record : {"A", "B is long enough to fill it", "C"})
        ASSERT_EQ(ZELLOGWriteStr(log, record, 0), 0);
    ASSERT_EQ(lines_of(secondary("held")), (std::vector<std::wstring>{L"A", L"B is long enough to fill it"}));
    ASSERT_EQ(ZELLOGWriteStr(log, "D is long enough to fill it", 0), 0);

    // A reader that does not share deletion: the rotation cannot move the file.
    HANDLE reader = CreateFileA(current("held").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The file is past its limit but cannot be moved. The record is appended to it all the same,
    // so the limit gives way and not the record.
    ASSERT_EQ(ZELLOGWriteStr(log, "E", 0), 0);
    CloseHandle(reader);
    EXPECT_EQ(lines_of(current("held")), (std::vector<std::wstring>{L"C", L"D is long enough to fill it", L"E"}));
    EXPECT_EQ(lines_of(secondary("held")), (std::vector<std::wstring>{L"A", L"B is long enough to fill it"}));

    // With the reader gone, the next record makes up for the rotation, and everything gathered
    // meanwhile moves together.
    ASSERT_EQ(ZELLOGWriteStr(log, "F", 0), 0);
    EXPECT_EQ(lines_of(secondary("held")), (std::vector<std::wstring>{L"C", L"D is long enough to fill it", L"E"}));
    EXPECT_EQ(lines_of(current("held")), std::vector<std::wstring>{L"F"});
}

// Another program holds the file without sharing its writing for a while:
// the record waits its turn, trying again after each pause.
TEST_F(Logs, AWriterWaitsItsTurnAtTheFile)
{
    LogHandle *log = open("turns");
    static HANDLE holder;
    static int pauses;
    // The holder shares reading only, so every other open for writing fails until it is closed.
    holder = CreateFileA(current("turns").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    pauses = 0;
    // No time is spent here. The third pause closes the holder, so the open that follows it must
    // succeed.
    Swap pause{platform.Sleep, +[](DWORD) {
        if (++pauses == 3)
            CloseHandle(holder);
    }};
    EXPECT_EQ(ZELLOGWriteStr(log, "after its turn", 0), 0);
    // A pause follows each failed open, and no pause follows the successful one.
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(lines_of(current("turns")), std::vector<std::wstring>{L"after its turn"});
}

// The clock the log's waits and retries are timed by, and pauses that take
// as long as Sleep(1) does with Windows' default timer resolution.
struct SlowClock {
    static inline ULONGLONG now = 0;
    static inline int pauses = 0;
    Swap<decltype(platform.GetTickCount64)> clock{platform.GetTickCount64, +[]() -> ULONGLONG { return now; }};
    Swap<decltype(platform.Sleep)> pause{platform.Sleep, +[](DWORD) {
        ++pauses;
        // Time moves only here, so elapsed() is the length of the pauses and does not depend on
        // how fast the test machine is.
        now += 16;
    }};
    SlowClock()
    {
        // elapsed() subtracts the same number, so the two must be changed together.
        now = 1000000;
        pauses = 0;
    }
    ULONGLONG elapsed() const { return now - 1000000; }
};

TEST_F(Logs, AWriterGivesUpOnAHeldFileAtTheDeadlineHoweverLongItsPausesTake)
{
    LogHandle *log = open("held_long");
    // Sharing nothing, the holder keeps out every other open for as long as the test lasts.
    HANDLE holder =
        CreateFileA(current("held_long").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    {
        SlowClock clock;
        EXPECT_EQ(ZELLOGWriteStr(log, "never its turn", 0), 1);
        // The upper bound catches a writer that counts its pauses as if each took a millisecond.
        // At 16 ms a pause, a second is over after 63 of them, while 1000 pauses would take 16
        // seconds.
        EXPECT_GE(clock.elapsed(), zel::kLogWait);
        EXPECT_LT(clock.elapsed(), zel::kLogWait + 100) << "about a second, not a count of pauses";
    }
    CloseHandle(holder);
    EXPECT_EQ(file_bytes(current("held_long")), "\xFF\xFE");
}

// A writer stuck inside a record keeps the exclusion: every other writer,
// the mutex's owner as much as one whose wait timed out, waits for it until
// the deadline, then appends all the same.
TEST_F(Logs, AWriterStuckHoldingTheExclusionCostsOthersNoRecord)
{
    LogHandle *log = open("stuck");
    HANDLE stuck = CreateFileA(current("stuck").c_str(), FILE_READ_DATA | FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    ASSERT_NE(stuck, INVALID_HANDLE_VALUE);
    OVERLAPPED byte = {};
    byte.Offset = 0xFFFFFFFE;
    byte.OffsetHigh = 0x7FFFFFFF;
    ASSERT_TRUE(LockFileEx(stuck, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &byte));
    SlowClock clock;
    {
        Swap wait{platform.WaitForSingleObject, +[](HANDLE, DWORD) -> DWORD { return WAIT_TIMEOUT; }};
        EXPECT_EQ(ZELLOGWriteStr(log, "past the stuck writer", 0), 0);
        EXPECT_GE(clock.elapsed(), zel::kLogWait) << "it waited for its turn first";
    }
    const ULONGLONG waited = clock.elapsed();
    EXPECT_EQ(ZELLOGWriteStr(log, "the owner", 0), 0);
    EXPECT_GE(clock.elapsed() - waited, zel::kLogWait) << "the owner waited for its turn too";
    EXPECT_LT(clock.elapsed() - waited, zel::kLogWait + 100);
    CloseHandle(stuck);
    EXPECT_EQ(lines_of(current("stuck")), (std::vector<std::wstring>{L"past the stuck writer", L"the owner"}));
}

// Each write to the log file, with the error of a shared lock request on the
// exclusion's byte (or the late writers' one before it) made from another
// handle meanwhile (0: granted).
struct ExclusionProbe {
    static inline std::string path;
    static inline DWORD offset = 0xFFFFFFFE;
    static inline bool failing = false;
    static inline std::vector<std::pair<DWORD, DWORD>> writes; // bytes, error
    Swap<decltype(platform.WriteFile)> write{
        platform.WriteFile,
        +[](HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) -> BOOL {
            HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
            OVERLAPPED byte = {};
            byte.Offset = offset;
            byte.OffsetHigh = 0x7FFFFFFF;
            DWORD refused = 0;
            if (LockFileEx(other, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &byte))
                UnlockFileEx(other, 0, 1, 0, &byte);
            else
                refused = GetLastError();
            CloseHandle(other);
            writes.push_back({bytes, refused});
            if (!failing || bytes == 2)
                return WriteFile(file, data, bytes, written, overlapped);
            // The record fails half way; its repair is written.
            failing = false;
            WriteFile(file, data, bytes / 4 * 2, written, overlapped);
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }};
};

// Every write a writer makes, the mark of a new file, its record and the
// repair of a record that failed part of the way, is made under the
// exclusion, by the mutex's owner as by a writer whose wait timed out: a
// shared lock request on the lock byte from another handle is refused
// meanwhile.  Past a writer stuck holding the exclusion, writers take turns
// by the byte before it, which only writers past that deadline use.
TEST_F(Logs, EveryWriteIsMadeUnderTheExclusion)
{
    struct Case {
        const char *name;
        bool timed_out, failing, stuck;
        int result;
        size_t writes; // the mark, the record, the repair
    };
    const Case cases[] = {
        {"the owner", false, false, false, 0, 2},
        {"a writer whose wait timed out", true, false, false, 0, 2},
        {"the owner's failed record and its repair", false, true, false, 1, 3},
        {"a failed record after a timed-out wait, and its repair", true, true, false, 1, 3},
        {"a writer past a stuck holder of the exclusion", true, false, true, 0, 1},
        {"a failed record past a stuck holder, and its repair", true, true, true, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = "excluded_" + std::to_string(&c - cases);
        ExclusionProbe::path = current(base);
        ExclusionProbe::offset = c.stuck ? 0xFFFFFFFD : 0xFFFFFFFE;
        ExclusionProbe::failing = c.failing;
        ExclusionProbe::writes.clear();
        static bool timed_out;
        timed_out = c.timed_out;
        Swap wait{platform.WaitForSingleObject, +[](HANDLE object, DWORD milliseconds) -> DWORD {
            return timed_out ? WAIT_TIMEOUT : WaitForSingleObject(object, milliseconds);
        }};
        // The file is opened, and its mark written, before the probe.
        LogHandle *log = c.stuck ? open(base) : nullptr;
        HANDLE stuck = c.stuck ? CreateFileA(current(base).c_str(), FILE_READ_DATA,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr)
                               : INVALID_HANDLE_VALUE;
        OVERLAPPED exclusion = {};
        exclusion.Offset = 0xFFFFFFFE;
        exclusion.OffsetHigh = 0x7FFFFFFF;
        if (c.stuck) {
            ASSERT_TRUE(LockFileEx(stuck, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &exclusion));
        }
        ExclusionProbe probe;
        if (!c.stuck)
            log = open(base);
        {
            SlowClock clock;
            EXPECT_EQ(ZELLOGWriteStr(log, "a record", 0), c.result);
        }
        if (c.stuck)
            CloseHandle(stuck);
        ASSERT_EQ(ExclusionProbe::writes.size(), c.writes);
        for (const auto &[bytes, refused] : ExclusionProbe::writes) {
            SCOPED_TRACE(bytes);
            EXPECT_EQ(refused, DWORD(ERROR_LOCK_VIOLATION)) << "written outside the exclusion";
        }
    }
}

// ---- writers held still ------------------------------------------------------------

// Where a writer is held still in its record, as a suspended process, a
// debugger or a slow share holds it.
// A short write returns success with part of the record written, an even or
// an odd number of bytes, as a write past a file-size limit does.
enum class Step {
    AfterTheOpen,
    AfterTheLook,
    BeforeTheWrite,
    BeforeAFailingWrite,
    InsideAFailingWrite,
    BeforeTheMove,
    AfterAShortEvenWrite,
    AfterAShortOddWrite,
    BeforeTheCutBack,
};

// One writer held at one step of a record on a thread of its own, owning the
// mutex, while the test's thread writes on as a writer whose wait for the
// mutex timed out (as it does after a second while the held one owns it).
class HeldWriter {
public:
    HeldWriter(Step step, std::function<int()> record)
    {
        step_ = step;
        reached_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        go_on_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        armed_ = true;
        failed_ = false;
        thread_ = std::thread([this, record] {
            held_thread_ = GetCurrentThreadId();
            result_ = record();
        });
    }
    ~HeldWriter()
    {
        if (thread_.joinable())
            release();
        held_thread_ = 0;
        CloseHandle(reached_);
        CloseHandle(go_on_);
    }
    HeldWriter(const HeldWriter &) = delete;
    HeldWriter &operator=(const HeldWriter &) = delete;

    // The limit of 30 seconds turns a step that is never reached into a failed test instead of an
    // endless wait.
    bool held() const { return WaitForSingleObject(reached_, 30000) == WAIT_OBJECT_0; }
    // Lets the writer go on; its record's result.
    int release()
    {
        SetEvent(go_on_);
        thread_.join();
        // Only after the join do the other threads get real waits again. Until then the held
        // writer may still own the mutex, and they go on timing out.
        holding_ = false;
        return result_;
    }

private:
    // All three conditions must hold: the writer has not been stopped yet, this is its step, and
    // the call comes from its thread.
    static bool at(Step step) { return armed_ && step_ == step && GetCurrentThreadId() == held_thread_; }
    static void hold()
    {
        // SetEvent and the wait may change the last error, which the library may read after the
        // hooked call, so it is put back before going on.
        const DWORD error = GetLastError();
        // A writer is held once. Disarmed, it passes the same step freely afterwards.
        armed_ = false;
        // Set before the event, so that the test's thread finds its waits timing out as soon as
        // held() returns.
        holding_ = true;
        SetEvent(reached_);
        WaitForSingleObject(go_on_, INFINITE);
        SetLastError(error);
    }
    static bool a_record(const void *data, DWORD bytes)
    {
        // Tells a record from the mark: at least two UTF-16 units, the last of them a line feed.
        // The mark is a single unit.
        return bytes >= 4 && static_cast<const wchar_t *>(data)[bytes / 2 - 1] == L'\n';
    }

    static inline Step step_;
    static inline std::atomic<bool> armed_{false}, holding_{false}, failed_{false};
    static inline std::atomic<DWORD> held_thread_{0};
    static inline HANDLE reached_, go_on_;
    std::thread thread_;
    int result_ = -1;

    Swap<decltype(platform.WaitForSingleObject)> wait_{
        platform.WaitForSingleObject, +[](HANDLE object, DWORD milliseconds) -> DWORD {
            if (holding_ && GetCurrentThreadId() != held_thread_)
                return WAIT_TIMEOUT;
            return WaitForSingleObject(object, milliseconds);
        }};
    Swap<decltype(platform.CreateFileA)> open_{
        platform.CreateFileA, +[](LPCSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD attributes, HANDLE model) -> HANDLE {
            // The cut-back of a failed record opens the file to write its end.
            if (at(Step::BeforeTheCutBack) && (access & FILE_WRITE_DATA) != 0)
                hold();
            HANDLE file = CreateFileA(path, access, sharing, security, disposition, attributes, model);
            if (at(Step::AfterTheOpen) && (access & FILE_APPEND_DATA) != 0)
                hold();
            return file;
        }};
    Swap<decltype(platform.GetFileSizeEx)> look_{platform.GetFileSizeEx, +[](HANDLE file, PLARGE_INTEGER size) -> BOOL {
        const BOOL found = GetFileSizeEx(file, size);
        if (at(Step::AfterTheLook))
            hold();
        return found;
    }};
    Swap<decltype(platform.WriteFile)> write_{
        platform.WriteFile,
        +[](HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) -> BOOL {
            if (!a_record(data, bytes))
                return WriteFile(file, data, bytes, written, overlapped);
            if (at(Step::BeforeTheWrite))
                hold();
            const bool odd = at(Step::AfterAShortOddWrite);
            if (odd || at(Step::AfterAShortEvenWrite)) {
                WriteFile(file, data, bytes / 4 * 2 + odd, written, overlapped);
                hold();
                return TRUE;
            }
            // Held before the cut-back, the record fails and its line end,
            // written while the writer is still armed, does not.
            const bool failing = at(Step::BeforeAFailingWrite) || at(Step::InsideAFailingWrite) ||
                                 (at(Step::BeforeTheCutBack) && !failed_.exchange(true));
            if (!failing)
                return WriteFile(file, data, bytes, written, overlapped);
            // The disk fills up after half of the record, in whole units.
            if (at(Step::BeforeAFailingWrite))
                hold();
            WriteFile(file, data, bytes / 4 * 2, written, overlapped);
            if (at(Step::InsideAFailingWrite))
                hold();
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }};
    Swap<decltype(platform.SetFileInformationByHandle)> move_{
        platform.SetFileInformationByHandle,
        +[](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD bytes) -> BOOL {
            if (kind == FileRenameInfo && at(Step::BeforeTheMove))
                hold();
            return SetFileInformationByHandle(file, kind, information, bytes);
        }};
};

const char *step_name(Step step)
{
    static const char *const names[] = {"after the open",         "after the look",         "before the write",
                                        "before a failing write", "inside a failing write", "before the move",
                                        "after a short even write", "after a short odd write", "before the cut-back"};
    return names[int(step)];
}

// Two handles on one log, as two processes have: S is held still at a step
// of its record while B appends.  Once S has the exclusion, B waits for it
// until the deadline and then appends without it.  Every record acknowledged
// lands whole, at the end of the file as it was when its write was carried
// out.  A write of S that fails part of the way (a full disk) returns 1, and
// neither cuts B's record off nor leaves a line for the next record to
// continue: B ends the line that S's fragment left open before its own.
TEST_F(Logs, AWriterHeldStillAtAnyStepOverwritesNothing)
{
    struct Case {
        Step step;
        int result;
        std::vector<std::wstring> lines;
    };
    // A failing write lands half of "S 1, longer than the others".
    const Case cases[] = {
        {Step::AfterTheOpen, 0, {L"S 0", L"B 0", L"B 1", L"S 1, longer than the others", L"B 2", L"S 2"}},
        {Step::AfterTheLook, 0, {L"S 0", L"B 0", L"B 1", L"S 1, longer than the others", L"B 2", L"S 2"}},
        {Step::BeforeTheWrite, 0, {L"S 0", L"B 0", L"B 1", L"S 1, longer than the others", L"B 2", L"S 2"}},
        {Step::InsideAFailingWrite, 1, {L"S 0", L"B 0", L"S 1, longer th", L"B 1", L"B 2", L"S 2"}},
        {Step::BeforeAFailingWrite, 1, {L"S 0", L"B 0", L"B 1", L"S 1, longer th", L"B 2", L"S 2"}},
        // S has ended its fragment and let the file go, and B appended and
        // closed before S could cut the fragment off: the file has grown, so
        // S leaves it as it is.
        {Step::BeforeTheCutBack, 1, {L"S 0", L"B 0", L"S 1, longer th", L"B 1", L"B 2", L"S 2"}},
        // S's record came back short and S is held before it can end the
        // line: B, past its deadlines, ends it before its own record, also
        // when the fragment's length alone does not tell it is there.
        {Step::AfterAShortEvenWrite, 1, {L"S 0", L"B 0", L"S 1, longer th", L"B 1", L"B 2", L"S 2"}},
        {Step::AfterAShortOddWrite, 1, {L"S 0", L"B 0", L"S 1, longer tha", L"B 1", L"B 2", L"S 2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(step_name(c.step));
        const std::string base = "held_" + std::to_string(int(c.step));
        LogHandle *s = open(base), *b = open(base);
        ASSERT_EQ(ZELLOGWriteStr(s, "S 0", 0), 0);
        ASSERT_EQ(ZELLOGWriteStr(b, "B 0", 0), 0);
        HeldWriter held(c.step, [s] { return ZELLOGWriteStr(s, "S 1, longer than the others", 0); });
        ASSERT_TRUE(held.held());
        {
            SlowClock clock;
            EXPECT_EQ(ZELLOGWriteStr(b, "B 1", 0), 0);
        }
        EXPECT_EQ(held.release(), c.result);
        EXPECT_EQ(ZELLOGWriteStr(b, "B 2", 0), 0);
        EXPECT_EQ(ZELLOGWriteStr(s, "S 2", 0), 0);
        EXPECT_EQ(lines_of(current(base)), c.lines);
    }
}

// A failed record is cut off again only by a writer that can hold the file
// alone: while another writer merely has it open (held still after its own
// open, say), the fragment stays and gets a line end.
TEST_F(Logs, AFailedWriteIsCutOffOnlyByAWriterAloneWithTheFile)
{
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "alone" : "another writer has the file open");
        const std::string base = alone ? "alone" : "not_alone";
        LogHandle *log = open(base);
        ASSERT_EQ(ZELLOGWriteStr(log, "one", 0), 0);
        HeldWriter held(Step::InsideAFailingWrite, [log] { return ZELLOGWriteStr(log, "two never lands", 0); });
        ASSERT_TRUE(held.held());
        // The second handle is opened while the writer is held, halfway through its record, and
        // closed only after the writer has finished. It is therefore open at the moment the
        // fragment would be cut off.
        HANDLE other = alone ? INVALID_HANDLE_VALUE
                             : CreateFileA(current(base).c_str(), FILE_APPEND_DATA,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(held.release(), 1);
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        EXPECT_EQ(ZELLOGWriteStr(log, "three", 0), 0);
        // "two never lands" with its line end is 17 units, of which 8 land: "two neve". Alone with
        // the file the writer removes them, otherwise they stay as a line and "three" starts a new
        // one.
        EXPECT_EQ(lines_of(current(base)), alone ? (std::vector<std::wstring>{L"one", L"three"})
                                                 : (std::vector<std::wstring>{L"one", L"two neve", L"three"}));
    }
}

// S's record comes back short, an even or an odd number of bytes, and S is
// held before it has repaired the fragment; B's wait for the mutex times out
// and B appends meanwhile.  B waits for the exclusion that S holds, so the
// fragment is ended before B's record: B's record starts a line of its own,
// at an even offset.  An odd fragment gets a zero byte first, which makes its
// last unit whole.
TEST_F(Logs, AShortWriteIsEndedBeforeAnotherWriterAppends)
{
    struct Case {
        Step step;
        const wchar_t *fragment;
    };
    const Case cases[] = {{Step::AfterAShortEvenWrite, L"S 1, longer th"}, {Step::AfterAShortOddWrite, L"S 1, longer tha"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(step_name(c.step));
        const std::string base = "short_" + std::to_string(int(c.step));
        LogHandle *s = open(base), *b = open(base);
        ASSERT_EQ(ZELLOGWriteStr(s, "S 0", 0), 0);
        ASSERT_EQ(ZELLOGWriteStr(b, "B 0", 0), 0);
        HeldWriter held(c.step, [s] { return ZELLOGWriteStr(s, "S 1, longer than the others", 0); });
        ASSERT_TRUE(held.held());

        // S is let go once B pauses for its turn (or B is done without one).
        static HANDLE paused;
        paused = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Swap pause{platform.Sleep, +[](DWORD milliseconds) {
            SetEvent(paused);
            Sleep(milliseconds);
        }};
        int appended = -1;
        std::thread writer([&] {
            appended = ZELLOGWriteStr(b, "B 1", 0);
            SetEvent(done);
        });
        const HANDLE either[] = {paused, done};
        EXPECT_EQ(WaitForMultipleObjects(2, either, FALSE, 30000), WAIT_OBJECT_0) << "B never waited for S";
        EXPECT_EQ(held.release(), 1);
        writer.join();
        EXPECT_EQ(appended, 0);
        EXPECT_EQ(lines_of(current(base)), (std::vector<std::wstring>{L"S 0", L"B 0", c.fragment, L"B 1"}));
        CloseHandle(done);
        CloseHandle(paused);
    }
}

// S owns the mutex and the exclusion and is held still after its look at
// the size; B waits for both until its deadlines and appends meanwhile.  B's
// record fails part of the way, an even or an odd number of bytes, on a full
// disk: its line end fails too, and S's open handle keeps it from cutting
// the fragment off.  S then ends that line before its own record, from the
// size the file has when S writes, not the one S found at its open.  When S
// found the file empty (deleted since the last record), B gave it its mark
// and S writes none.
TEST_F(Logs, AWriterHeldSinceItsLookWritesAtTheFileAsItIsThen)
{
    struct Case {
        const char *base;
        bool emptied;
        DWORD landed; // bytes of B's record, all of it when 0
        std::vector<std::wstring> lines;
    };
    const Case cases[] = {
        {"stale_even", false, 16, {L"S 0", L"B 0 neve", L"S 1"}},
        {"stale_odd", false, 17, {L"S 0", L"B 0 never", L"S 1"}},
        {"stale_empty", true, 0, {L"B 0 never lands", L"S 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        LogHandle *s = open(c.base), *b = open(c.base);
        ASSERT_EQ(ZELLOGWriteStr(s, "S 0", 0), 0);
        if (c.emptied) {
            ASSERT_TRUE(DeleteFileA(current(c.base).c_str()));
        }
        HeldWriter held(Step::AfterTheLook, [s] { return ZELLOGWriteStr(s, "S 1", 0); });
        ASSERT_TRUE(held.held());
        {
            static DWORD landed, writer;
            static int writes;
            landed = c.landed;
            writes = 0;
            writer = GetCurrentThreadId();
            Swap full{platform.WriteFile,
                      +[](HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) -> BOOL {
                          if (GetCurrentThreadId() != writer || landed == 0)
                              return WriteFile(file, data, bytes, written, overlapped);
                          *written = 0;
                          if (writes++ == 0)
                              WriteFile(file, data, landed, written, overlapped);
                          SetLastError(ERROR_DISK_FULL);
                          return FALSE;
                      }};
            SlowClock clock;
            EXPECT_EQ(ZELLOGWriteStr(b, "B 0 never lands", 0), c.landed == 0 ? 0 : 1);
        }
        EXPECT_EQ(held.release(), 0);
        EXPECT_EQ(file_bytes(current(c.base)).size() % 2, 0u) << "S's record at an odd offset";
        EXPECT_EQ(lines_of(current(c.base)), c.lines);
    }
}

// B owns the mutex and finds the file at its limit, and is held before it
// has moved it; A's wait times out meanwhile.  A appends and never rotates,
// B moves the file it measured, A's record with it: one generation survives.
TEST_F(Logs, OnlyTheOwnerRotatesAndItMovesTheFileItMeasured)
{
    for (Step step : {Step::AfterTheLook, Step::BeforeTheMove}) {
        SCOPED_TRACE(step_name(step));
        const std::string base = "rotating_" + std::to_string(int(step));
        LogHandle *a = open(base, 1000), *b = open(base, 1000), *filler = open(base, 1 << 20);
        std::vector<std::wstring> filled;
        for (int i = 0; i < 60; ++i) {
            filled.push_back(L"C " + std::to_wstring(i) + L" fills the file past its limit");
            ASSERT_EQ(ZELLOGWriteStrW(filler, filled.back().c_str(), 0), 0);
        }
        HeldWriter held(step, [b] { return ZELLOGWriteStr(b, "B 0", 0); });
        ASSERT_TRUE(held.held());
        {
            SlowClock clock; // after the look B holds the exclusion: A waits its second first
            EXPECT_EQ(ZELLOGWriteStr(a, "A 0", 0), 0);
        }
        EXPECT_FALSE(file_exists(secondary(base))) << "a writer whose wait timed out rotated";
        EXPECT_EQ(held.release(), 0);

        filled.push_back(L"A 0");
        EXPECT_EQ(lines_of(secondary(base)), filled);
        EXPECT_EQ(lines_of(current(base)), std::vector<std::wstring>{L"B 0"});
    }
}

// The log's named objects: every account may wait for the mutex and give it
// back, and map the count of writes that may have left a line open and
// change it, so that services of different accounts share a log; none may
// change a list or an owner.
std::string sddl_of(LPSECURITY_ATTRIBUTES security)
{
    char *text = nullptr;
    if (security == nullptr ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorA(
            security->lpSecurityDescriptor, SDDL_REVISION_1,
            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr))
        return "none";
    std::string descriptor = text;
    LocalFree(text);
    return descriptor;
}

TEST_F(Logs, EveryAccountMayUseTheLogsNamedObjectsAndNoneMayChangeTheirLists)
{
    static std::string mutex, count;
    mutex = count = "none";
    Swap create_mutex{platform.CreateMutexA, +[](LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name) -> HANDLE {
        mutex = sddl_of(security);
        return CreateMutexA(security, owned, name);
    }};
    Swap create_count{platform.CreateFileMappingW,
                      +[](HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection, DWORD high, DWORD low,
                          LPCWSTR name) -> HANDLE {
                          count = sddl_of(security);
                          return CreateFileMappingW(file, security, protection, high, low, name);
                      }};
    ASSERT_NE(open("everyone"), nullptr);
    // Everyone: SYNCHRONIZE and MUTEX_MODIFY_STATE, nothing else.
    EXPECT_EQ(mutex, "D:(A;;0x100001;;;WD)");
    // Everyone: SECTION_QUERY, SECTION_MAP_WRITE and SECTION_MAP_READ (0x7,
    // which SDDL spells with the directory rights' letters), nothing else.
    EXPECT_EQ(count, "D:(A;;CCDCLC;;;WD)");
}

// File names ignore case and named objects do not: handles on one log
// whose names differ only in case (ASCII or not) share one count of writes
// that may have left a line open, or a fragment one leaves open goes
// unseen by the other.  Different logs keep counts of their own.
TEST_F(Logs, NamesThatDifferOnlyInCaseShareOneCount)
{
    struct Case {
        const char *a, *b;
        bool shared;
    };
    const Case cases[] = {
        {"case8", "CASE8", true},
        {"Mixed.Name", "mIXED.nAME", true},
        {"\xE9t\xE9", "\xC9T\xC9", true}, // in the ANSI code page, 1252 here
        {"count_one", "count_two", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a);
        LogHandle *a = open(c.a), *b = open(c.b);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        InterlockedIncrement(a->openWrites);
        EXPECT_EQ(*b->openWrites, c.shared ? 1 : 0);
        InterlockedDecrement(a->openWrites);
    }
}

// Another process may create the count's section first with its pages only
// reserved.  Windows faults on the first touch of such a page; Wine commits
// it then, but reports it reserved as Windows does.  The open refuses the
// section as it refuses any name taken by another, and touches nothing.
TEST_F(Logs, ACountSectionWithReservedPagesIsRefused)
{
    HANDLE squatter = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0, 0x10000,
                                         L"ZELEOL_SQUATTED");
    ASSERT_NE(squatter, nullptr);
    void *view = MapViewOfFile(squatter, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    MEMORY_BASIC_INFORMATION page = {};
    ASSERT_EQ(VirtualQuery(view, &page, sizeof page), sizeof page);
    ASSERT_EQ(page.State, DWORD(MEM_RESERVE)) << "the test's section is not what a squatter makes";
    LogHandle *log = nullptr;
    EXPECT_EQ(ZELLOGOpenFile(&log, named("squatted.log").c_str(), 0x100000, 0), ZEL_LOG_MUTEX_UNAVAILABLE);
    EXPECT_EQ(log, nullptr);
    UnmapViewOfFile(view);
    CloseHandle(squatter);
    // Once the squatter is gone the name is the log's again.
    EXPECT_NE(open("squatted"), nullptr);
}

// A file ends in a fragment that no writer counts (its writer was killed
// and nobody else had the log open).  A new handle's first record cannot
// end that line, the disk being full, and returns 1; so the handle has not
// read a line end yet, and once there is space its next record ends the
// line before it.
TEST_F(Logs, AHandleWhoseFirstRecordCouldNotEndALineEndsItNextTime)
{
    write_file(current("uncounted"), "\xFF\xFE" "k\0 \0" "1\0"s);
    LogHandle *log = open("uncounted");
    ASSERT_NE(log, nullptr);
    {
        Swap full{platform.WriteFile, +[](HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) -> BOOL {
            *written = 0;
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }};
        EXPECT_EQ(ZELLOGWriteStr(log, "h 0", 0), 1);
    }
    EXPECT_EQ(ZELLOGWriteStr(log, "h 1", 0), 0);
    EXPECT_EQ(lines_of(current("uncounted")), (std::vector<std::wstring>{L"k 1", L"h 1"}));
}

// ---- several writers -------------------------------------------------------------------

HANDLE start_child(const std::string &arguments)
{
    return zel::test::start_program(zel::test::beside_test_program("log_child.exe"), arguments);
}

// Together 4000 records, numbered from 0 to 499 for each writer.
constexpr int kProcesses = 8, kRecords = 500;

// kProcesses writers at once, kRecords records each, tagged p0, p1, ...
void write_from_processes(const std::string &log, DWORD max_size)
{
    std::vector<HANDLE> children;
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(start_child("write \"" + log + "\" p" + std::to_string(p) + " " + std::to_string(kRecords) +
                                       " " + std::to_string(max_size)));
    // The log may be read only after every child has ended; until then records could still be
    // missing.
    wait_for(children);
}

TEST_F(Logs, ManyProcessesWriteEveryRecordOnceAndInOrder)
{
    // A limit of 100 million bytes is far more than the records need, so all of them stay in one
    // file.
    write_from_processes(named("shared.log"), 100000000);
    const auto tags = records_by_tag(lines_of(current("shared")));
    ASSERT_EQ(tags.size(), size_t(kProcesses));
    std::vector<int> all(kRecords);
    for (int i = 0; i < kRecords; ++i)
        all[i] = i;
    // Equality with 0 to 499 excludes lost, doubled and reordered records of one writer. How the
    // writers interleave is left open.
    for (const auto &[tag, sequence] : tags)
        EXPECT_EQ(sequence, all) << std::string(tag.begin(), tag.end());
    EXPECT_FALSE(file_exists(secondary("shared")));
}

TEST_F(Logs, ManyProcessesAcrossRotationsKeepAnUnbrokenTail)
{
    write_from_processes(named("small.log"), 16384);
    // The secondary file holds the older records, so it is read first and the current one added
    // after it. That gives the surviving records in the order they were written.
    std::vector<std::wstring> lines = lines_of(secondary("small"));
    const std::vector<std::wstring> newer = lines_of(current("small"));
    lines.insert(lines.end(), newer.begin(), newer.end());
    const auto tags = records_by_tag(lines);
    // Only two generations are kept, so early records are gone, and a writer that finished early
    // may be missing altogether. A tag that is present must run without a gap up to its last
    // record, 499.
    ASSERT_FALSE(tags.empty());
    for (const auto &[tag, sequence] : tags) {
        SCOPED_TRACE(std::string(tag.begin(), tag.end()));
        ASSERT_FALSE(sequence.empty());
        EXPECT_EQ(sequence.back(), kRecords - 1);
        for (size_t i = 1; i < sequence.size(); ++i)
            ASSERT_EQ(sequence[i], sequence[i - 1] + 1) << "a record missing in between";
    }
}

// The disk is full: a record's write fails part of the way, its line end
// cannot be written either, and another writer has the file open, so the
// fragment cannot be cut off.  Once there is space again, the next record,
// from another process, ends that line first (after a zero byte when the
// fragment is odd) and stands on a line of its own; also when the fragment
// is a single unit right after the mark, and when the next record is the
// failed writer's own, through a handle that has read the file's end before.
TEST_F(Logs, ALineLeftOpenOnAFullDiskIsEndedByTheNextWriterInAnyProcess)
{
    struct Case {
        const char *base;
        bool after_a_record;
        DWORD landed; // bytes of "two never lands\r\n"
        const wchar_t *fragment;
        bool next_here;
    };
    const Case cases[] = {
        {"full_even", true, 16, L"two neve", false},
        {"full_odd", true, 17, L"two never", false},
        {"full_unit", false, 2, L"t", false},
        {"full_even_here", true, 16, L"two neve", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        LogHandle *log = open(c.base);
        if (c.after_a_record) {
            ASSERT_EQ(ZELLOGWriteStr(log, "one", 0), 0);
        }
        {
            static DWORD landed;
            static int writes;
            landed = c.landed;
            writes = 0;
            Swap full{platform.WriteFile,
                      +[](HANDLE file, LPCVOID data, DWORD, LPDWORD written, LPOVERLAPPED overlapped) -> BOOL {
                          *written = 0;
                          if (writes++ == 0)
                              WriteFile(file, data, landed, written, overlapped);
                          SetLastError(ERROR_DISK_FULL);
                          return FALSE;
                      }};
            HANDLE other = CreateFileA(current(c.base).c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
            ASSERT_NE(other, INVALID_HANDLE_VALUE);
            EXPECT_EQ(ZELLOGWriteStr(log, "two never lands", 0), 1);
            CloseHandle(other);
        }
        if (c.next_here) {
            EXPECT_EQ(ZELLOGWriteStr(log, "three", 0), 0);
        }
        std::vector<HANDLE> child = {start_child("write \"" + named(std::string(c.base) + ".log") + "\" c 1 1048576")};
        wait_for(child);
        std::vector<std::wstring> lines = lines_of(current(c.base));
        std::vector<std::wstring> expected = {c.fragment};
        if (c.after_a_record)
            expected.insert(expected.begin(), L"one");
        if (c.next_here)
            expected.push_back(L"three");
        ASSERT_EQ(lines.size(), expected.size() + 1);
        EXPECT_EQ(records_by_tag({lines.back()}), (std::map<std::wstring, std::vector<int>>{{L"c", {0}}}));
        lines.pop_back();
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(Logs, TwoThreadsShareOneHandle)
{
    // Both threads use one LogHandle and so also share its estimate and threshold, unlike the
    // writers with handles of their own in the other tests.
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
    // A line such as "t0 12" is split by position: two characters of tag, a space, then the
    // number.
    for (const std::wstring &line : lines_of(current("threads")))
        tags[line.substr(0, 2)].push_back(std::stoi(line.substr(3)));
    ASSERT_EQ(tags.size(), 2u);
    for (const auto &[tag, sequence] : tags) {
        // With all 300 records of each thread there, ascending order is checked within a thread.
        // Between the two threads no order is promised.
        ASSERT_EQ(sequence.size(), 300u);
        EXPECT_TRUE(std::is_sorted(sequence.begin(), sequence.end()));
    }
}

// Writers that pass the mutex together (its wait timed out) still append
// whole lines.
TEST_F(Logs, WritersPastATimedOutWaitKeepTheirLinesWhole)
{
    // No wait succeeds, so all eight threads write without owning the mutex and only the appending
    // itself keeps their records apart.
    Swap wait{platform.WaitForSingleObject, +[](HANDLE, DWORD) -> DWORD { return WAIT_TIMEOUT; }};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t, &failures] {
            LogHandle *log = nullptr;
            // Each failed open or write adds one. The counter is atomic because all the threads
            // add to it.
            failures += ZELLOGOpenFile(&log, named("racing.log").c_str(), 100000000, 0) != 0;
            // Each thread writes a letter of its own, so a line made of two records gives itself
            // away.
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
    // A whole line is 200 copies of its first letter. A torn or merged one differs in its length
    // or its letters.
    for (const std::wstring &line : lines)
        ASSERT_EQ(line, std::wstring(200, line[0]));
}

TEST_F(Logs, AWriterThatDiesHoldingTheMutexCostsOthersASecondAtMost)
{
    // This handle keeps the mutex in existence when the child ends, so the next wait finds it
    // abandoned and not gone.
    LogHandle *log = open("dying");
    for (const char *ending : {"exit", "wait"}) {
        SCOPED_TRACE(ending);
        const std::string event_name = "zel_test_held_" + std::to_string(GetCurrentProcessId());
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
        // The child takes the mutex by the name that belongs to the log "dying", then signals the
        // event. With "exit" it ends as the owner, with "wait" it stays alive holding it.
        HANDLE holder = start_child(std::string("hold zellog_dying ") + event_name + " " + ending);
        ASSERT_NE(holder, nullptr);
        ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
        if (strcmp(ending, "exit") == 0)
            WaitForSingleObject(holder, 30000); // ended owning it: abandoned

        // The record's one wait is bounded by a second: it takes over an
        // abandoned mutex, and gives up on one held by a live owner.
        static std::vector<std::pair<DWORD, DWORD>> waits;
        waits.clear();
        {
            // The real wait is still made and only its limit and result are noted. The test's own
            // waits call Windows directly and are not in the list.
            Swap wait{platform.WaitForSingleObject, +[](HANDLE object, DWORD milliseconds) -> DWORD {
                const DWORD result = WaitForSingleObject(object, milliseconds);
                waits.push_back({milliseconds, result});
                return result;
            }};
            // The record must be written in both cases, after taking over an abandoned mutex and
            // also after the wait timed out.
            EXPECT_EQ(ZELLOGWriteStr(log, ending, 0), 0);
        }
        const DWORD outcome = strcmp(ending, "exit") == 0 ? WAIT_ABANDONED : WAIT_TIMEOUT;
        EXPECT_EQ(waits, (std::vector<std::pair<DWORD, DWORD>>{{zel::kLogWait, outcome}}));
        // The child told to wait is still running and is ended here. For the one that has already
        // exited the call changes nothing.
        TerminateProcess(holder, 0);
        // TerminateProcess returns before the process is gone, so its end is awaited. Otherwise
        // the child could still own the mutex when the log is next written.
        WaitForSingleObject(holder, 30000);
        CloseHandle(holder);
        CloseHandle(ready);
    }
    // The owner of the mutex was killed just before, and writing still works. All three records
    // must be there in order.
    EXPECT_EQ(ZELLOGWriteStr(log, "after", 0), 0);
    EXPECT_EQ(lines_of(current("dying")), (std::vector<std::wstring>{L"exit", L"wait", L"after"}));
}

} // namespace
