// Writers that share a log with hardening_log_test, linked with the library's
// objects so that the platform does for them what a test needs.
//   stalling_log_child NAME TAG COUNT MAXSIZE EVENT
//     writes COUNT records, then its next record reaches the platform's
//     write, signals EVENT and waits there, holding the log's mutex and the
//     file, until it is killed.
//   stalling_log_child timed-out NAME TAG COUNT READY GO
//     writes COUNT records "TAG n" while another process owns the log's
//     mutex: each of its waits for the mutex lasts a millisecond at most
//     instead of a second, and so times out as a second's would.  It writes
//     once it has released the semaphore READY and the event GO is set.
//   stalling_log_child killed-short NAME TAG COUNT BYTES
//     writes COUNT records "TAG n", then the write of its next record lands
//     BYTES bytes of it (as a write past a size limit does) and the process
//     ends at once, before it can end that line.
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "lifecycle/lifecycle.h"
#include "zel.h"

#include "support/tagged_records.h"

namespace {

HANDLE stalled = nullptr;
bool stall = false;

BOOL WINAPI write_or_stall(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped)
{
    // A record ends with its line end; a new file's mark does not.
    const auto *units = static_cast<const wchar_t *>(data);
    if (stall && bytes >= 4 && units[bytes / 2 - 1] == L'\n') {
        SetEvent(stalled);
        Sleep(INFINITE);
    }
    return WriteFile(file, data, bytes, written, overlapped);
}

DWORD landing = 0;
bool dying = false;

BOOL WINAPI write_short_and_die(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped)
{
    const auto *units = static_cast<const wchar_t *>(data);
    if (!dying || bytes < 4 || units[bytes / 2 - 1] != L'\n')
        return WriteFile(file, data, bytes, written, overlapped);
    WriteFile(file, data, landing, written, overlapped);
    TerminateProcess(GetCurrentProcess(), 9);
    return FALSE;
}

int die_after_a_short_write(char **argv)
{
    landing = DWORD(strtoul(argv[5], nullptr, 10));
    zel::platform.WriteFile = write_short_and_die;
    LogHandle *log = nullptr;
    if (ZELLOGOpenFile(&log, argv[2], 100000000, 0) != 0)
        return 2;
    const int count = atoi(argv[4]);
    for (int i = 0;; ++i) {
        dying = i == count;
        if (ZELLOGWriteStr(log, (std::string(argv[3]) + " " + std::to_string(i)).c_str(), 0) != 0)
            return 3;
    }
}

DWORD WINAPI wait_briefly(HANDLE object, DWORD milliseconds)
{
    return WaitForSingleObject(object, milliseconds < 1 ? milliseconds : 1);
}

int write_past_the_owner(char **argv)
{
    zel::platform.WaitForSingleObject = wait_briefly;
    LogHandle *log = nullptr;
    HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, argv[5]);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[6]);
    if (ready == nullptr || go == nullptr || ZELLOGOpenFile(&log, argv[2], 100000000, 0) != 0)
        return 2;
    ReleaseSemaphore(ready, 1, nullptr);
    WaitForSingleObject(go, 60000);
    const int failures = zel::test::write_tagged_records(log, argv[3], atoi(argv[4]));
    ZELLOGCloseFile(log);
    return failures == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char **argv)
{
    if (!zel::attach_process())
        return 1;
    if (argc == 7 && strcmp(argv[1], "timed-out") == 0)
        return write_past_the_owner(argv);
    if (argc == 6 && strcmp(argv[1], "killed-short") == 0)
        return die_after_a_short_write(argv);
    if (argc != 6)
        return 1;
    stalled = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[5]);
    zel::platform.WriteFile = write_or_stall;
    LogHandle *log = nullptr;
    if (stalled == nullptr || ZELLOGOpenFile(&log, argv[1], DWORD(strtoul(argv[4], nullptr, 10)), 0) != 0)
        return 2;
    const int count = atoi(argv[3]);
    for (int i = 0;; ++i) {
        stall = i == count;
        if (ZELLOGWriteSev(log, "INFO", (std::string(argv[2]) + " " + std::to_string(i)).c_str(), 1, 1) != 0)
            return 3;
    }
}
