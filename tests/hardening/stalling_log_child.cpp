// A writer that shares a log with hardening_log_test and stops in the middle
// of a record: it writes COUNT records, then its next record reaches the
// platform's write, signals EVENT and waits there, holding the log's mutex
// and the file, until it is killed.
//   stalling_log_child NAME TAG COUNT MAXSIZE EVENT
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "lifecycle/lifecycle.h"
#include "zel.h"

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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6 || !zel::attach_process())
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
