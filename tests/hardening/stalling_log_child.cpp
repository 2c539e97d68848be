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
