// A process that shares a log with the test that starts it, calling zel.dll
// as any caller does.
//   log_child write NAME TAG COUNT MAXSIZE  writes COUNT records "TAG n"
//   log_child hold MUTEX EVENT exit|wait     takes a log's mutex, signals
//                                            EVENT, then ends holding it or
//                                            waits to be killed
//   log_child own NAME TAG COUNT MUTEX READY GO
//                                            takes the log's mutex MUTEX and
//                                            keeps it while it writes COUNT
//                                            records "TAG n", once it has
//                                            released the semaphore READY and
//                                            the event GO is set
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "support/tagged_records.h"
#include "zel.h"

int main(int argc, char **argv)
{
    if (argc == 6 && strcmp(argv[1], "write") == 0) {
        LogHandle *log = nullptr;
        if (ZELLOGOpenFile(&log, argv[2], DWORD(strtoul(argv[5], nullptr, 10)), 0) != 0)
            return 2;
        const int failures = zel::test::write_tagged_records(log, argv[3], atoi(argv[4]));
        ZELLOGCloseFile(log);
        return failures == 0 ? 0 : 3;
    }
    if (argc == 8 && strcmp(argv[1], "own") == 0) {
        HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[5]);
        HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, argv[6]);
        HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[7]);
        LogHandle *log = nullptr;
        if (mutex == nullptr || ready == nullptr || go == nullptr || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0 ||
            ZELLOGOpenFile(&log, argv[2], 100000000, 0) != 0)
            return 2;
        ReleaseSemaphore(ready, 1, nullptr);
        WaitForSingleObject(go, 60000);
        const int failures = zel::test::write_tagged_records(log, argv[3], atoi(argv[4]));
        ReleaseMutex(mutex);
        ZELLOGCloseFile(log);
        return failures == 0 ? 0 : 3;
    }
    if (argc == 5 && strcmp(argv[1], "hold") == 0) {
        HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[2]);
        HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
        if (mutex == nullptr || ready == nullptr || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0)
            return 2;
        SetEvent(ready);
        if (strcmp(argv[4], "exit") == 0)
            ExitProcess(0); // without giving the mutex back
        Sleep(INFINITE);
    }
    return 1;
}
