// Log records through zel.dll against the bare sequence of the same record:
// the mutex wait, a look at the file's size, an open for appending as UTF-16
// text, a seek, the formatted writes, the close and the release.  The rate
// figures run the two in several processes at once on one log each.
#include <windows.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <wchar.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "figure.h"
#include "zel.h"

namespace zel::bench {

namespace {

constexpr char kMessage[] = "A record of ordinary length, as services write them";
constexpr char kSeverity[] = "INFO";
constexpr DWORD kNoRotation = 0xFFFFFFFF;
// Records each process writes per round of a rate figure.
constexpr uint64_t kRecordsPerProcess = 200;

std::string log_directory()
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string directory = std::string(temp) + "zelbench_logs";
    CreateDirectoryA(directory.c_str(), nullptr);
    return directory;
}

// The record of ZELLOGWriteSev with date, severity and identity, written the
// way the runtime's UTF-16 text streams write it.
class BareLog {
public:
    explicit BareLog(const std::string &name)
        : path_(log_directory() + "\\" + name), mutex_(CreateMutexA(nullptr, FALSE, ("zelbench_bare_" + name).c_str()))
    {
    }
    ~BareLog() { CloseHandle(mutex_); }
    BareLog(const BareLog &) = delete;
    BareLog &operator=(const BareLog &) = delete;

    int write() const
    {
        WaitForSingleObject(mutex_, 1000);
        struct _stat64 status;
        _stat64(path_.c_str(), &status);
        FILE *stream = nullptr;
        int written = 0;
        if (fopen_s(&stream, path_.c_str(), "a, ccs=UNICODE") == 0) {
            _fseeki64(stream, 0, SEEK_END);
            wchar_t stamp[15];
            if (_wstrdate_s(stamp, 15) == 0)
                written += fwprintf(stream, L"%s ", stamp);
            if (_wstrtime_s(stamp, 15) == 0)
                written += fwprintf(stream, L"%s ", stamp);
            written += fwprintf(stream, L"%S ", kSeverity);
            written += fwprintf(stream, L"[%S] Pid: %d - Thid: %d ", "zelbench", int(GetCurrentProcessId()),
                                int(GetCurrentThreadId()));
            written += fwprintf(stream, L"%S\n", kMessage);
            fclose(stream);
        }
        ReleaseMutex(mutex_);
        return written;
    }

private:
    std::string path_;
    HANDLE mutex_;
};

// The least a record costs under the rules every writer keeps: the mutex
// wait and release, one open and one close of the file (no file stays open
// between records), the exclusion's lock and unlock, and one write of the
// finished line.  With `check`, also what tells whether an earlier record
// left a line open: the size and a read of the last four bytes.
class FloorLog {
public:
    explicit FloorLog(const std::string &name, bool check = false)
        : path_(log_directory() + "\\" + name), mutex_(CreateMutexA(nullptr, FALSE, ("zelbench_floor_" + name).c_str())),
          check_(check)
    {
        for (size_t i = 0; i + 1 < std::size(line_); ++i)
            line_[i] = L'r';
        line_[std::size(line_) - 1] = L'\n';
    }
    ~FloorLog() { CloseHandle(mutex_); }
    FloorLog(const FloorLog &) = delete;
    FloorLog &operator=(const FloorLog &) = delete;

    int write() const
    {
        WaitForSingleObject(mutex_, 1000);
        HANDLE file = CreateFileA(path_.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE, FILE_SHARE_READ,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED byte = {};
        byte.Offset = 0xFFFFFFFE;
        byte.OffsetHigh = 0x7FFFFFFF;
        LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &byte);
        DWORD written = 0;
        if (check_) {
            LARGE_INTEGER size = {};
            GetFileSizeEx(file, &size);
            char tail[4];
            OVERLAPPED at = {};
            at.Offset = DWORD(size.QuadPart >= 4 ? size.QuadPart - 4 : 0);
            ReadFile(file, tail, sizeof tail, &written, &at);
        }
        WriteFile(file, line_, sizeof line_, &written, nullptr);
        UnlockFileEx(file, 0, 1, 0, &byte);
        CloseHandle(file);
        ReleaseMutex(mutex_);
        return int(written);
    }

private:
    std::string path_;
    HANDLE mutex_;
    bool check_;
    wchar_t line_[100]; // about the length of the figures' record
};

using LogPtr = std::shared_ptr<LogHandle>;

LogPtr open_log(const std::string &name)
{
    LogHandle *log = nullptr;
    ZELLOGOpenFile(&log, (log_directory() + "\\" + name).c_str(), kNoRotation, 0);
    return LogPtr(log, [](LogHandle *opened) { ZELLOGCloseFile(opened); });
}

// What a record costs beyond its floor: the library's own work (the look at
// the file's size, the check for a line left open, the fields, the line ends).
constexpr char kRecordAboveItsFloor[] =
    "The floor is what every record costs under the rules the library keeps for its logs' sharers: the "
    "mutex wait and release, one open and one close of the file (no file stays open between records), the "
    "lock and unlock of the exclusion that every writer appends under, the mutex's owner too, and one write, "
    "each but the write a request to the wineserver under Wine. Above it lies the library's own work: the looks "
    "at the file's size through the open handle, at the open and again right before the write, the count of writes "
    "that may have left a line open, taken and given back in memory that every writer of the log shares (the file's "
    "last four bytes are read only while another write is counted, on a handle's first record, or at an odd size), "
    "the fields and the line ends. The append goes to the end of file without a seek.";

// The record both single-writer figures time.
constexpr char kOneRecord[] = "one record of `ZELLOGWriteSev` with date, severity and identity, one writer";

auto record_of(LogPtr log)
{
    return [log](uint64_t) { return ZELLOGWriteSev(log.get(), kSeverity, kMessage, 1, 1); };
}

Figure one_record()
{
    auto bare = std::make_shared<BareLog>("bare.log");
    auto floor = std::make_shared<FloorLog>("floor.log");
    LogPtr log = open_log("zel.log");
    return {
        "ZELLOGWriteSev",
        kOneRecord,
        "the same record by the bare sequence: mutex wait, `_stat64`, `fopen_s` with \"a, ccs=UNICODE\", seek, the "
        "formatted writes, `fclose`, release",
        at_most(0.5),
        calls([bare](uint64_t) { return bare->write(); }, record_of(log)),
        kRecordAboveItsFloor,
        calls([floor](uint64_t) { return floor->write(); }),
    };
}

// The same record against its floor alone, side by side.
Figure record_against_floor()
{
    auto floor = std::make_shared<FloorLog>("floor_only.log");
    LogPtr log = open_log("zel_floor.log");
    return {
        "ZELLOGWriteSevFloor",
        kOneRecord,
        "its floor: mutex wait, one open for appending, the exclusion's lock, one write of a line of about the "
        "record's length, the unlock, one close, release",
        at_most(1.15),
        calls([floor](uint64_t) { return floor->write(); }, record_of(log)),
        kRecordAboveItsFloor,
    };
}

// What the check for a line left open adds to the floor, where no repair is
// owed: the size and one read of four bytes.
Figure line_end_check()
{
    auto floor = std::make_shared<FloorLog>("floor_plain.log");
    auto checked = std::make_shared<FloorLog>("floor_checked.log", true);
    return {
        "LogOpenLineCheck",
        "the floor of one record with the check for a line left open: the file's size and a read of its last four "
        "bytes",
        "the floor alone",
        at_most(1.05),
        calls([floor](uint64_t) { return floor->write(); }, [checked](uint64_t) { return checked->write(); }),
        "Under Wine a read is a request to the wineserver, about 16 µs here, while the size is answered within the "
        "process from the file's status, about 3 µs. The library reads the four bytes only where a line may be open: "
        "while another write is counted in the count its writers share, on a handle's first record, or at an odd "
        "size; a record where no repair is owed pays the size alone. This figure is what the read would cost every "
        "record.",
    };
}

// ---- several processes ----------------------------------------------------------

// A child writes its records once every child is ready: the time measured is
// the writing alone, not the processes' start.
enum class Writer { Bare, Library, Floor };
constexpr const char *kWriterNames[] = {"bare", "zel", "floor"};

HANDLE start_writer(Writer writer, const std::string &log, uint64_t records, const std::string &ready,
                    const std::string &start)
{
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string command = std::string("\"") + program + "\" --zel_log_writer=" + kWriterNames[int(writer)] + "," +
                          log + "," + std::to_string(records) + "," + ready + "," + start;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// `count` processes writing one log each round; the floor's writers when
// `floor` is set, else the side's.
Timer processes(int count, bool floor = false)
{
    return [count, floor](Side side, uint64_t operations) {
        const Writer writer = floor ? Writer::Floor : side == Side::Subject ? Writer::Library : Writer::Bare;
        static int round = 0;
        const std::string tag = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++round);
        const std::string ready_name = "zelbench_ready_" + tag, start_name = "zelbench_start_" + tag;
        HANDLE ready = CreateSemaphoreA(nullptr, 0, count, ready_name.c_str());
        HANDLE start = CreateEventA(nullptr, TRUE, FALSE, start_name.c_str());
        const uint64_t records = std::max<uint64_t>(1, operations / uint64_t(count));
        const std::string log = std::string("shared_") + kWriterNames[int(writer)] + ".log";

        std::vector<HANDLE> writers;
        for (int i = 0; i < count; ++i)
            writers.push_back(start_writer(writer, log, records, ready_name, start_name));
        for (int i = 0; i < count; ++i)
            WaitForSingleObject(ready, 60000);
        const Clock::time_point began = Clock::now();
        SetEvent(start);
        WaitForMultipleObjects(DWORD(writers.size()), writers.data(), TRUE, 120000);
        const double elapsed = seconds_since(began);
        for (HANDLE writer : writers)
            CloseHandle(writer);
        CloseHandle(ready);
        CloseHandle(start);
        // Per record as asked for, whatever the division into processes left over.
        return elapsed * double(operations) / double(records * uint64_t(count));
    };
}

Figure rate(int count)
{
    const std::string n = std::to_string(count);
    return {
        "LogRate/" + n,
        "records per second with " + n + (count == 1 ? " process" : " processes") + " on one log",
        "the bare sequence in as many processes on one log",
        times_the_rate(1.4),
        processes(count),
        "The floor is the least every writer pays per record under the logs' rules, in as many processes: the "
        "mutex wait and release, one open, the exclusion's lock and unlock, one write and one close, all but the "
        "write requests to the wineserver, which serves every process in turn. The library adds its own work, the "
        "looks at the file's size through the open handle, at the open and again before the write, the count of writes "
        "that may have left a line open, in memory the processes share (the read of the file's last four bytes only "
        "on a handle's first record here), the fields and the line ends.",
        processes(count, true),
        kRecordsPerProcess * uint64_t(count),
    };
}

} // namespace

std::vector<Figure> log_figures()
{
    std::vector<Figure> figures = {one_record(), record_against_floor(), line_end_check(),
                                   rate(1),      rate(2),                rate(4),
                                   rate(8)};
    // Before, every record read the file's last four bytes.
    const char *const before[] = {"0.75 times, 177.32 µs",          "1.19 times, 178.95 µs",
                                  "",                               "1.28 times the rate, 216.56 µs",
                                  "1.33 times the rate, 198.91 µs", "1.33 times the rate, 213.74 µs",
                                  "1.34 times the rate, 228.04 µs"};
    for (size_t i = 0; i < figures.size(); ++i)
        figures[i].before = before[i];
    return figures;
}

int log_writer(const char *arguments)
{
    // side,log,records,ready,start
    char copy[1024];
    strcpy_s(copy, sizeof copy, arguments);
    char *context = nullptr;
    const std::string side = strtok_s(copy, ",", &context), log = strtok_s(nullptr, ",", &context);
    const uint64_t records = strtoull(strtok_s(nullptr, ",", &context), nullptr, 10);
    const char *ready_name = strtok_s(nullptr, ",", &context), *start_name = strtok_s(nullptr, ",", &context);

    std::unique_ptr<BareLog> bare;
    std::unique_ptr<FloorLog> floor;
    LogPtr zel;
    if (side == "zel")
        zel = open_log(log);
    else if (side == "floor")
        floor = std::make_unique<FloorLog>(log);
    else
        bare = std::make_unique<BareLog>(log);
    HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, ready_name);
    HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, start_name);
    if (ready == nullptr || start == nullptr)
        return 2;
    ReleaseSemaphore(ready, 1, nullptr);
    WaitForSingleObject(start, 60000);
    for (uint64_t i = 0; i < records; ++i) {
        if (zel)
            ZELLOGWriteSev(zel.get(), kSeverity, kMessage, 1, 1);
        else if (floor)
            floor->write();
        else
            bare->write();
    }
    return 0;
}

void remove_logs()
{
    const std::string directory = log_directory();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do
            DeleteFileA((directory + "\\" + found.cFileName).c_str());
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(directory.c_str());
}

} // namespace zel::bench
