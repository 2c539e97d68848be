// A caller of zel.dll that reaches the trust service and the terminal
// services through it, for planting_test.  "plain NAME" loads NAME by its
// bare name instead, as any program's own LoadLibrary call would.
#include <windows.h>
#include <string.h>

#include "zel.h"

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && wcscmp(argv[1], L"plain") == 0)
        return LoadLibraryW(argv[2]) != nullptr ? 0 : 1;

    ZELFreeMemory(ZELGetSessionName());
    ZELFreeMemory(ZELTSGetClientName());
    ZELIsTSInstalled();
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ZELVerifySignature(self, 1);
    return 0;
}
