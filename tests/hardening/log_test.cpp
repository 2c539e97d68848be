// Log files under bad input, faults and concurrency: names at and past their
// room against no-access pages, seeded random names, every platform call and
// allocation of an open or a record failing once in turn, and eight
// processes rotating one log while one of them stops mid-record and is
// killed there.
#include <windows.h>
#include <stdlib.h>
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

#include "platform/platform.h"
#include "log/log.h"
#include "support/fault_plan.h"
#include "support/fault_seam.h"
#include "support/guard_page.h"
#include "support/log_files.h"
#include "support/random_cases.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using namespace std::literals;
using zel::platform;
using zel::PlatformCalls;
using zel::test::FailingEntry;
using zel::test::FaultPlan;
using zel::test::file_bytes;
using zel::test::file_exists;
using zel::test::GuardedPage;
using zel::test::lines_of;
using zel::test::Swap;

using HardLogs = zel::test::LogFixture;

// ---- names at and past their room ---------------------------------------------------

// A name and whether a log opens under it; every name is read from the end
// of a committed page, its terminator the page's last byte.
TEST_F(HardLogs, NamesAtAndPastTheirRoomAreReadWithinTheirTerminator)
{
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    // The composed names add a separator after the drive and after the
    // directory; the secondary name, the longest, adds the session's number
    // and _01 too.
    const std::string secondary = zel::test::session_suffix() + "_01.";
    const size_t prefix = composed("").size(), longest_base = 259 - prefix - secondary.size() - strlen("log");
    struct Case {
        std::string name;
        int result;
    };
    const Case cases[] = {
        {named(std::string(longest_base, 'b') + ".log"), 0},
        {named(std::string(longest_base + 1, 'b') + ".log"), 1},
        {named("b." + std::string(259 - prefix - 1 - secondary.size(), 'e')), 0},
        {named("b." + std::string(260 - prefix - 1 - secondary.size(), 'e')), 1},
        {named(std::string(256, 'b')), 1},
        {"C:\\" + std::string(259, 'd') + "\\a.log", 1},
        {"C:\\" + std::string(3000, 'd') + "\\a.log", 1},
        {std::string(3500, 'b'), 1},
        {named("x"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.size());
        LogHandle *log = reinterpret_cast<LogHandle *>(0x1234);
        const char *name = page.place_at_end(c.name.c_str(), c.name.size() + 1);
        ASSERT_EQ(ZELLOGOpenFile(&log, name, 100, 0), c.result);
        if (c.result != 0) {
            EXPECT_EQ(log, reinterpret_cast<LogHandle *>(0x1234));
            continue;
        }
        EXPECT_LE(strlen(log->fileName), 259u);
        EXPECT_LE(strlen(log->rolloverName), 259u);
        EXPECT_EQ(file_bytes(log->fileName), "\xFF\xFE");
        ZELLOGCloseFile(log);
    }
}

TEST_F(HardLogs, WritersReadTheirTextsWithinTheirTerminators)
{
    LogHandle *log = open("texts");
    ASSERT_NE(log, nullptr);
    GuardedPage severity_page, message_page;
    ASSERT_TRUE(severity_page.ready() && message_page.ready());
    const std::string long_message(3000, 'm');
    const std::wstring long_wide(1500, L'w');
    const char *severity = severity_page.place_at_end("SEV", 4);
    const char *message = message_page.place_at_end(long_message.c_str(), long_message.size() + 1);
    EXPECT_EQ(ZELLOGWriteSev(log, severity, message, 1, 1), 0);
    EXPECT_EQ(ZELLOGWriteStrSev(log, severity, message, 0), 0);
    EXPECT_EQ(ZELLOGWriteStrW(log, message_page.place_at_end(long_wide.c_str(), long_wide.size() + 1), 0), 0);
    const char *format = message_page.place_at_end("%s", 3);
    const auto formatted = [&](const char *text, ...) {
        va_list args;
        va_start(args, text);
        const int result = ZELLOGWriteExSev(log, severity, format, 0, 0, args);
        va_end(args);
        return result;
    };
    EXPECT_EQ(formatted(nullptr, long_message.c_str()), 0);

    const std::vector<std::wstring> lines = lines_of(current("texts"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].ends_with(L"SEV [hardening_log_test] Pid: " + std::to_wstring(GetCurrentProcessId()) +
                                   L" - Thid: " + std::to_wstring(GetCurrentThreadId()) + L" " +
                                   std::wstring(3000, L'm')));
    EXPECT_EQ(lines[1], L"SEV " + std::wstring(3000, L'm')) << "a long record is written whole";
    EXPECT_EQ(lines[2], long_wide);
    EXPECT_EQ(lines[3], L"SEV " + std::wstring(511, L'm'));
}

// ---- seeded random names ---------------------------------------------------------------

// A name built from parts of random length around their room, and what its
// two files must be called when it fits.
struct RandomName {
    std::string drive, directory, base, extension;
    DWORD session;
    const char *log_directory;
};

std::string expected_name(const RandomName &n, const char *suffix)
{
    const std::string session = n.session != 0 ? "_" + std::to_string(n.session) : "";
    std::string directory = n.log_directory != nullptr ? n.log_directory
                            : n.drive.empty()          ? n.directory
                                                       : n.drive + "\\" + n.directory;
    if (!directory.empty())
        directory += "\\";
    return directory + n.base + session + suffix + n.extension;
}

TEST(HardLogNames, RandomNamesFitTheirRoomOrAreRefused)
{
    zel::test::RandomCases random;
    const std::string log_directory = "D:\\" + std::string(200, 'l');
    const char alphabet[] = "abcXYZ019_- .$";
    const auto text = [&](size_t length) {
        std::string out;
        for (size_t i = 0; i < length; ++i)
            out += alphabet[random.below(sizeof alphabet - 1)];
        return out;
    };
    constexpr size_t kCases = 4000;
    for (size_t i = 0; i < kCases; ++i) {
        RandomName n;
        n.drive = random.chance(2) ? "C:" : "";
        n.directory = random.chance(4) ? "" : "\\" + text(random.length_near(257)) + "\\";
        n.base = text(random.length_near(random.chance(2) ? 255 : 240));
        n.base.erase(std::min(n.base.find('.'), n.base.size())); // the extension starts at the last dot
        n.extension = random.chance(5) ? "" : "." + text(random.length_near(random.chance(2) ? 254 : 8));
        n.extension.erase(std::min(n.extension.find('.', 1), n.extension.size()));
        n.session = random.chance(3) ? 0 : DWORD(random.below(100000));
        n.log_directory = random.chance(2) ? log_directory.c_str() : nullptr;
        const std::string name = n.drive + n.directory + n.base + n.extension;

        const std::string current = expected_name(n, ""), rollover = expected_name(n, "_01");
        const bool fits = n.directory.size() <= 259 && n.base.size() <= 255 && n.extension.size() <= 255 &&
                          rollover.size() <= 259 && strlen("zellog_") + n.base.size() <= 259;
        zel::LogNames names;
        memset(&names, 'x', sizeof names);
        ASSERT_EQ(zel::compose_log_names(name.c_str(), n.session, n.log_directory, names), fits)
            << random.at(i) << name;
        if (fits) {
            ASSERT_EQ(names.current, current) << random.at(i);
            ASSERT_EQ(names.rollover, rollover) << random.at(i);
            ASSERT_EQ(names.mutex, "zellog_" + n.base) << random.at(i);
        }
    }
    RecordProperty("cases", int(kCases));
}

// ---- faults ------------------------------------------------------------------------------

FaultPlan &plan() { return FaultPlan::current(); }

// Every seam entry of a log access, failing when the plan says so as the
// platform fails: the open split by its disposition, the write by what it
// writes (a failed write of a record has written half of it).
class HardLogFaults : public HardLogs {
protected:
    void SetUp() override
    {
        HardLogs::SetUp();
        ZELInit(); // once per process, before anything is counted
        plan_.count_allocations(heap_);
    }

    // Opens `base` with nothing failing and without counting anything.
    LogHandle *open_quietly(const std::string &base, DWORD max_size)
    {
        plan_.arm(0);
        return open(base, max_size);
    }

    // Whether another thread may take the log's mutex at once: nobody kept it.
    static bool mutex_is_free(const char *name)
    {
        bool free = false;
        std::thread([&] {
            HANDLE mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
            free = mutex != nullptr && WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0;
            if (free)
                ReleaseMutex(mutex);
            if (mutex != nullptr)
                CloseHandle(mutex);
        }).join();
        return free;
    }

    static DWORD handles()
    {
        DWORD count = 0;
        GetProcessHandleCount(GetCurrentProcess(), &count);
        return count;
    }

    FaultPlan plan_;
    zel::test::AllocatorLog heap_;
    // A create fails as for an existing mutex whose list refuses us: opened instead.
    FailingEntry<&PlatformCalls::CreateMutexA> create_mutex_{nullptr, ERROR_ACCESS_DENIED};
    FailingEntry<&PlatformCalls::OpenMutexA> open_mutex_{nullptr, ERROR_ACCESS_DENIED};
    // The same for the count of writes that may have left a line open.
    FailingEntry<&PlatformCalls::LCMapStringEx> fold_count_{0, ERROR_INVALID_PARAMETER};
    FailingEntry<&PlatformCalls::CreateFileMappingW> create_count_{nullptr, ERROR_ACCESS_DENIED};
    FailingEntry<&PlatformCalls::OpenFileMappingW> open_count_{nullptr, ERROR_ACCESS_DENIED};
    FailingEntry<&PlatformCalls::MapViewOfFile> map_count_{nullptr, ERROR_NOT_ENOUGH_MEMORY};
    FailingEntry<&PlatformCalls::VirtualQuery> query_count_{0, ERROR_INVALID_PARAMETER};
    FailingEntry<&PlatformCalls::WaitForSingleObject> wait_{WAIT_FAILED, ERROR_INVALID_HANDLE};
    FailingEntry<&PlatformCalls::ProcessIdToSessionId> session_{FALSE, ERROR_ACCESS_DENIED};
    // The rotation's handle, whose look is the rotation's own.
    static inline HANDLE moving_ = INVALID_HANDLE_VALUE;
    Swap<decltype(platform.GetFileSizeEx)> look_{platform.GetFileSizeEx, [](HANDLE file, PLARGE_INTEGER size) -> BOOL {
        if (!plan().fail(file == moving_ ? "GetFileSizeEx move" : "GetFileSizeEx"))
            return GetFileSizeEx(file, size);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }};
    // The open for appending, the rotation's, and the one that cuts a failed
    // record off.
    Swap<decltype(platform.CreateFileA)> open_file_{
        platform.CreateFileA, [](LPCSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD attributes, HANDLE model) -> HANDLE {
            const char *call = (access & DELETE) != 0           ? "CreateFileA move"
                               : (access & FILE_APPEND_DATA) != 0 ? "CreateFileA append"
                                                                  : "CreateFileA alone";
            if (plan().fail(call)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
            HANDLE file = CreateFileA(path, access, sharing, security, disposition, attributes, model);
            moving_ = (access & DELETE) != 0 ? file : INVALID_HANDLE_VALUE;
            return file;
        }};
    Swap<decltype(platform.SetFileInformationByHandle)> move_{
        platform.SetFileInformationByHandle,
        [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD bytes) -> BOOL {
            if (!plan().fail(kind == FileRenameInfo ? "SetFileInformationByHandle move" : "SetFileInformationByHandle cut"))
                return SetFileInformationByHandle(file, kind, information, bytes);
            SetLastError(ERROR_SHARING_VIOLATION);
            return FALSE;
        }};
    FailingEntry<&PlatformCalls::LockFileEx> lock_{FALSE, ERROR_INVALID_HANDLE};
    // The read of the file's last bytes that tells whether a line is open.
    FailingEntry<&PlatformCalls::ReadFile> tail_{FALSE, ERROR_ACCESS_DENIED};
    Swap<decltype(platform.WriteFile)> write_{
        platform.WriteFile, [](HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) -> BOOL {
            if (!plan().fail(bytes == 2 ? "WriteFile mark" : "WriteFile record"))
                return WriteFile(file, data, bytes, written, overlapped);
            // The disk fills up part of the way through.
            WriteFile(file, data, bytes / 2 - 1, written, overlapped);
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }};
    FailingEntry<&PlatformCalls::wstrdate_s> date_{EINVAL};
    FailingEntry<&PlatformCalls::wstrtime_s> time_{EINVAL};
};

// The lines of a log file that may be missing or empty, as a failed open
// can leave it: what is there is whole lines.
std::vector<std::wstring> whole_lines(const std::string &path)
{
    return file_bytes(path).empty() ? std::vector<std::wstring>{} : lines_of(path);
}

// What an open gives when a call fails: the log is still opened when the
// failure has a way around (a second mutex call, the append open after the
// fresh one, a rotation put off to the next look, a wait given up).
int open_result(const FaultPlan &p)
{
    if (p.failed("OpenMutexA") || p.failed("LCMapStringEx") || p.failed("OpenFileMappingW") ||
        p.failed("MapViewOfFile") || p.failed("VirtualQuery"))
        return 5;
    if (p.failed("GetFileSizeEx") || p.failed("CreateFileA append") || p.failed("WriteFile mark") ||
        p.failed("allocate"))
        return 1;
    return 0;
}

// Whether a look at a full file moves it: the writer owns the mutex, and
// measures and moves it.
bool rotates(const FaultPlan &p)
{
    return !p.failed("WaitForSingleObject") && !p.failed("CreateFileA move") && !p.failed("GetFileSizeEx move") &&
           !p.failed("SetFileInformationByHandle move");
}

TEST_F(HardLogFaults, EveryFailingCallOfAnOpenGivesItsResultAndKeepsNothing)
{
    // A second handle keeps the mutex in existence, so that a create refused
    // with access denied is followed by an open of the existing mutex.
    ASSERT_NE(open_quietly("keeper", 100), nullptr);
    // Exactly the limit of 100 bytes, in whole lines.
    const std::wstring full_text = L"\xFEFF" + std::wstring(47, L'f') + L"\r\n";
    const std::string full(reinterpret_cast<const char *>(full_text.data()), full_text.size() * 2);
    for (const char *start : {"new", "existing", "full"}) {
        SCOPED_TRACE(start);
        plan_.each_call_in_turn([&] {
            DeleteFileA(current("keeper").c_str());
            DeleteFileA(secondary("keeper").c_str());
            if (strcmp(start, "existing") == 0)
                write_file(current("keeper"), "\xFF\xFE" "a\0\r\0\n\0"s);
            if (strcmp(start, "full") == 0)
                write_file(current("keeper"), full);
            const DWORD handles_before = handles();
            heap_.clear();

            LogHandle *log = reinterpret_cast<LogHandle *>(0x1234);
            const int result = ZELLOGOpenFile(&log, named("keeper.log").c_str(), 100, 0);
            SCOPED_TRACE(plan_.failed());
            EXPECT_EQ(result, open_result(plan_));
            EXPECT_TRUE(mutex_is_free("zellog_keeper"));
            if (result != 0) {
                EXPECT_EQ(log, reinterpret_cast<LogHandle *>(0x1234)) << "the out-parameter is untouched";
                EXPECT_TRUE(heap_.live().empty());
                EXPECT_EQ(handles(), handles_before);
            } else {
                // Without the session number the names are others.
                const bool numbered = !plan_.failed("ProcessIdToSessionId");
                const bool rotated = strcmp(start, "full") == 0 && rotates(plan_) && numbered;
                const std::string file = numbered ? current("keeper") : composed("keeper.log");
                EXPECT_EQ(log->fileName, file);
                EXPECT_EQ(file_bytes(file).substr(0, 2), "\xFF\xFE");
                EXPECT_EQ(file_exists(secondary("keeper")), rotated);
                ZELLOGCloseFile(log);
                EXPECT_TRUE(heap_.live().empty());
                EXPECT_EQ(handles(), handles_before);
                DeleteFileA(composed("keeper.log").c_str());
            }
            whole_lines(current("keeper"));
        });
    }
    RecordProperty("faults", int(plan_.injected));
}

TEST_F(HardLogFaults, EveryFailingCallOfARecordGivesItsResultAndLeavesWholeLines)
{
    // Messages run past the record's own buffer, so that it allocates.
    struct Writer {
        const char *name;
        bool dated;
        std::function<int(LogHandle *, const char *)> write;
    };
    const Writer writers[] = {
        {"write", true, [](LogHandle *l, const char *m) { return ZELLOGWrite(l, m, 1, 1); }},
        {"severity", true, [](LogHandle *l, const char *m) { return ZELLOGWriteSev(l, "WARN", m, 1, 0); }},
        {"string", true, [](LogHandle *l, const char *m) { return ZELLOGWriteStr(l, m, 1); }},
        {"string_severity", false, [](LogHandle *l, const char *m) { return ZELLOGWriteStrSev(l, "WARN", m, 0); }},
        {"wide", true,
         [](LogHandle *l, const char *m) { return ZELLOGWriteStrW(l, std::wstring(m, m + strlen(m)).c_str(), 1); }},
    };
    for (const Writer &w : writers)
        for (const bool rotating : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (rotating ? ", rotating" : ""));
            // A limit of 0 rotates at every look: the record starts a new file.
            const std::string base = std::string(w.name) + (rotating ? "_r" : "");
            LogHandle *log = open_quietly(base, rotating ? 0 : 1 << 20);
            ASSERT_NE(log, nullptr);
            int run = 0;
            plan_.each_call_in_turn([&] {
                // Every run finds a record in the file, so that every run
                // rotates: a file holding only its mark is not rotated.
                if (rotating)
                    write_file(log->fileName, "\xFF\xFE" "p\0\r\0\n\0"s);
                // Each run's record is told apart by its number.
                const std::string message = std::string(700, 'L') + " " + std::to_string(++run);
                const std::wstring line_end = L" " + std::to_wstring(run);
                heap_.clear();
                const int64_t estimate = log->sizeEstimate;
                const int result = w.write(log, message.c_str());
                const std::string &failed = plan_.failed();
                SCOPED_TRACE(failed);
                const bool lost = failed == "GetFileSizeEx" || failed == "CreateFileA append" ||
                                  failed.starts_with("WriteFile") || failed == "ReadFile" || failed == "allocate";
                EXPECT_EQ(result, lost ? 1 : 0);
                EXPECT_TRUE(mutex_is_free(("zellog_" + base).c_str()));
                EXPECT_TRUE(heap_.live().empty());

                const std::vector<std::wstring> after = whole_lines(log->fileName);
                const bool landed = !after.empty() && after.back().ends_with(line_end);
                EXPECT_EQ(landed, !lost) << "a record is written whole or not at all";
                // Every line is ended, so no write stays counted: the next
                // record may skip the read of the file's end.
                EXPECT_EQ(*log->openWrites, 0);
                // The look failed, before any rotation: the counters are as they were.
                // (The size read again before the write fails as the write does.)
                const auto &calls = plan_.calls;
                if (failed == "GetFileSizeEx" && std::find(calls.begin(), calls.end(), "CreateFileA move") == calls.end() &&
                    std::count(calls.begin(), calls.end(), "GetFileSizeEx") == 1) {
                    EXPECT_EQ(log->sizeEstimate, estimate);
                }
                if (lost)
                    return;
                ASSERT_FALSE(after.empty());
                const std::wstring &line = after.back();
                EXPECT_TRUE(line.ends_with(std::wstring(700, L'L') + line_end));
                // The reading that failed is left out with its space.
                static const std::wregex date(LR"(^\d\d/\d\d/\d\d .*)"), time(LR"(^(\d\d/\d\d/\d\d )?\d\d:\d\d:\d\d .*)");
                EXPECT_EQ(std::regex_match(line, date), w.dated && failed != "wstrdate_s");
                EXPECT_EQ(std::regex_match(line, time), w.dated && failed != "wstrtime_s");
            });
        }
    RecordProperty("faults", int(plan_.injected));
}

// ---- eight processes, one stopped mid-record and killed --------------------------------

constexpr int kWriters = 7, kRecords = 400, kStallAfter = 20;

// Seven writers share one small log that rotates every five hundred records
// or so; the eighth stops inside a record, holding the mutex and the file,
// and is killed there.  The others go on: a record of this process that
// starts after the kill gets through at once, the writers left all finish,
// each file holds whole records only, and the records of every writer that
// lived form one unbroken run up to its last: nothing was lost but what
// rotation drops, the oldest.
TEST_F(HardLogs, EightProcessesRotateOneLogWhileOneIsKilledMidRecord)
{
    const std::string log_name = named("shared.log"), event_name = "zel_stalled_" + std::to_string(GetCurrentProcessId());
    HANDLE stalled = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
    std::vector<HANDLE> writers;
    for (int p = 0; p < kWriters; ++p)
        writers.push_back(zel::test::start_program(zel::test::beside_test_program("log_child.exe"),
                                                   "write \"" + log_name + "\" p" + std::to_string(p) + " " +
                                                       std::to_string(kRecords) + " 65536"));
    HANDLE stopping = zel::test::start_program(zel::test::beside_test_program("stalling_log_child.exe"),
                                               "\"" + log_name + "\" s " + std::to_string(kStallAfter) + " 65536 " +
                                                   event_name);
    ASSERT_NE(stopping, nullptr);
    ASSERT_EQ(WaitForSingleObject(stalled, 60000), WAIT_OBJECT_0) << "the writer never reached its stop";
    TerminateProcess(stopping, 9);
    WaitForSingleObject(stopping, 30000);
    CloseHandle(stopping);

    // The liveness bound is a loose one: the others go on within about a second.
    HANDLE written = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> result{-1};
    std::thread parent([&] {
        LogHandle *log = nullptr;
        result = ZELLOGOpenFile(&log, log_name.c_str(), 65536, 0);
        if (result == 0) {
            result = ZELLOGWriteSev(log, "INFO", "parent 0", 1, 1);
            ZELLOGCloseFile(log);
        }
        SetEvent(written);
    });
    EXPECT_EQ(WaitForSingleObject(written, 15000), WAIT_OBJECT_0) << "the writer killed mid-record still blocks the others";
    parent.join();
    EXPECT_EQ(result, 0);
    zel::test::wait_for(writers);

    std::vector<std::wstring> lines = lines_of(secondary("shared"));
    const std::vector<std::wstring> newer = lines_of(current("shared"));
    lines.insert(lines.end(), newer.begin(), newer.end());
    const auto tags = zel::test::records_by_tag(lines);
    EXPECT_TRUE(file_exists(secondary("shared"))) << "the log rotated";
    size_t survivors = 0;
    for (int p = 0; p < kWriters; ++p) {
        // A writer that finished early may have rotated away whole.
        const std::wstring tag = L"p" + std::to_wstring(p);
        if (!tags.count(tag))
            continue;
        SCOPED_TRACE(std::string(tag.begin(), tag.end()));
        ++survivors;
        const std::vector<int> &sequence = tags.at(tag);
        EXPECT_EQ(sequence.back(), kRecords - 1);
        for (size_t i = 1; i < sequence.size(); ++i)
            ASSERT_EQ(sequence[i], sequence[i - 1] + 1) << "a record missing in between";
    }
    EXPECT_GT(survivors, 0u);
    if (tags.count(L"s")) {
        const std::vector<int> &killed = tags.at(L"s");
        EXPECT_LT(killed.back(), kStallAfter) << "the record it was killed in never landed";
    }
    CloseHandle(written);
    CloseHandle(stalled);
    RecordProperty("records written", kWriters * kRecords + kStallAfter + 1);
    RecordProperty("records kept", int(lines.size()));
}

// ---- a writer killed between a short write and its line end ------------------------

// A writer's record comes back short, an even or an odd number of bytes, and
// its process ends before it can end that line.  The next record stands on a
// line of its own: the line left open is ended first, after a zero byte when
// it is odd.  That holds for a handle of another process that read the
// file's end before (the skipped read is not skipped then), also when the
// killed writer spelled the log's name in other case, and for a new process
// when nobody else had the log open as the writer ended (so nothing the
// writers share outlived it).
TEST_F(HardLogs, ALineLeftOpenByAKilledWriterIsEndedBeforeTheNextRecord)
{
    struct Case {
        const char *base;
        DWORD landed; // bytes of "killed 1\r\n"
        bool kept_open;
        const wchar_t *fragment;
        bool shouted = false; // the killed writer names the log in upper case
    };
    const Case cases[] = {
        {"killed_even", 8, true, L"kill"},
        {"killed_odd", 9, true, L"kille"},
        {"killed_cased", 8, true, L"kill", true},
        {"killed_alone_even", 8, false, L"kill"},
        {"killed_alone_odd", 9, false, L"kille"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        const std::string log_name = named(std::string(c.base) + ".log");
        std::string killed_name = std::string(c.base) + ".log";
        if (c.shouted)
            std::transform(killed_name.begin(), killed_name.end(), killed_name.begin(),
                           [](char letter) { return char(toupper(static_cast<unsigned char>(letter))); });
        killed_name = named(killed_name);
        LogHandle *log = c.kept_open ? open(c.base) : nullptr;
        if (log != nullptr) {
            ASSERT_EQ(ZELLOGWriteStr(log, "before", 0), 0);
        }
        HANDLE killed = zel::test::start_program(zel::test::beside_test_program("stalling_log_child.exe"),
                                                 "killed-short \"" + killed_name + "\" killed 1 " +
                                                     std::to_string(c.landed));
        ASSERT_NE(killed, nullptr);
        ASSERT_EQ(WaitForSingleObject(killed, 60000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(killed, &code);
        CloseHandle(killed);
        ASSERT_EQ(code, 9u) << "the writer was not killed in its short write";

        std::vector<std::wstring> expected = {L"killed 0", c.fragment};
        if (log != nullptr) {
            expected.insert(expected.begin(), L"before");
            EXPECT_EQ(ZELLOGWriteStr(log, "after", 0), 0);
            expected.push_back(L"after");
        }
        std::vector<HANDLE> child = {zel::test::start_program(zel::test::beside_test_program("log_child.exe"),
                                                              "write \"" + log_name + "\" c 1 1048576")};
        zel::test::wait_for(child);
        std::vector<std::wstring> lines = lines_of(current(c.base));
        ASSERT_EQ(lines.size(), expected.size() + 1);
        EXPECT_EQ(zel::test::records_by_tag({lines.back()}), (std::map<std::wstring, std::vector<int>>{{L"c", {0}}}));
        lines.pop_back();
        EXPECT_EQ(lines, expected);
    }
}

// ---- an owner and writers past its mutex, all appending at once ------------------------

constexpr int kOwnerRecords = 2000, kTimedOutWriters = 4, kTimedOutRecords = 500;

// One process owns the log's mutex and keeps it while it writes; four
// others, whose waits for it time out, write beside it, all at full speed
// and none held anywhere.  Every record of every writer is in the file
// exactly once, whole, in its writer's order: none overwritten, none lost.
// An emulated append that reads the size and writes there in two steps
// would let two such writers land at one offset; the exclusion that every
// writer takes keeps them apart.
TEST_F(HardLogs, AnOwnerAndWritersPastItsMutexLoseNoRecord)
{
    const std::string log_name = named("racing.log"), tag = std::to_string(GetCurrentProcessId());
    const std::string ready_name = "zel_racing_ready_" + tag, go_name = "zel_racing_go_" + tag;
    HANDLE ready = CreateSemaphoreA(nullptr, 0, kTimedOutWriters + 1, ready_name.c_str());
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, go_name.c_str());
    std::vector<HANDLE> writers = {zel::test::start_program(
        zel::test::beside_test_program("log_child.exe"), "own \"" + log_name + "\" owner " +
                                                             std::to_string(kOwnerRecords) + " zellog_racing " +
                                                             ready_name + " " + go_name)};
    ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "the owner never took the mutex";
    for (int p = 0; p < kTimedOutWriters; ++p)
        writers.push_back(zel::test::start_program(zel::test::beside_test_program("stalling_log_child.exe"),
                                                   "timed-out \"" + log_name + "\" t" + std::to_string(p) + " " +
                                                       std::to_string(kTimedOutRecords) + " " + ready_name + " " +
                                                       go_name));
    for (int p = 0; p < kTimedOutWriters; ++p)
        ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "a writer never opened the log";
    SetEvent(go);
    zel::test::wait_for(writers);

    const auto tags = zel::test::records_by_tag(lines_of(current("racing")));
    std::map<std::wstring, std::vector<int>> expected;
    for (int i = 0; i < kOwnerRecords; ++i)
        expected[L"owner"].push_back(i);
    for (int p = 0; p < kTimedOutWriters; ++p)
        for (int i = 0; i < kTimedOutRecords; ++i)
            expected[L"t" + std::to_wstring(p)].push_back(i);
    EXPECT_TRUE(tags == expected) << "a record lost, overwritten or out of its writer's order";
    for (const auto &[writer, sequence] : tags)
        EXPECT_EQ(sequence.size(), expected[writer].size()) << std::string(writer.begin(), writer.end());
    EXPECT_FALSE(file_exists(secondary("racing")));
    CloseHandle(go);
    CloseHandle(ready);
    RecordProperty("records written", kOwnerRecords + kTimedOutWriters * kTimedOutRecords);
}

} // namespace
