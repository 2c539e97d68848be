// A process that shares a log with the test that starts it, calling zel.dll
// as any caller does.
//   log_child write NAME TAG COUNT MAXSIZE  writes COUNT records "TAG n"
//   log_child hold MUTEX EVENT exit|wait     takes a log's mutex, signals
//                                            EVENT, then ends holding it or
//                                            waits to be killed
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "zel.h"

int main(int argc, char **argv)
{
    if (argc == 6 && strcmp(argv[1], "write") == 0) {
        LogHandle *log = nullptr;
        if (ZELLOGOpenFile(&log, argv[2], DWORD(strtoul(argv[5], nullptr, 10)), 0) != 0)
            return 2;
        const int count = atoi(argv[4]);
        int failures = 0;
        for (int i = 0; i < count; ++i)
            failures += ZELLOGWriteSev(log, "INFO", (std::string(argv[3]) + " " + std::to_string(i)).c_str(), 1, 1) != 0;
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
