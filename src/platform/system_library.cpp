#include "platform/system_library.h"

#include "platform/platform.h"

namespace zel {

SystemLibrary wintrust_library{L"wintrust.dll"};
SystemLibrary wtsapi32_library{L"wtsapi32.dll"};

namespace {

// One use's attempt at the load, run on the using thread.  The guard keeps
// no code of its own, so a failed load's code travels back here.
struct Attempt {
    SystemLibrary &library;
    DWORD error;
};

BOOL CALLBACK load_library(PINIT_ONCE, PVOID parameter, PVOID *)
{
    auto &attempt = *static_cast<Attempt *>(parameter);
    SystemLibrary &library = attempt.library;
    library.module = platform.LoadSystemLibraryExW(library.file, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    attempt.error = library.module != nullptr ? ERROR_SUCCESS : GetLastError();
    // FALSE leaves the guard open, so the next use tries again.
    return library.module != nullptr;
}

} // namespace

FARPROC system_function(SystemLibrary &library, const char *name)
{
    Attempt attempt{library, ERROR_MOD_NOT_FOUND};
    if (!InitOnceExecuteOnce(&library.once, load_library, &attempt, nullptr)) {
        SetLastError(attempt.error != ERROR_SUCCESS ? attempt.error : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return GetProcAddress(library.module, name);
}

} // namespace zel
