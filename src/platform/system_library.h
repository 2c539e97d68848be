// System libraries that are no known DLL of the loader (the trust service,
// the terminal services): a static import of one would be looked for in the
// application's directory first, where anyone who can write it may plant a
// copy.  They are loaded at first use from the system directory alone.
#ifndef ZEL_PLATFORM_SYSTEM_LIBRARY_H
#define ZEL_PLATFORM_SYSTEM_LIBRARY_H

#include <windows.h>

namespace zel {

// One such library: loaded once, kept for the life of the process.  A load
// that failed is tried again at the next use.
struct SystemLibrary {
    const wchar_t *file;
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    HMODULE module = nullptr;
};

extern SystemLibrary wintrust_library, wtsapi32_library;

// The address of a function of the library, loading it first when it is not
// loaded yet; null with the failure's code as the thread's last error.
FARPROC system_function(SystemLibrary &library, const char *name);

template <class Function> Function system_function_as(SystemLibrary &library, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void *>(system_function(library, name)));
}

} // namespace zel

#endif
