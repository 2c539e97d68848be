// A writer that shares a log with hardening_log_test while another process
// owns the log's mutex: each of its waits for the mutex lasts a millisecond
// at most instead of a second, and so times out as a second's would, and it
// writes on past the owner.
//   timed_out_log_child NAME TAG COUNT READY GO
// writes COUNT records "TAG n" once it has released the semaphore READY and
// the event GO is set.
#include <windows.h>
#include <stdlib.h>

#include "frame/frame.h"
#include "support/tagged_records.h"
#include "zel.h"

namespace {

DWORD WINAPI wait_briefly(HANDLE object, DWORD milliseconds)
{
    return WaitForSingleObject(object, milliseconds < 1 ? milliseconds : 1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6 || !zel::attach_process())
        return 1;
    zel::platform.WaitForSingleObject = wait_briefly;
    LogHandle *log = nullptr;
    HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, argv[4]);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[5]);
    if (ready == nullptr || go == nullptr || ZELLOGOpenFile(&log, argv[1], 100000000, 0) != 0)
        return 2;
    ReleaseSemaphore(ready, 1, nullptr);
    WaitForSingleObject(go, 60000);
    const int failures = zel::test::write_tagged_records(log, argv[2], atoi(argv[3]));
    ZELLOGCloseFile(log);
    return failures == 0 ? 0 : 3;
}
