// zeltool's parts, tested directly: its output writer, record splitting and
// log reading, the follower, and the small routines whose boundaries only a
// direct test reaches.  The tool's platform calls are failed or observed
// through its own seam (tools/zeltool/system.h).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arguments.h"
#include "collector.h"
#include "forward_message.h"
#include "forward_state.h"
#include "json.h"
#include "log_read.h"
#include "log_split.h"
#include "origin.h"
#include "output.h"
#include "support/random_cases.h"
#include "support/seam.h"
#include "system.h"
#include "text.h"
#include "tool.h"

namespace {

using zel::test::Swap;
using namespace zeltool;

// ---- what the tool writes, captured --------------------------------------------------

HANDLE const kOut = reinterpret_cast<HANDLE>(0x1001), kErr = reinterpret_cast<HANDLE>(0x1002);

struct Written {
    std::string out, err;
    size_t out_calls = 0;
    DWORD fail_with = ERROR_SUCCESS; // the code standard output's writes fail with
    size_t fail_after = 0;           // writes to standard output that succeed first
    DWORD largest_write = ~0u;       // the most a write takes; the rest is left for the next
    bool zero_byte_probe_fails = false;
} written;

BOOL WINAPI captured_write(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD done, LPOVERLAPPED)
{
    *done = 0;
    if (file == kErr) {
        written.err.append(static_cast<const char *>(data), bytes);
        *done = bytes;
        return TRUE;
    }
    if (file != kOut)
        return kSystemDefaults.WriteFile(file, data, bytes, done, nullptr);
    if (bytes == 0 && written.zero_byte_probe_fails) {
        SetLastError(ERROR_NO_DATA);
        return FALSE;
    }
    if (written.fail_with != ERROR_SUCCESS && written.out_calls++ >= written.fail_after) {
        SetLastError(written.fail_with);
        return FALSE;
    }
    const DWORD taken = std::min(bytes, written.largest_write);
    written.out.append(static_cast<const char *>(data), taken);
    *done = taken;
    return TRUE;
}

// Standard output and error are pipes whose writes land in `written`.
class Captured : public testing::Test {
protected:
    Captured()
    {
        written = Written();
        standard_output().reset();
    }
    ~Captured() override { standard_output().reset(); }

    Swap<decltype(system_calls.GetStdHandle)> handles_{
        system_calls.GetStdHandle, [](DWORD which) -> HANDLE { return which == STD_ERROR_HANDLE ? kErr : kOut; }};
    Swap<decltype(system_calls.GetConsoleMode)> console_{system_calls.GetConsoleMode,
                                                         [](HANDLE, LPDWORD) -> BOOL { return FALSE; }};
    Swap<decltype(system_calls.GetFileType)> type_{system_calls.GetFileType,
                                                   [](HANDLE) -> DWORD { return FILE_TYPE_PIPE; }};
    Swap<decltype(system_calls.WriteFile)> write_{system_calls.WriteFile, captured_write};
};

using ZeltoolOutput = Captured;

TEST_F(ZeltoolOutput, AFailedWriteIsOneLineAndExit1AndAClosedReaderEndsQuietly)
{
    const struct {
        DWORD error;
        size_t after; // writes that succeed first
        int status;
        std::string err;
    } cases[] = {
        {ERROR_DISK_FULL, 0, kFailed, "zeltool: standard output cannot be written (" + error_text(112) + ")\n"},
        {ERROR_ACCESS_DENIED, 0, kFailed, "zeltool: standard output cannot be written (" + error_text(5) + ")\n"},
        {ERROR_PIPE_NOT_CONNECTED, 0, kFailed, ""},
        {ERROR_NO_DATA, 0, kFailed, ""},
        {ERROR_BROKEN_PIPE, 0, kFailed, ""},
        {ERROR_SUCCESS, 0, kSuccess, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        written = Written();
        written.fail_with = c.error;
        written.fail_after = c.after;
        standard_output().reset();
        EXPECT_EQ(run_tool({"version", "split", "v01.02.03.04"}), c.status);
        EXPECT_EQ(written.err, c.err);
        EXPECT_EQ(written.out, c.error == ERROR_SUCCESS ? "prefix   V\nnumbers  1 2 3 4\n" : "");
    }
}

TEST_F(ZeltoolOutput, AnErrorLineEscapesTheControlCharactersOfWhatItNames)
{
    for (const char *name : {"Z:\\tmp\\x\ny", "a\x1B[2Jb\r"}) {
        SCOPED_TRACE(printable(name));
        written = Written();
        run_tool({"version", "split", name});
        EXPECT_EQ(written.err, "zeltool: '" + printable(name) +
                                   "' is not a version string (a prefix and four two-digit numbers)\n");
    }
}

TEST_F(ZeltoolOutput, StopsAtTheFirstFailedWriteOfALongOutput)
{
    // Much more than the writer holds: it writes, and fails, part of the way.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i) + "\n";
    for (DWORD error : {DWORD(ERROR_DISK_FULL), DWORD(ERROR_NO_DATA)}) {
        SCOPED_TRACE(error);
        written = Written();
        written.fail_with = error;
        written.fail_after = 1;
        standard_output().reset();
        bool thrown = false;
        try {
            for (size_t at = 0; at < text.size(); at += 100)
                out(std::string_view(text).substr(at, 100));
            standard_output().flush();
        } catch (const Failure &) {
            thrown = error == ERROR_DISK_FULL;
        } catch (const OutputClosed &) {
            thrown = error == ERROR_NO_DATA;
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(written.out_calls, 2u) << "a write after the failed one";
        // Nothing more is tried once a write failed.
        out("more");
        standard_output().flush();
        EXPECT_EQ(written.out_calls, 2u);
        EXPECT_TRUE(text.starts_with(written.out));
    }
}

TEST_F(ZeltoolOutput, ShortWritesAreContinuedAndAWriteOfNothingFails)
{
    written.largest_write = 7;
    out("a text longer than one short write");
    standard_output().flush();
    EXPECT_EQ(written.out, "a text longer than one short write");

    written = Written();
    written.largest_write = 0;
    standard_output().reset();
    out("x");
    EXPECT_THROW(standard_output().flush(), Failure);
}

TEST_F(ZeltoolOutput, ToAConsoleItWritesUtf16)
{
    static std::wstring console;
    console.clear();
    Swap<decltype(system_calls.GetConsoleMode)> is_console{system_calls.GetConsoleMode,
                                                           [](HANDLE, LPDWORD) -> BOOL { return TRUE; }};
    Swap<decltype(system_calls.WriteConsoleW)> to_console{
        system_calls.WriteConsoleW, [](HANDLE, const VOID *text, DWORD units, LPDWORD done, LPVOID) -> BOOL {
            console.append(static_cast<const wchar_t *>(text), units);
            *done = units;
            return TRUE;
        }};
    standard_output().reset();
    out("caf\xC3\xA9 \xE6\x97\xA5\n");
    standard_output().flush();
    EXPECT_EQ(console, L"caf\u00E9 \u65E5\n");
}

TEST_F(ZeltoolOutput, AReaderThatHasGoneIsSeenWithoutWriting)
{
    EXPECT_FALSE(standard_output().reader_gone());
    written.zero_byte_probe_fails = true;
    EXPECT_TRUE(standard_output().reader_gone());
    EXPECT_EQ(written.out, "");
}

// ---- record splitting --------------------------------------------------------------------

std::wstring wide(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

struct Split {
    std::string text;
    ULONGLONG end;
    ULONGLONG damaged;
    bool operator==(const Split &) const = default;
};

// The records of `units` (the file's text after its mark), fed in pieces of
// `piece` units.
std::vector<Split> split(const std::wstring &units, bool dated, size_t piece = ~size_t(0))
{
    std::vector<Split> records;
    const RecordSink sink = [&](LogRecord &&record, ULONGLONG end) {
        records.push_back({record.text, end, record.damaged});
    };
    RecordSplitter splitter(dated);
    for (size_t at = 0; at < units.size(); at += std::min(piece, units.size() - at))
        splitter.feed(units.data() + at, std::min(piece, units.size() - at), kMarkSize + 2 * at, sink);
    splitter.finish(kMarkSize + 2 * units.size(), sink);
    return records;
}

std::vector<std::string> texts(const std::vector<Split> &records)
{
    std::vector<std::string> all;
    for (const Split &record : records)
        all.push_back(record.text);
    return all;
}

std::wstring undated_lines(size_t count)
{
    std::wstring lines;
    for (size_t i = 0; i < count; ++i)
        lines += L"u\r\n";
    return lines;
}

TEST(ZeltoolRecords, RecordsOfEveryShape)
{
    const std::string d = "01/02/24 10:00:00 ";
    const struct {
        const char *what;
        std::wstring units;
        bool dated;
        std::vector<std::string> records;
    } cases[] = {
        {"lines after a dated line belong to it", wide(d + "a\r\n  more\r\n" + d + "b\r\n"), true,
         {d + "a\n  more", d + "b"}},
        {"a writer's identity starts a record", wide(d + "a\r\nINFO [m] Pid: 1 - Thid: 2 x\r\n"), true,
         {d + "a", "INFO [m] Pid: 1 - Thid: 2 x"}},
        {"an identity without its last space does not", wide(d + "a\r\n[m] Pid: 1 - Thid: 2\r\n"), true,
         {d + "a\n[m] Pid: 1 - Thid: 2"}},
        {"without a date each line is a record", wide("a\r\n  b\r\n"), false, {"a", "  b"}},
        {"a lone CR is kept, the CR before a line feed dropped", wide("a\rb\r\nc\n"), false, {"a\rb", "c"}},
        {"a last line without its end", wide("a\r\nb"), false, {"a", "b"}},
        {"an empty line is a record of its own", wide("a\r\n\r\nb\r\n"), false, {"a", "", "b"}},
        {"NULs are one marked stretch between lines",
         wide("a\r\nb") + std::wstring(5, L'\0') + wide("c\r\n"), false,
         {"a", "b", "[damaged: 10 bytes of NUL]", "c"}},
        {"a file of NULs alone", std::wstring(3, L'\0'), true, {"[damaged: 6 bytes of NUL]"}},
        {"1000 lines are one record", wide(d + "h\r\n") + undated_lines(999), true,
         {d + "h" + [] {
              std::string rest;
              for (int i = 0; i < 999; ++i)
                  rest += "\nu";
              return rest;
          }()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(texts(split(c.units, c.dated)), c.records);
        // However the text arrives, it splits alike.
        for (size_t piece : {1, 2, 3, 7})
            EXPECT_EQ(split(c.units, c.dated, piece), split(c.units, c.dated)) << piece;
    }
}

TEST(ZeltoolRecords, LongRecordsAreCutAtTheirLimits)
{
    const std::wstring head = wide("01/02/24 10:00:00 h\r\n");
    // 1001 lines: the thousand-and-first begins a record.
    std::vector<std::string> records = texts(split(head + undated_lines(1000), true));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::count(records[0].begin(), records[0].end(), '\n'), 999);
    EXPECT_EQ(records[1], "u");

    // A line longer than a record goes in pieces, never cut inside a CR LF
    // or a surrogate pair.
    for (const std::wstring &tail : {std::wstring(L"\r\n"), std::wstring(L"\xD83D\xDE00\r\n")}) {
        const std::wstring line = std::wstring(kRecordUnits - 1, L'x') + tail;
        const std::vector<Split> pieces = split(line + L"next\r\n", false);
        // The CR LF ends the line; the pair begins the next piece.
        const std::vector<std::string> expected =
            tail.size() == 2 ? std::vector<std::string>{std::string(kRecordUnits - 1, 'x'), "next"}
                             : std::vector<std::string>{std::string(kRecordUnits - 1, 'x'), "\xF0\x9F\x98\x80", "next"};
        EXPECT_TRUE(texts(pieces) == expected) << pieces.size();
    }
    // Offsets: each record ends just past its last line.
    const std::vector<Split> ends = split(wide("ab\r\nc\r\n"), false);
    EXPECT_EQ(ends[0].end, kMarkSize + 8);
    EXPECT_EQ(ends[1].end, kMarkSize + 14);
}

TEST(ZeltoolRecords, FieldsOfARecord)
{
    const struct {
        std::string text;
        std::string date, time, severity, module;
        long long pid, thread;
        std::string message;
    } cases[] = {
        {"01/02/24 10:00:00 INFO [svc] Pid: 10 - Thid: 11 started", "01/02/24", "10:00:00", "INFO", "svc", 10, 11,
         "started"},
        {"01/02/24 10:00:00 [svc] Pid: 10 - Thid: 11 x", "01/02/24", "10:00:00", "", "svc", 10, 11, "x"},
        {"WARN no identity", "", "", "", "", -1, -1, "WARN no identity"},
        {"DISK C: is full", "", "", "", "", -1, -1, "DISK C: is full"},
        {"01/02/24 10:00:00 DISK C: is full", "01/02/24", "10:00:00", "", "", -1, -1, "DISK C: is full"},
        {"01/02/24 10:00:00 DISK C: [svc] Pid: 1 - Thid: 2 x", "01/02/24", "10:00:00", "DISK C:", "svc", 1, 2, "x"},
        {"plain words", "", "", "", "", -1, -1, "plain words"},
        {"01/02/24 10:00:0 short", "", "", "", "", -1, -1, "01/02/24 10:00:0 short"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const LogRecord record = parse_record(c.text);
        EXPECT_EQ(record.date, c.date);
        EXPECT_EQ(record.time, c.time);
        EXPECT_EQ(record.severity, c.severity);
        EXPECT_EQ(record.module, c.module);
        EXPECT_EQ(record.pid, c.pid);
        EXPECT_EQ(record.thread, c.thread);
        EXPECT_EQ(record.message, c.message);
    }
}

TEST(ZeltoolRecords, TimeBounds)
{
    const struct {
        const char *text;
        bool upper;
        const char *bound;
    } cases[] = {
        {"2024-01-02", false, "2024-01-02 00:00:00"},
        {"2024-01-02", true, "2024-01-02 23:59:59"},
        {"2024-01-02T10:05", true, "2024-01-02 10:05:59"},
        {"01/02/24 10:05:07", false, "2024-01-02 10:05:07"},
        {"2024-12-31 23:59:59", false, "2024-12-31 23:59:59"},
        {"2024-13-01", false, ""},
        {"2024-01-00", false, ""},
        {"01/02/24 24:00", false, ""},
        {"2024-01-02 10", false, ""},
        {"2024-01-02 10:05:", false, ""},
        {"yesterday", false, ""},
        {"2027-02-30", false, ""},
        {"2027-02-29", false, ""},
        {"2028-02-29", false, "2028-02-29 00:00:00"},
        {"2100-02-29", false, ""},
        {"2000-02-29", false, "2000-02-29 00:00:00"},
        {"2027-04-31", false, ""},
        {"02/30/27", false, ""},
        {"12/31/49", false, "2049-12-31 00:00:00"},
        {"01/01/50", false, "1950-01-01 00:00:00"},
        {"12/31/99", false, "1999-12-31 00:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(time_bound(c.text, c.upper), c.bound) << c.text;
}

// A time before now is that long before the local time.
TEST(ZeltoolRecords, RelativeTimesCountBackFromNow)
{
    const auto seconds_ago = [](const std::string &bound) {
        SYSTEMTIME then = {}, now;
        sscanf(bound.c_str(), "%hu-%hu-%hu %hu:%hu:%hu", &then.wYear, &then.wMonth, &then.wDay, &then.wHour,
               &then.wMinute, &then.wSecond);
        GetLocalTime(&now);
        FILETIME a, b;
        SystemTimeToFileTime(&then, &a);
        SystemTimeToFileTime(&now, &b);
        const auto ticks = [](FILETIME t) { return (long long)(ULONGLONG(t.dwHighDateTime) << 32 | t.dwLowDateTime); };
        return (ticks(b) - ticks(a)) / 10000000;
    };
    const struct {
        const char *text;
        long long seconds;
    } cases[] = {{"-90s", 90}, {"30m", 1800}, {"-1h", 3600}, {"2d", 172800}, {"-0h", 0}};
    for (const auto &c : cases) {
        const std::string bound = time_bound(c.text, false);
        ASSERT_FALSE(bound.empty()) << c.text;
        EXPECT_NEAR(double(seconds_ago(bound)), double(c.seconds), 5.0) << c.text << " " << bound;
    }
    for (const char *text : {"-1w", "1", "-h", "--1h", "1.5h", "-99999999999d"})
        EXPECT_EQ(time_bound(text, false), "") << text;
}

// Two-digit years follow the platform's window, in bounds and in records
// alike.
TEST(ZeltoolRecords, TwoDigitYearsFollowThePlatformsWindow)
{
    static DWORD window;
    Swap<decltype(system_calls.GetCalendarInfoW)> setting{
        system_calls.GetCalendarInfoW, [](LCID, CALID, CALTYPE type, LPWSTR, int, LPDWORD number) -> int {
            if (window == 0 || !(type & CAL_RETURN_NUMBER))
                return 0;
            *number = window;
            return 2;
        }};
    const struct {
        DWORD window; // 0: the setting cannot be read
        const char *text, *bound;
    } cases[] = {
        {2049, "12/31/99", "1999-12-31 00:00:00"}, {2049, "01/01/49", "2049-01-01 00:00:00"},
        {2029, "01/01/30", "1930-01-01 00:00:00"}, {2029, "01/01/29", "2029-01-01 00:00:00"},
        {2099, "01/01/70", "2070-01-01 00:00:00"}, {0, "01/01/50", "1950-01-01 00:00:00"},
    };
    for (const auto &c : cases) {
        window = c.window;
        EXPECT_EQ(time_bound(c.text, false), c.bound) << c.window << " " << c.text;
    }
    window = 2029;
    LogFilter filter;
    filter.since = time_bound("01/01/70", false); // 1970
    filter.until = time_bound("12/31/29", true);  // 2029
    EXPECT_TRUE(filter.matches(parse_record("12/31/99 10:00:00 in 1999")));
    EXPECT_TRUE(filter.matches(parse_record("01/01/29 10:00:00 in 2029")));
    EXPECT_FALSE(filter.matches(parse_record("01/01/30 10:00:00 in 1930")));
    EXPECT_EQ(two_digit_year_max(), 2029);
}

// ---- log files ---------------------------------------------------------------------------------

// A scratch log file, removed at the end.
class LogFile {
public:
    explicit LogFile(const char *name)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"zeltool_parts_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::wstring(name, name + strlen(name));
    }
    ~LogFile() { DeleteFileW(path_.c_str()); }
    // The file made anew, of the mark and `units`.
    void write(const std::wstring &units, bool append = false) const
    {
        HANDLE file = CreateFileW(path_.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
        DWORD done = 0;
        if (!append)
            WriteFile(file, "\xFF\xFE", 2, &done, nullptr);
        for (size_t at = 0; at < units.size(); at += 1 << 20)
            WriteFile(file, units.data() + at, DWORD(std::min<size_t>(units.size() - at, 1 << 20) * 2), &done,
                      nullptr);
        CloseHandle(file);
    }
    // The file made anew of `bytes` as they are.
    void write_bytes(const std::string &bytes) const
    {
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD done = 0;
        WriteFile(file, bytes.data(), DWORD(bytes.size()), &done, nullptr);
        CloseHandle(file);
    }
    std::string path() const { return from_wide(path_.c_str()); }
    const std::wstring &wide_path() const { return path_; }

private:
    std::wstring path_;
};

std::vector<std::string> all_records(const LogFile &log, const LogFilter &filter = {})
{
    std::vector<std::string> records;
    EXPECT_EQ(read_records(log.path(), [&](LogRecord &&record, ULONGLONG) {
        if (filter.matches(record))
            records.push_back(record.text);
    }),
              LogRead::Ok);
    return records;
}

std::vector<std::string> last_records(const LogFile &log, size_t count, const LogFilter &filter = {})
{
    std::vector<LogRecord> newest;
    EXPECT_EQ(read_last_records(log.path(), count, filter, &newest), LogRead::Ok);
    std::vector<std::string> records;
    for (auto record = newest.rbegin(); record != newest.rend(); ++record)
        records.push_back(record->text);
    return records;
}

std::vector<std::string> last_of(const std::vector<std::string> &records, size_t count)
{
    return std::vector<std::string>(records.end() - std::min(count, records.size()), records.end());
}

// A random log: dated and undated lines, records of many lines and very long
// ones, writers' identities, CRs, stretches of NULs, perhaps no last line end.
std::wstring random_log(zel::test::RandomCases &random)
{
    std::wstring log;
    const bool dated = !random.chance(4);
    const size_t records = random.below(40);
    for (size_t r = 0; r < records; ++r) {
        const size_t kind = random.below(10);
        if (kind == 0) {
            log.append(1 + random.below(3000), L'\0');
            continue;
        }
        if (dated || random.chance(3))
            log += L"01/02/24 10:00:0" + std::to_wstring(random.below(10)) + L" ";
        if (kind == 1)
            log += L"WARN [m] Pid: 1 - Thid: 2 ";
        log += L"r" + std::to_wstring(r);
        if (kind == 2)
            log.append(random.below(2 * kRecordUnits), L'y');
        if (kind == 3)
            log += L"\rcr";
        log += L"\r\n";
        const size_t lines = kind == 4 ? random.below(2500) : kind == 5 ? random.below(5) : 0;
        for (size_t l = 0; l < lines; ++l)
            log += random.chance(50) ? L"[m] Pid: 3 - Thid: 4 inner\r\n" : L"  continued\r\n";
    }
    if (random.chance(4))
        log += L"no end";
    return log;
}

TEST(ZeltoolLogReading, TailGivesTheLastRecordsOfAFullRead)
{
    zel::test::RandomCases random;
    LogFile log("random.log");
    for (size_t index = 0; index < 60; ++index) {
        SCOPED_TRACE(random.at(index));
        log.write(random_log(random));
        const std::vector<std::string> all = all_records(log);
        for (size_t count : {size_t(1), size_t(2), 1 + random.below(50), all.size(), all.size() + 1}) {
            const std::vector<std::string> tail = last_records(log, count);
            ASSERT_EQ(tail.size(), std::min(count, all.size())) << count;
            EXPECT_TRUE(tail == last_of(all, count)) << "--tail " << count << " of " << all.size();
        }
        // And with a filter, which the count comes after.
        LogFilter filter;
        filter.grep = "1";
        EXPECT_TRUE(last_records(log, 3, filter) == last_of(all_records(log, filter), 3));
    }
}

TEST(ZeltoolLogReading, PathologicalFilesReadAsAFewRecords)
{
    LogFile log("odd.log");
    const struct {
        const char *what;
        std::wstring units;
        size_t records;
    } cases[] = {
        {"a file of NULs", std::wstring(8 << 20, L'\0'), 1},
        {"a file without a line end", std::wstring(3 * kRecordUnits + 5, L'z'), 4},
        {"a record of a million lines", L"01/02/24 10:00:00 h\r\n" + undated_lines(1000000), 1001},
        {"the last part NULs", L"a\r\nb\r\n" + std::wstring(4 << 20, L'\0'), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        log.write(c.units);
        const std::vector<std::string> all = all_records(log);
        EXPECT_EQ(all.size(), c.records);
        EXPECT_TRUE(last_records(log, 1) == last_of(all, 1));
        EXPECT_TRUE(last_records(log, 2) == last_of(all, 2));
    }
}

TEST(ZeltoolLogReading, WhatIsNoLogIsSaidSo)
{
    LogFile log("bad.log");
    EXPECT_EQ(check_log_file(log.path()), LogRead::Missing);
    HANDLE file = CreateFileW(log.wide_path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(file, "plain", 5, &done, nullptr);
    CloseHandle(file);
    EXPECT_EQ(check_log_file(log.path()), LogRead::NotUtf16);
    std::vector<LogRecord> records;
    EXPECT_EQ(read_last_records(log.path(), 1, {}, &records), LogRead::NotUtf16);
    // The mark's second byte counts too.
    log.write_bytes(std::string("\xFF\x00a\0", 4));
    EXPECT_EQ(check_log_file(log.path()), LogRead::NotUtf16);
    log.write_bytes("");
    EXPECT_EQ(check_log_file(log.path()), LogRead::Ok);

    // A read that fails part of the way fails the reading.
    log.write(std::wstring(200000, L'a'));
    Swap<decltype(system_calls.ReadFile)> failing{
        system_calls.ReadFile, [](HANDLE file, LPVOID data, DWORD bytes, LPDWORD read, LPOVERLAPPED at) -> BOOL {
            if (at != nullptr && at->Offset > 0x10000) {
                SetLastError(ERROR_READ_FAULT);
                return FALSE;
            }
            return ::ReadFile(file, data, bytes, read, at);
        }};
    EXPECT_EQ(read_records(log.path(), [](LogRecord &&, ULONGLONG) {}), LogRead::Failed);
}

// ---- the follower ---------------------------------------------------------------------------------

struct Followed {
    std::vector<std::string> records, warnings;
    std::vector<ULONGLONG> ends;
};

LogFollower::Sink into(Followed &seen)
{
    return [&seen](LogRecord &&record, const FileIdentity &, ULONGLONG end) {
        seen.records.push_back(record.text);
        seen.ends.push_back(end);
    };
}

Followed look(LogFollower &follower)
{
    Followed seen;
    follower.look(into(seen), [&](const std::string &warning) { seen.warnings.push_back(warning); });
    return seen;
}

Followed end(LogFollower &follower)
{
    Followed seen;
    follower.end(into(seen));
    return seen;
}

bool has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

std::vector<std::string> lines(std::initializer_list<const char *> all) { return {all.begin(), all.end()}; }

class ZeltoolFollowing : public testing::Test {
protected:
    LogFile current_{"follow.log"}, secondary_{"follow_01.log"};
    LogFollower follower_{current_.path(), secondary_.path()};

    void rotate() const
    {
        MoveFileExW(current_.wide_path().c_str(), secondary_.wide_path().c_str(), MOVEFILE_REPLACE_EXISTING);
    }
};

TEST_F(ZeltoolFollowing, GrowthShowsEachNewRecordOnceWithTheOffsetAfterIt)
{
    current_.write(L"old\r\n");
    EXPECT_EQ(follower_.start(), 12u);
    EXPECT_TRUE(look(follower_).records.empty());
    current_.write(L"one\r\ntw", true);
    Followed seen = look(follower_);
    EXPECT_EQ(seen.records, lines({"one"}));
    EXPECT_EQ(seen.ends, std::vector<ULONGLONG>{22});
    current_.write(L"o\r\n", true);
    seen = look(follower_);
    EXPECT_EQ(seen.records, lines({"two"}));
    EXPECT_EQ(seen.ends, std::vector<ULONGLONG>{32});
    EXPECT_TRUE(seen.warnings.empty());
}

// The library moves a full log aside and makes the next file only at the
// next record: meanwhile the rest of the file followed is read where it went.
TEST_F(ZeltoolFollowing, AFileMovedAsideBeforeTheNextIsMadeIsReadOnWhereItWent)
{
    current_.write(L"old\r\n");
    follower_.start();
    current_.write(L"one\r\ntwo\r\n", true);
    rotate();
    Followed seen = look(follower_);
    EXPECT_EQ(seen.records, lines({"one", "two"}));
    EXPECT_TRUE(seen.warnings.empty());
    current_.write(L"three\r\n");
    seen = look(follower_);
    EXPECT_EQ(seen.records, lines({"three"}));
    EXPECT_TRUE(seen.warnings.empty());
}

TEST_F(ZeltoolFollowing, ALogThatAppearsLaterIsFollowedFromItsStart)
{
    EXPECT_EQ(follower_.start(), 0u);
    Followed seen = look(follower_);
    EXPECT_TRUE(seen.records.empty());
    // The wait is said, once.
    ASSERT_EQ(seen.warnings.size(), 1u);
    EXPECT_TRUE(has(seen.warnings[0], "yet; waiting for it to appear")) << seen.warnings[0];
    EXPECT_TRUE(look(follower_).warnings.empty());
    current_.write(L"first\r\n");
    seen = look(follower_);
    EXPECT_EQ(seen.records, lines({"first"}));
    EXPECT_TRUE(seen.warnings.empty());
}

TEST_F(ZeltoolFollowing, ARecordWhoseLinesComeInTwoLooksIsShownWhole)
{
    current_.write(L"01/02/24 09:00:00 old\r\n");
    follower_.start();
    current_.write(L"01/02/24 10:00:00 a\r\n", true);
    EXPECT_TRUE(look(follower_).records.empty()); // its lines may go on
    current_.write(L"  more\r\n01/02/24 10:00:01 b\r\n", true);
    EXPECT_EQ(look(follower_).records, lines({"01/02/24 10:00:00 a\n  more"}));
    // A look that finds nothing new shows the record held.
    EXPECT_EQ(look(follower_).records, lines({"01/02/24 10:00:01 b"}));
    EXPECT_TRUE(look(follower_).records.empty());

    // A rotation ends the old file's last record; following's end the new one's.
    current_.write(L"01/02/24 10:00:02 c\r\n", true);
    EXPECT_TRUE(look(follower_).records.empty());
    rotate();
    current_.write(L"01/02/24 10:00:03 d\r\n");
    EXPECT_EQ(look(follower_).records, lines({"01/02/24 10:00:02 c"}));
    EXPECT_EQ(end(follower_).records, lines({"01/02/24 10:00:03 d"}));
}

TEST_F(ZeltoolFollowing, AnEmptyLogLosesNothingAndACutIsSaidOnce)
{
    const struct {
        const char *what;
        std::string at_start; // the file when following begins; "-" for none
    } cases[] = {
        {"empty", ""},
        {"its mark alone", "\xFF\xFE"},
        {"none, then an empty file", "-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW(current_.wide_path().c_str());
        if (c.at_start != "-")
            current_.write_bytes(c.at_start);
        follower_.start();
        look(follower_);
        current_.write_bytes("");
        for (int i = 0; i < 3; ++i) {
            const Followed seen = look(follower_);
            EXPECT_TRUE(seen.warnings.empty()) << seen.warnings[0];
            EXPECT_TRUE(seen.records.empty());
        }
        current_.write(L"a\r\n");
        EXPECT_EQ(look(follower_).records, lines({"a"}));
    }

    // A log cut to nothing: said once, however long it stays empty.
    current_.write(L"one\r\n");
    follower_.start();
    current_.write_bytes("");
    EXPECT_EQ(look(follower_).warnings.size(), 1u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(look(follower_).warnings.empty());
    current_.write(L"two\r\n");
    const Followed seen = look(follower_);
    EXPECT_EQ(seen.records, lines({"two"}));
    EXPECT_TRUE(seen.warnings.empty());
}

TEST_F(ZeltoolFollowing, AFileWrittenAnewWithTheSameFirstRecordIsReadFromItsStart)
{
    // The same file, so the same id, kept its first line: the bytes before
    // the offset tell it was written anew.
    current_.write(L"first\r\nsecond\r\n");
    follower_.start();
    current_.write(L"first\r\nlonger second record here\r\n");
    Followed seen = look(follower_);
    EXPECT_EQ(seen.records, lines({"first", "longer second record here"}));
    ASSERT_EQ(seen.warnings.size(), 1u);
    EXPECT_TRUE(has(seen.warnings[0], "cut and written anew")) << seen.warnings[0];

    // And after what a look read.
    current_.write(L"third\r\n", true);
    EXPECT_EQ(look(follower_).records, lines({"third"}));
    current_.write(L"first\r\nlonger second record here\r\nTHIRD\r\nfourth\r\n");
    seen = look(follower_);
    EXPECT_EQ(seen.records, lines({"first", "longer second record here", "THIRD", "fourth"}));
    EXPECT_EQ(seen.warnings.size(), 1u);
}

TEST_F(ZeltoolFollowing, AFileThatIsNoLogIsSaidOnceAndALogWaitedFor)
{
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"big-endian", std::string("\xFE\xFF\0a\0\r\0\n", 8)},
        {"UTF-8", "plain text\r\n"},
        {"FF and another byte", std::string("\xFF\0a\0\r\0\n\0", 8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        current_.write(L"a\r\n");
        follower_.start();
        current_.write_bytes(c.bytes);
        Followed seen = look(follower_);
        EXPECT_TRUE(seen.records.empty());
        ASSERT_EQ(seen.warnings.size(), 1u);
        EXPECT_TRUE(has(seen.warnings[0], "does not begin with the UTF-16 mark FF FE")) << seen.warnings[0];
        EXPECT_TRUE(has(seen.warnings[0], "waiting for a log there")) << seen.warnings[0];
        // Said once, while it stays and grows.
        current_.write_bytes(c.bytes + c.bytes);
        seen = look(follower_);
        EXPECT_TRUE(seen.records.empty());
        EXPECT_TRUE(seen.warnings.empty());
        // A log again, read from its start.
        current_.write(L"b\r\n");
        seen = look(follower_);
        EXPECT_EQ(seen.records, lines({"b"}));
        EXPECT_TRUE(seen.warnings.empty());
    }
}

TEST_F(ZeltoolFollowing, ARotationIsReadOnThroughTheSecondaryFile)
{
    current_.write(L"a\r\n");
    follower_.start();
    current_.write(L"b\r\n", true);
    rotate();
    current_.write(L"c\r\n");
    const Followed seen = look(follower_);
    EXPECT_EQ(seen.records, lines({"b", "c"}));
    EXPECT_TRUE(seen.warnings.empty());
}

TEST_F(ZeltoolFollowing, ATruncatedFileIsReadAgainWithAWarning)
{
    current_.write(L"a long first record\r\nand a second\r\n");
    follower_.start();
    // The same file cut short, keeping its start.
    HANDLE file = CreateFileW(current_.wide_path().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    SetFilePointer(file, 2 + 2 * 21, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
    current_.write(L"more\r\n", true);
    Followed seen = look(follower_);
    EXPECT_EQ(seen.records, lines({"a long first record", "more"}));
    ASSERT_EQ(seen.warnings.size(), 1u);
    EXPECT_NE(seen.warnings[0].find("shrank from 72 to 56 bytes"), std::string::npos) << seen.warnings[0];

    // The same file cut and written anew: its first record is another.
    current_.write(L"x\r\ny\r\n");
    seen = look(follower_);
    EXPECT_EQ(seen.records, lines({"x", "y"}));
    ASSERT_EQ(seen.warnings.size(), 1u);
    EXPECT_NE(seen.warnings[0].find("cut and written anew"), std::string::npos) << seen.warnings[0];
    EXPECT_NE(seen.warnings[0].find("after byte 56 is not shown; reading it again from its start"), std::string::npos)
        << seen.warnings[0];
}

TEST_F(ZeltoolFollowing, AFileGivenTheSameIdIsToldApartByItsFirstRecord)
{
    // Ids are given again: here every file has the same one.
    Swap<decltype(system_calls.GetFileInformationByHandle)> same_id{
        system_calls.GetFileInformationByHandle, [](HANDLE, LPBY_HANDLE_FILE_INFORMATION information) -> BOOL {
            *information = {};
            information->dwVolumeSerialNumber = 7;
            information->nFileIndexLow = 42;
            return TRUE;
        }};
    current_.write(L"w1-1\r\n");
    follower_.start();
    // Replaced by a longer file, rotated twice between two looks: the old
    // offset lands inside a record of the new file.
    rotate();
    current_.write(L"w2-1\r\n");
    rotate();
    current_.write(L"w3-1\r\nw3-2\r\n");
    const Followed seen = look(follower_);
    // Nothing mangled: the file in between and the new one from their starts.
    EXPECT_EQ(seen.records, lines({"w2-1", "w3-1", "w3-2"}));
    ASSERT_EQ(seen.warnings.size(), 2u);
    EXPECT_NE(seen.warnings[0].find("after byte 14 is not shown"), std::string::npos) << seen.warnings[0];
    EXPECT_NE(seen.warnings[1].find("which came in between"), std::string::npos) << seen.warnings[1];
}

// Wine now and then gives a file's volume serial number as 0 (seen under
// load, while writers rotate the log); the file is still the one followed.
std::atomic<int> unnumbered_volumes{0}; // identities still to give without their volume

BOOL WINAPI information_now_and_then_without_volume(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information)
{
    if (!::GetFileInformationByHandle(file, information))
        return FALSE;
    if (unnumbered_volumes > 0) {
        --unnumbered_volumes;
        information->dwVolumeSerialNumber = 0;
    }
    return TRUE;
}

// Set to rotate the log once the next look has opened its current file,
// before it opens the secondary: the look sees the same file in both places.
const wchar_t *rotate_from = nullptr, *rotate_to = nullptr;

HANDLE WINAPI open_then_rotate(LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE model)
{
    HANDLE file = ::CreateFileW(name, access, sharing, security, disposition, flags, model);
    if (rotate_from != nullptr && wcscmp(name, rotate_from) == 0) {
        MoveFileExW(rotate_from, rotate_to, MOVEFILE_REPLACE_EXISTING);
        rotate_from = nullptr;
    }
    return file;
}

TEST_F(ZeltoolFollowing, AFileWhoseVolumeNumberIsMissingAtALookIsReadOnOnce)
{
    Swap<decltype(system_calls.GetFileInformationByHandle)> volumes{system_calls.GetFileInformationByHandle,
                                                                    information_now_and_then_without_volume};
    Swap<decltype(system_calls.CreateFileW)> opens{system_calls.CreateFileW, open_then_rotate};
    const struct {
        const char *what;
        int unnumbered; // identities of the look given without their volume
        bool rotated;   // the file rotated between the look's opens of the current and the secondary file
    } cases[] = {
        {"the file grown", 1, false},
        {"both identities", 2, false},
        {"rotated during the look, its current identity", 1, true},
        {"rotated during the look, both identities", 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW(secondary_.wide_path().c_str());
        current_.write(L"a\r\n");
        follower_.start();
        current_.write(L"b\r\n", true);
        EXPECT_EQ(look(follower_).records, lines({"b"}));
        current_.write(L"c\r\n", true);
        unnumbered_volumes = c.unnumbered;
        const std::wstring current = current_.wide_path(), secondary = secondary_.wide_path();
        if (c.rotated) {
            rotate_from = current.c_str();
            rotate_to = secondary.c_str();
        }
        Followed seen = look(follower_);
        rotate_from = nullptr;
        unnumbered_volumes = 0;
        EXPECT_EQ(seen.records, lines({"c"}));
        EXPECT_TRUE(seen.warnings.empty()) << seen.warnings[0];
        // Going on: the new file once it comes, nothing of the old one again.
        current_.write(L"d\r\n", !c.rotated);
        seen = look(follower_);
        EXPECT_EQ(seen.records, lines({"d"}));
        EXPECT_TRUE(seen.warnings.empty()) << seen.warnings[0];
    }
}

TEST_F(ZeltoolFollowing, AFileDeletedAndMadeAgainIsReadFromItsStartWithAWarning)
{
    current_.write(L"a\r\n");
    follower_.start();
    DeleteFileW(current_.wide_path().c_str());
    EXPECT_TRUE(look(follower_).records.empty());
    current_.write(L"b\r\n");
    const Followed seen = look(follower_);
    EXPECT_EQ(seen.records, lines({"b"}));
    EXPECT_FALSE(seen.warnings.empty());
}

// ---- numbers, text, JSON, options -----------------------------------------------------------------------

TEST_F(ZeltoolFollowing, ResumesAtABookmarkInTheCurrentOrTheSecondaryFileOrAfterItsLoss)
{
    current_.write(L"a\r\nb\r\n");
    FileIdentity file;
    ULONGLONG after_a = 0;
    {
        LogFollower first(current_.path(), secondary_.path());
        first.start_at_beginning();
        first.look(
            [&](LogRecord &&record, const FileIdentity &in, ULONGLONG end) {
                if (record.text == "a") {
                    file = in;
                    after_a = end;
                }
            },
            [](const std::string &) {});
    }
    ASSERT_EQ(after_a, 8u);
    const auto resumed = [&] {
        LogFollower again(current_.path(), secondary_.path());
        again.resume(file, after_a);
        return look(again);
    };
    EXPECT_EQ(resumed().records, lines({"b"}));
    // Rotated since: the rest of the secondary file, then the new file.
    rotate();
    current_.write(L"c\r\n");
    EXPECT_EQ(resumed().records, lines({"b", "c"}));
    // Rotated twice: the bookmarked file is gone, which is said; the log is
    // read from its oldest file on.
    rotate();
    current_.write(L"d\r\n");
    const Followed lost = resumed();
    EXPECT_EQ(lost.records, lines({"c", "d"}));
    ASSERT_FALSE(lost.warnings.empty());
}

TEST_F(ZeltoolFollowing, ABudgetReadsOnAtTheNextLooksAndWhatARotationRemovesUnreadIsCounted)
{
    std::wstring ten;
    for (int i = 0; i < 10; ++i)
        ten += L"r" + std::to_wstring(i) + L"\r\n"; // 8 bytes each
    current_.write(ten);
    follower_.start_at_beginning();
    Followed seen;
    const auto warned = [&](const std::string &warning) { seen.warnings.push_back(warning); };
    follower_.look(into(seen), warned, 20);
    EXPECT_EQ(seen.records, lines({"r0", "r1"}));
    // Rotated while behind: a look with no budget reads nothing, but counts
    // what the secondary file still holds.
    rotate();
    current_.write(L"x\r\n");
    follower_.look(into(seen), warned, 0);
    EXPECT_EQ(seen.records.size(), 2u);
    follower_.look(into(seen), warned, 16);
    EXPECT_EQ(seen.records, lines({"r0", "r1", "r2", "r3"}));
    // Rotated again: the six records left are lost, and said to be.
    rotate();
    current_.write(L"y\r\n");
    follower_.look(into(seen), warned);
    EXPECT_EQ(seen.records, lines({"r0", "r1", "r2", "r3", "x", "y"}));
    EXPECT_EQ(follower_.lost_records(), 6u);
    EXPECT_EQ(follower_.lost_bytes(), 0u); // counted as records, not again as bytes
    ASSERT_FALSE(seen.warnings.empty());
    EXPECT_TRUE(has(seen.warnings[0], "6 records")) << seen.warnings[0];
}

// A file rotated away twice between two looks is gone: what the last look
// left unread is known in bytes, and what came after a look that read to
// the end cannot be known, which the warning says rather than a number.
TEST_F(ZeltoolFollowing, AFileRotatedAwayTwiceBetweenLooksSaysWhatOfItIsKnownLost)
{
    struct Case {
        ULONGLONG budget;
        ULONGLONG lost_bytes;
        const char *said;
    } cases[] = {
        {20, 60, "at least 60 bytes"}, // 80 bytes of records after the mark, 20 of them read
        {~0ull, 0, "cannot be known"},
    };
    for (const Case &c : cases) {
        std::wstring ten;
        for (int i = 0; i < 10; ++i)
            ten += L"r" + std::to_wstring(i) + L"\r\n";
        current_.write(ten);
        LogFollower follower(current_.path(), secondary_.path());
        follower.start_at_beginning();
        Followed seen;
        const auto warned = [&](const std::string &warning) { seen.warnings.push_back(warning); };
        follower.look(into(seen), warned, c.budget);
        rotate();
        current_.write(L"x\r\n");
        rotate();
        current_.write(L"y\r\n");
        follower.look(into(seen), warned);
        EXPECT_EQ(seen.records.back(), "y") << c.said;
        EXPECT_EQ(follower.lost_records(), 0u) << c.said;
        EXPECT_EQ(follower.lost_bytes(), c.lost_bytes) << c.said;
        ASSERT_FALSE(seen.warnings.empty()) << c.said;
        EXPECT_TRUE(has(seen.warnings[0], c.said)) << seen.warnings[0];
        DeleteFileW(secondary_.wide_path().c_str());
    }
}

// ---- forwarding: messages, addresses, the state file ------------------------------------------

TEST(ZeltoolForwarding, HeaderFieldsArePrintableAsciiCutAtTheirLimits)
{
    const struct {
        std::string text;
        size_t limit;
        std::string field;
    } cases[] = {
        {"svc-1.a", 48, "svc-1.a"},
        {"", 48, "-"},
        {"a b\tc", 48, "a_b_c"},
        {"\x01\x7F~!", 48, "__~!"},
        {"m\xC3\xB6" "dule", 48, "m_dule"},      // one _ for each character, not each byte
        {"\xE6\x97\xA5\xE6\x9C\xAC", 48, "__"},  // three bytes each
        {"\xF0\x9F\x98\x80!", 48, "_!"},         // four bytes
        {"\xFF" "a", 48, "_a"},                  // a stray byte
        {"\xC3" "a", 48, "_a"},                  // a sequence cut short
        {std::string(60, 'x'), 48, std::string(48, 'x')},
        {std::string(40, 'x') + "\xC3\xB6", 32, std::string(32, 'x')},
    };
    for (const auto &row : cases)
        EXPECT_EQ(ascii_field(row.text, row.limit), row.field) << printable(row.text);
}

TEST(ZeltoolForwarding, SeveritiesAndFacilitiesByTheirTables)
{
    const std::pair<const char *, int> severities[] = {
        {"ERROR", 3}, {"error", 3}, {"WARN", 4}, {"WARNING", 4}, {"INFO", 6}, {"DEBUG", 7},
        {"FATAL", 2}, {"NOTICE", 5}, {"", 5},    {"Odd", 5},     {"ERRORS", 5},
    };
    for (const auto &[word, severity] : severities)
        EXPECT_EQ(syslog_severity(word), severity) << word;
    const std::pair<const char *, std::optional<int>> facilities[] = {
        {"local0", 16}, {"LOCAL7", 23}, {"daemon", 3}, {"kern", 0}, {"0", 0},
        {"23", 23},     {"24", std::nullopt}, {"local8", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt},
    };
    for (const auto &[name, facility] : facilities)
        EXPECT_EQ(syslog_facility(name), facility) << name;
}

TEST(ZeltoolForwarding, AMessageCarriesTheRecordsFields)
{
    MessageContext context;
    context.hostname = "host";
    context.log_base = "j\xC3\xB6urnal";
    append_json_string(context.file_json, "C:\\logs\\j.log");
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        std::string text;
        int facility;
        std::string message;
    } cases[] = {
        {"ERROR [m\xC3\xB6" "dule] Pid: 42 - Thid: 7 h\xC3\xA9llo\n  second line", 16,
         "<131>1 - host m_dule 42 j_urnal - " + bom + "h\xC3\xA9llo\n  second line"},
        {"no identity", 16, "<133>1 - host j_urnal - j_urnal - " + bom + "no identity"},
        {"WARN [svc] Pid: 1 - Thid: 2 x", 3, "<28>1 - host svc 1 j_urnal - " + bom + "x"},
    };
    for (const auto &row : cases) {
        context.facility = row.facility;
        std::string message;
        append_syslog_message(message, parse_record(row.text), context);
        EXPECT_EQ(message, row.message);
    }
    // A damaged stretch says so in MSG.
    std::string damaged;
    append_syslog_message(damaged, damaged_record(64), context);
    EXPECT_TRUE(damaged.ends_with(" - " + bom + "[damaged: 64 bytes of NUL]")) << damaged;
    // JSON: the cookie begins MSG, and the object is log show --json's.
    context.format = MessageFormat::Json;
    const LogRecord record = parse_record("01/02/26 10:00:00 INFO [svc] Pid: 1 - Thid: 2 a \"b\"");
    std::string json;
    append_syslog_message(json, record, context);
    std::string shown;
    append_record_json(shown, record, context.file_json);
    shown.pop_back();
    EXPECT_TRUE(json.ends_with(" - @cee:" + shown)) << json;
}

TEST(ZeltoolForwarding, TimestampsAreLocalWithTheirOffsetOrNil)
{
    MessageContext context;
    const auto stamp = [&](const char *text) { return syslog_timestamp(parse_record(text), context); };
    const std::string dated = stamp("01/02/26 10:00:00 x");
    ASSERT_EQ(dated.size(), 25u) << dated;
    EXPECT_TRUE(dated.starts_with("2026-01-02T10:00:00")) << dated;
    EXPECT_TRUE((dated[19] == '+' || dated[19] == '-') && dated[22] == ':') << dated;
    // A record without a date, or with one that is no day, has none.
    for (const char *text : {"no date at all", "02/30/26 10:00:00 x", "13/01/26 10:00:00 x", "01/02/26 24:00:00 x"})
        EXPECT_EQ(stamp(text), "-") << text;
    // A machine east or west of UTC: its offset with its own sign.
    static long long ahead_minutes;
    Swap<decltype(system_calls.TzSpecificLocalTimeToSystemTime)> zone{
        system_calls.TzSpecificLocalTimeToSystemTime,
        [](const TIME_ZONE_INFORMATION *, const SYSTEMTIME *local, LPSYSTEMTIME utc) -> BOOL {
            FILETIME time;
            SystemTimeToFileTime(local, &time);
            ULARGE_INTEGER ticks = {{time.dwLowDateTime, time.dwHighDateTime}};
            ticks.QuadPart -= ULONGLONG(ahead_minutes * 60 * 10000000LL);
            time = {ticks.LowPart, ticks.HighPart};
            return FileTimeToSystemTime(&time, utc);
        }};
    for (const auto &[minutes, offset] :
         {std::pair{330LL, "+05:30"}, std::pair{-180LL, "-03:00"}, std::pair{0LL, "+00:00"}}) {
        ahead_minutes = minutes;
        MessageContext fresh;
        EXPECT_EQ(syslog_timestamp(parse_record("01/02/26 10:00:00 x"), fresh),
                  std::string("2026-01-02T10:00:00") + offset);
    }
}

TEST(ZeltoolForwarding, CollectorAddresses)
{
    const struct {
        const char *url;
        Protocol protocol;
        const char *host;
        unsigned short port;
    } good[] = {
        {"relp://collector.example:2514", Protocol::Relp, "collector.example", 2514},
        {"tcp://127.0.0.1:514", Protocol::Tcp, "127.0.0.1", 514},
        {"udp://[::1]:65535", Protocol::Udp, "::1", 65535},
    };
    for (const auto &row : good) {
        std::string why;
        const std::optional<CollectorAddress> address = parse_collector(row.url, &why);
        ASSERT_TRUE(address) << row.url << ": " << why;
        EXPECT_EQ(address->protocol, row.protocol);
        EXPECT_EQ(address->host, row.host);
        EXPECT_EQ(address->port, row.port);
    }
    // The host goes to the resolver only: names and addresses, nothing else.
    for (const char *url : {"", "tcp://", "tcp://h", "tcp://h:", "tcp://h:0", "tcp://h:65536", "tcp://h:12a",
                            "tcp://h:+1", "tcp://-h:1", "tcp://a b:1", "tcp://a;b:1", "tcp://a/b:1", "tcp://%41:1",
                            "tcp://[::1:1", "tcp://[::1]1", "tcp://[zz]:1", "tcp://[]:1", "ftp://h:1", "h:1"}) {
        std::string why;
        EXPECT_FALSE(parse_collector(url, &why)) << url;
        EXPECT_FALSE(why.empty()) << url;
    }
}

TEST(ZeltoolForwarding, AStateFileReadsBackWholeAndAnyDamageIsFound)
{
    std::vector<Bookmark> marks(2);
    marks[0].log = "C:\\logs\\app_1.log";
    marks[0].file = {0x1234, 0xFFFFFFFFFFFFull, std::string("\xFF\xFE" "a\0\t\0\n\0", 8)};
    marks[0].offset = 1ull << 40;
    marks[0].lost = 3;
    marks[0].lost_bytes = 44;
    marks[1].log = "C:\\d\xC3\xA9j\xC3\xA0 vu\\x.log"; // no file seen yet
    const std::string text = state_text(marks);
    std::vector<Bookmark> read;
    std::string why;
    ASSERT_TRUE(parse_state(text, &read, &why)) << why;
    ASSERT_EQ(read.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].log, marks[i].log);
        EXPECT_EQ(read[i].file.volume, marks[i].file.volume);
        EXPECT_EQ(read[i].file.index, marks[i].file.index);
        EXPECT_EQ(read[i].file.head, marks[i].file.head);
        EXPECT_EQ(read[i].offset, marks[i].offset);
        EXPECT_EQ(read[i].lost, marks[i].lost);
        EXPECT_EQ(read[i].lost_bytes, marks[i].lost_bytes);
    }
    // Every cut, and every changed byte, is refused.
    for (size_t size = 0; size < text.size(); ++size)
        EXPECT_FALSE(parse_state(text.substr(0, size), &read, &why)) << size;
    for (size_t at = 0; at < text.size(); ++at) {
        std::string changed = text;
        changed[at] ^= 0x01;
        EXPECT_FALSE(parse_state(changed, &read, &why)) << at;
    }
    EXPECT_FALSE(parse_state(text + "log\n", &read, &why));
    std::string later = text;
    later.replace(later.find(" 2\n"), 3, " 3\n");
    EXPECT_FALSE(parse_state(later, &read, &why));
    EXPECT_TRUE(why.find("another version") != std::string::npos) << why;
    // A file of the version before, which had no column of lost bytes, is
    // read on as it is.
    const std::string version1 = "zeltool log forward state 1\n"
                                 "log\tC:\\logs\\app_1.log\t4660\t77\tfffe6100\t12\t5\n"
                                 "end\tea3e4f39b730aab8\n";
    ASSERT_TRUE(parse_state(version1, &read, &why)) << why;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].file.head, (std::string{'\xFF', '\xFE', 'a', '\0'}));
    EXPECT_EQ(read[0].offset, 12u);
    EXPECT_EQ(read[0].lost, 5u);
    EXPECT_EQ(read[0].lost_bytes, 0u);
}

TEST(ZeltoolForwarding, AStateFileIsReplacedWholeOrNotAtAll)
{
    LogFile state("forward.state"), temporary("forward.state.tmp");
    std::string why, text;
    ASSERT_TRUE(write_state_file(state.path(), "first", &why)) << why;
    ASSERT_EQ(read_state_file(state.path(), &text), StateRead::Ok);
    EXPECT_EQ(text, "first");
    // Flushed before the move; a move that fails leaves the old file.
    int flushed = 0;
    static int *flushes;
    flushes = &flushed;
    {
        Swap<decltype(system_calls.FlushFileBuffers)> flush{system_calls.FlushFileBuffers, [](HANDLE file) {
                                                                ++*flushes;
                                                                return ::FlushFileBuffers(file);
                                                            }};
        Swap<decltype(system_calls.MoveFileExW)> move{system_calls.MoveFileExW, [](LPCWSTR, LPCWSTR, DWORD) {
                                                          SetLastError(ERROR_ACCESS_DENIED);
                                                          return FALSE;
                                                      }};
        EXPECT_FALSE(write_state_file(state.path(), "second", &why));
        EXPECT_NE(why.find("cannot be written"), std::string::npos) << why;
    }
    EXPECT_EQ(flushed, 1);
    ASSERT_EQ(read_state_file(state.path(), &text), StateRead::Ok);
    EXPECT_EQ(text, "first");
    EXPECT_EQ(GetFileAttributesW(temporary.wide_path().c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(write_state_file(state.path(), "second", &why)) << why;
    ASSERT_EQ(read_state_file(state.path(), &text), StateRead::Ok);
    EXPECT_EQ(text, "second");
    // Kept aside under a name of its own, never over another kept one.
    LogFile kept("forward.state.kept"), kept2("forward.state.kept.2");
    EXPECT_EQ(keep_state_file(state.path()), kept.path());
    ASSERT_TRUE(write_state_file(state.path(), "third", &why));
    EXPECT_EQ(keep_state_file(state.path()), kept2.path());
    EXPECT_EQ(read_state_file(state.path(), &text), StateRead::Missing);
}

TEST(ZeltoolNumbers, WholeNumbersAndTheirRanges)
{
    const struct {
        const char *text;
        long long minimum, maximum;
        bool accepted;
        long long value;
    } cases[] = {
        {"0", 0, 10, true, 0},
        {"010", 0, 10, true, 10},
        {"0x0A", 0, 10, true, 10},
        {"11", 0, 10, false, 0},
        {"-1", 0, 10, false, 0},
        {"-2147483648", -2147483648LL, 4294967295LL, true, -2147483648LL},
        {"4294967295", -2147483648LL, 4294967295LL, true, 4294967295LL},
        {"0xFFFFFFFF", -2147483648LL, 4294967295LL, true, 4294967295LL},
        {"0x100000000", -2147483648LL, 4294967295LL, false, 0},
        {"9223372036854775807", 0, LLONG_MAX, true, LLONG_MAX},
        {"9223372036854775808", 0, LLONG_MAX, false, 0},
        {"-9223372036854775808", LLONG_MIN, 0, true, LLONG_MIN},
        {"0x", 0, 10, false, 0},
        {"", 0, 10, false, 0},
        {"1 ", 0, 10, false, 0},
        {"+1", 0, 10, false, 0},
    };
    for (const auto &c : cases) {
        long long value = 0;
        EXPECT_EQ(whole_number(c.text, c.minimum, c.maximum, &value), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ZeltoolText, CellsOnATerminal)
{
    const struct {
        const char *utf8;
        size_t cells;
    } cases[] = {
        {"abc", 3},
        {"e\xCC\x81", 1},           // a combining acute accent takes no cell
        {"a\xCC\x80", 1},           // nor does the first combining mark, U+0300
        {"a\xCD\xAF", 1},           // nor the last of the block, U+036F
        {"a\xCD\xB0", 2},           // the letter after it takes one
        {"\xE6\x97\xA5\xE6\x9C\xAC", 4}, // two wide characters
        {"\xEF\xBC\xA1", 2},        // a full-width A
        {"\xE2\x80\x8B", 0},        // a zero-width space
        {"\xF0\x9F\x98\x80", 2},    // an emoji
        {"\xFF", 1},                // a byte that begins nothing stands for itself
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(display_width(c.utf8), c.cells) << c.utf8;
}

TEST(ZeltoolText, SizesForPeopleInBinaryUnits)
{
    const struct {
        ULONGLONG bytes;
        const char *shown;
    } cases[] = {
        {0, "0 B"},
        {448, "448 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1229, "1.2 KiB"},
        {1023 * 1024 + 40, "1023.0 KiB"},
        {1024 * 1024 - 1, "1.0 MiB"}, // 1024.0 KiB, rounded, is the next unit
        {3565158, "3.4 MiB"},
        {4294967295ull, "4.0 GiB"},
        {4294967296ull, "4.0 GiB"},
        {5ull << 40, "5.0 TiB"},
        {~0ull, "16.0 EiB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readable_size(c.bytes), c.shown) << c.bytes;
}

TEST(ZeltoolText, ControlCharactersAreEscapedForOneLine)
{
    const struct {
        std::string utf8, shown;
    } cases[] = {
        {"a\tb\n", "a\\tb\\n"},
        {"\x1B[2J", "\\x1B[2J"},
        {"\r", "\\r"},
        {"\x7F", "\\x7F"},
        {"\xC2\x9B", "\\x9B"}, // a C1 control
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\\x80\\x9F\xC2\xA0"}, // the C1 range's ends, and past it
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(printable(c.utf8), c.shown) << c.utf8;
}

TEST(ZeltoolJson, StringsAreEscaped)
{
    const struct {
        std::string text, json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {std::string("\x01\x1F", 2), "\"\\u0001\\u001f\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\x7F\xC3\xA9", "\"\x7F\xC3\xA9\""},
    };
    for (const auto &c : cases) {
        std::string json;
        append_json_string(json, c.text);
        EXPECT_EQ(json, c.json);
    }
    EXPECT_EQ(Json::object().set("a", Json::array().push(Json::number(-1)).push(Json::null())).text(),
              "{\"a\":[-1,null]}");
}

TEST(ZeltoolOptions, ParsedFromTheCommandsDeclaration)
{
    const std::vector<Option> options = {
        {"--json", false, "show list"}, {"--max", true, "write"}, {"--logdir", false}};
    const struct {
        std::vector<std::string> words;
        const char *error; // empty when accepted
    } cases[] = {
        {{"show", "x", "--json"}, ""},
        {{"write", "x", "--max", "5", "--logdir"}, ""},
        {{"write", "x", "--json"}, "log write does not take --json"},
        {{"show", "--max", "1"}, "log show does not take --max"},
        {{"write", "--max"}, "--max needs a value"},
        {{"show", "--bogus"}, "unknown option --bogus"},
        {{"bogus", "--json"}, ""}, // an unknown action is the command's to refuse
        {{"write", "--", "--json"}, ""},
        {{"write", "x", "--max=5"}, ""},
        {{"write", "x", "--max", "1", "--max", "2"}, "--max is given twice"},
        {{"write", "x", "--max=1", "--max=1"}, "--max is given twice"},
        {{"show", "x", "--json=1"}, "--json takes no value"},
        {{"show", "x", "--bogus=1"}, "unknown option --bogus"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        try {
            parse(c.words, options, "log");
            EXPECT_STREQ(c.error, "");
        } catch (const UsageError &error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
    const Args args = parse({"write", "--", "--json", "-h"}, options, "log");
    EXPECT_EQ(args.positional, (std::vector<std::string>{"write", "--json", "-h"}));
    EXPECT_FALSE(args.has("--help"));
    EXPECT_EQ(parse({"write", "x", "--max=a=b"}, options, "log").value("--max"), "a=b");
    EXPECT_EQ(parse({"write", "x", "--max="}, options, "log").value("--max", "none"), "");
    EXPECT_TRUE(parse({"show", "/?"}, options, "log").has("--help"));
}

TEST(ZeltoolPathValues, WhatIsWrongWithADirectory)
{
    const struct {
        const char *value;
        std::vector<std::string> problems;
    } cases[] = {
        {"C:\\", {}},
        {"C:\\data", {}},
        {"\\\\server\\share", {}},
        {"C:\\data\\", {"ends with a separator, so the paths built on it get a doubled one"}},
        {"C:\\a\\\\b", {"doubled separator"}},
        {"data", {"relative"}},
        {"", {"empty"}},
        {"\"C:\\data\"", {"quoted"}},
        {" C:\\data", {"leading space"}},
        {"C:\\data ", {"trailing space"}},
        {"C:\\data\t", {"trailing space"}},
        {"\tC:\\data", {"leading space"}},
        {"\" C:\\data\\ ", {"quoted", "trailing space", "ends with a separator, so the paths built on it get a doubled one"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(path_value_problems(c.value), c.problems) << c.value;
}

// ---- commands, run in this process ---------------------------------------------------------------------

using ZeltoolCommands = Captured;

TEST_F(ZeltoolCommands, EachCommandsHelpComesFromItsDeclaration)
{
    for (const Command *command : commands()) {
        SCOPED_TRACE(command->name);
        written = Written();
        standard_output().reset();
        EXPECT_EQ(run_tool({command->name, "--help"}), kSuccess);
        EXPECT_EQ(written.out, command_help(*command));
        for (const Option &option : command->options)
            EXPECT_NE(std::string(command->usage).find(option.name), std::string::npos)
                << option.name << " is missing from the usage";
    }
}

TEST_F(ZeltoolCommands, UsageErrorsAndFailuresEndDifferently)
{
    EXPECT_EQ(run_tool({"bogus"}), kUsage);
    EXPECT_EQ(written.err, "zeltool: unknown command 'bogus' (see 'zeltool --help')\n");
    written = Written();
    EXPECT_EQ(run_tool({"log", "show", "a.log", "--logdir", "--follow", "--json", "--max", "3"}), kUsage);
    EXPECT_EQ(written.err, "zeltool: log show does not take --max (see 'zeltool log --help')\n");
    written = Written();
    EXPECT_EQ(run_tool({"log", "show", "C:\\no\\such\\place\\x.log"}), kFailed);
    EXPECT_EQ(written.err.find("zeltool: there is no log file "), 0u) << written.err;
}

TEST(ZeltoolOrigin, VersionLibraryIsLoadedAsTheLibraryLoadsSystemLibrariesAndTriedAgain)
{
    {
        // From the system directory alone, and a failed load is no lasting answer.
        static DWORD flags_seen = 0;
        Swap<decltype(zel::platform.LoadSystemLibraryExW)> failing{
            zel::platform.LoadSystemLibraryExW, [](LPCWSTR, HANDLE, DWORD flags) -> HMODULE {
                flags_seen = flags;
                SetLastError(ERROR_MOD_NOT_FOUND);
                return nullptr;
            }};
        EXPECT_EQ(library_file_version(), "unknown");
        EXPECT_EQ(flags_seen, DWORD(LOAD_LIBRARY_SEARCH_SYSTEM32));
    }
    EXPECT_EQ(library_file_version(), ZEL_PROJECT_VERSION ".0");
}

TEST_F(ZeltoolCommands, LogWriteLeavesAFileOf4GiBAloneFromItsFirstByte)
{
    static ULONGLONG size;
    Swap<decltype(system_calls.GetFileAttributesExW)> sized{
        system_calls.GetFileAttributesExW, [](LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID information) -> BOOL {
            auto *data = static_cast<WIN32_FILE_ATTRIBUTE_DATA *>(information);
            *data = {};
            data->nFileSizeHigh = DWORD(size >> 32);
            data->nFileSizeLow = DWORD(size);
            return TRUE;
        }};
    LogFile log("big.log");
    for (const ULONGLONG at : {0xFFFFFFFFull, 0x100000000ull}) {
        size = at;
        written = Written();
        EXPECT_EQ(run_tool({"log", "write", log.path(), "x", "--no-date"}), kFailed) << at;
        EXPECT_NE(written.err.find("holds 4 GiB or more"), std::string::npos) << written.err;
    }
}

TEST_F(ZeltoolCommands, RegRefusesAKeyPathPastTheLibrarysLongest)
{
    // The component's key is SOFTWARE\<product>\<component>; the subkey
    // makes up the rest to 259 and 260 characters.
    const std::string key = std::string(kProductKey) + "\\Test\\";
    const std::string fits(259 - key.size(), 's'), over(260 - key.size(), 's');
    written = Written();
    EXPECT_NE(run_tool({"reg", "get", "Test", "--subkey", fits, "x"}), kUsage) << written.err;
    written = Written();
    EXPECT_EQ(run_tool({"reg", "get", "Test", "--subkey", over, "x"}), kUsage);
    EXPECT_NE(written.err.find("259"), std::string::npos) << written.err;
}

// IVORNLOG set to the temporary folder in the user's key, removed at the end.
struct TempLogDirectory {
    TempLogDirectory()
    {
        wchar_t temp[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        HKEY handle = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, to_wide(std::string(kCommonKey) + "\\Environment").c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &handle, nullptr);
        RegSetValueExW(handle, L"IVORNLOG", 0, REG_SZ, reinterpret_cast<const BYTE *>(temp),
                       (length + 1) * sizeof(wchar_t));
        RegCloseKey(handle);
    }
    ~TempLogDirectory() { RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(kProductKey).c_str()); }
};

TEST_F(ZeltoolCommands, DoctorWarnsOfLowSpaceInTheLogDirectory)
{
    static ULONGLONG space;
    Swap<decltype(system_calls.GetDiskFreeSpaceExW)> free_space{
        system_calls.GetDiskFreeSpaceExW,
        [](LPCWSTR, PULARGE_INTEGER available, PULARGE_INTEGER, PULARGE_INTEGER) -> BOOL {
            available->QuadPart = space;
            return TRUE;
        }};
    const TempLogDirectory log_directory;
    const struct {
        ULONGLONG bytes;
        const char *verdict;
    } cases[] = {{200ull << 20, "OK"}, {100ull << 20, "OK"}, {(100ull << 20) - 1, "WARN"}, {1ull << 20, "FAIL"}};
    for (const auto &c : cases) {
        space = c.bytes;
        written = Written();
        standard_output().reset();
        run_tool({"doctor", "--json"});
        const std::string finding = "{\"id\":\"log.space\",\"verdict\":\"" + std::string(c.verdict) + "\"";
        EXPECT_NE(written.out.find(finding), std::string::npos) << c.bytes << ": " << written.out;
    }
}

// A full disk: the probe's write fails with the platform's reason, the free
// space is read all the same, and both advise freeing space.
TEST_F(ZeltoolCommands, DoctorNamesAFullDiskAsTheReasonNoLogCanBeWritten)
{
    Swap<decltype(system_calls.GetDiskFreeSpaceExW)> no_space{
        system_calls.GetDiskFreeSpaceExW, [](LPCWSTR, PULARGE_INTEGER available, PULARGE_INTEGER, PULARGE_INTEGER) -> BOOL {
            available->QuadPart = 0;
            return TRUE;
        }};
    Swap<decltype(system_calls.WriteFile)> full{
        system_calls.WriteFile, [](HANDLE file, LPCVOID data, DWORD bytes, LPDWORD done, LPOVERLAPPED at) -> BOOL {
            if (file == kOut || file == kErr)
                return captured_write(file, data, bytes, done, at);
            *done = 0;
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }};
    const TempLogDirectory log_directory;
    EXPECT_EQ(run_tool({"doctor", "--json"}), kFailed);
    for (const char *part : {"{\"id\":\"log.writable\",\"verdict\":\"FAIL\",", "(error 112: ", "): free space on its drive\"",
                             "{\"id\":\"log.space\",\"verdict\":\"FAIL\",", "\"passed\":false}"})
        EXPECT_NE(written.out.find(part), std::string::npos) << part << "\n" << written.out;
    EXPECT_EQ(written.out.find("make the folder writable"), std::string::npos) << written.out;
}

// The library's answer is printed as it is; text outside its fixed columns
// is said to be so, and fails.
TEST_F(ZeltoolCommands, VersionSplitSaysWhenTheTextDoesNotFitTheColumns)
{
    const struct {
        const char *text;
        const char *out;
        const char *why; // nothing when the text fits
    } cases[] = {
        {"v01.02.03.04", "prefix   V\nnumbers  1 2 3 4\n", ""},
        {"R10.20.30.99", "prefix   R\nnumbers  10 20 30 99\n", ""},
        {"v010.02.03.04", "prefix   V\nnumbers  1 0 0 0\n", "(13 characters, not 12)"},
        {"XYZ01.02.03.04", "prefix   X\nnumbers  0 1 2 3\n", "(14 characters, not 12)"},
        {"v4294967295.0.0.1", "prefix   V\nnumbers  42 49 72 5\n", "(17 characters, not 12)"},
        {"v01.02.03.045", "prefix   V\nnumbers  1 2 3 4\n", "(13 characters, not 12)"},
        {"v01.02.03.4 ", "prefix   V\nnumbers  1 2 3 4\n", "(characters 11 and 12 ('4 ') are not two digits)"},
        {"v01-02.03.04", "prefix   V\nnumbers  1 2 3 4\n", "(character 4 ('-') is not a dot)"},
        {"101.02.03.04", "prefix   1\nnumbers  1 2 3 4\n", "(the prefix '1' is not a prefix character)"},
    };
    for (const auto &c : cases) {
        written = Written();
        standard_output().reset();
        EXPECT_EQ(run_tool({"version", "split", c.text}), *c.why ? kFailed : kSuccess) << c.text;
        EXPECT_EQ(written.out, c.out) << c.text;
        if (*c.why)
            EXPECT_EQ(written.err.find("zeltool: '" + std::string(c.text) + "' does not fit the library's columns " + c.why),
                      0u)
                << written.err;
        else
            EXPECT_EQ(written.err, "") << c.text;
    }
}

// A platform error is its code and the system's own text for it, on one line.
TEST(ZeltoolText, ErrorsCarryTheSystemsMessage)
{
    for (const DWORD error : {ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL}) {
        const std::string text = error_text(error), code = "error " + std::to_string(error) + ": ";
        EXPECT_EQ(text.find(code), 0u) << text;
        EXPECT_GT(text.size(), code.size() + 3) << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.back(), '.') << text;
    }
}

// Why a log file cannot be written: a missing folder, a file or folder
// refused for writing, and a full disk (through the seam) are told apart.
TEST_F(ZeltoolCommands, LogFileErrorsAreToldApart)
{
    LogFile log("reasons.log");
    const std::string folder = log.path().substr(0, log.path().find_last_of('\\'));
    // A folder where the log would be: the platform refuses it for writing
    // (a read-only file cannot be made here, where Wine runs as root).
    const std::string blocked = folder + "\\zeltool_blocked.log";
    CreateDirectoryW(to_wide(blocked).c_str(), nullptr);
    struct Removed {
        std::string blocked;
        ~Removed() { RemoveDirectoryW(to_wide(blocked).c_str()); }
    } removed{blocked};
    EXPECT_EQ(log_file_error(log.path()), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(GetFileAttributesW(to_wide(log.path()).c_str()), INVALID_FILE_ATTRIBUTES) << "the probe is dropped";
    EXPECT_EQ(log_file_error(folder + "\\no such folder\\x.log"), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(log_file_error(blocked), DWORD(ERROR_ACCESS_DENIED));
    {
        Swap<decltype(system_calls.WriteFile)> full{
            system_calls.WriteFile, [](HANDLE, LPCVOID, DWORD, LPDWORD done, LPOVERLAPPED) -> BOOL {
                *done = 0;
                SetLastError(ERROR_DISK_FULL);
                return FALSE;
            }};
        EXPECT_EQ(log_file_error(log.path()), DWORD(ERROR_DISK_FULL));
    }
    Swap<decltype(system_calls.GetDiskFreeSpaceExW)> no_space{
        system_calls.GetDiskFreeSpaceExW, [](LPCWSTR, PULARGE_INTEGER available, PULARGE_INTEGER, PULARGE_INTEGER) -> BOOL {
            available->QuadPart = 0;
            return TRUE;
        }};
    log.write(L"12/23/26 10:00:00 x\r\n");
    EXPECT_EQ(log_file_error(log.path()), DWORD(ERROR_DISK_FULL)) << "an existing log on a full disk";
}

} // namespace

