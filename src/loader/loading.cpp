// Loading of other libraries for the suite's components: quietly, with the
// dependency search kept to the library's own directory and the system
// directory, and, when both the caller and the machine ask for it, after a
// signature check that is logged but never stops the load.
#include <windows.h>

#include "platform/platform.h"
#include "loader/loader.h"
#include "registry/registry.h"
#include "zel.h"

namespace zel {

namespace {

// Only 1 switches verification on; a missing key or value counts as 0.
bool verification_switched_on()
{
    RegistryHandle handle;
    return init_component_handle(handle, ZEL_COMMON_COMPONENT, 1, HKEY_CURRENT_USER) &&
           ZELRegGetInt(&handle, ZEL_SECURITY_CHECKS_SUBKEY, ZEL_SIGNATURE_SWITCH_VALUE, 0) == ZEL_SIGNATURE_CHECK;
}

// One reading of the name serves both the check and the load, so the file
// verified is the file loaded: UTF-8 when the name is valid UTF-8, else the
// ANSI code page, as the narrow platform calls would read it.
WCHAR *library_path(const char *name)
{
    const bool utf8 = platform.MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0) > 0 ||
                      GetLastError() != ERROR_NO_UNICODE_TRANSLATION;
    return utf8 ? utf8_to_utf16(name) : ansi_to_utf16(name);
}

// The load with critical-error dialogs suppressed.  The code of a failed load
// is read before the mode is put back; a mode that could not be set is not
// "restored" either.
HMODULE load_quietly(const WCHAR *path, DWORD *error)
{
    DWORD previous = 0;
    const bool mode_set = platform.SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous);
    HMODULE module =
        platform.LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr && error != nullptr)
        *error = GetLastError();
    if (mode_set)
        platform.SetThreadErrorMode(previous, nullptr);
    return module;
}

} // namespace

} // namespace zel

HMODULE ZELLoadLibraryEx(const char *name, int verify, DWORD *error)
{
    if (error != nullptr)
        *error = 0;
    const bool check = verify == ZEL_SIGNATURE_CHECK && zel::verification_switched_on();
    if (name == nullptr)
        return nullptr;
    WCHAR *path = zel::library_path(name);
    if (path == nullptr) {
        if (error != nullptr)
            *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    // An audit: the outcome is in the log, and the load goes ahead whatever it
    // is.  The checked file stays held until the load has returned, so the
    // file loaded is the file checked.
    HANDLE held = INVALID_HANDLE_VALUE;
    if (check)
        zel::verify_held_file(path, &held);
    HMODULE module = zel::load_quietly(path, error);
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    utf_free(path);
    return module;
}

HMODULE ZELLoadLibrary(const char *name, DWORD *error) { return ZELLoadLibraryEx(name, 0, error); }
