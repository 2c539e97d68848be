// Loading of other libraries for the suite's components: quietly, with the
// dependency search kept to the library's own directory and the system
// directory, and, when both the caller and the machine ask for it, after a
// signature check that is logged but never stops the load.
#include <windows.h>

#include <wchar.h>

#include "base/memory.h"
#include "platform/platform.h"
#include "loader/loader.h"
#include "platform/file_names.h"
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

// The audit's lines for a module that is not the file checked.
constexpr wchar_t kEarlierModule[] =
    L"The module already loaded at 0x%p as %ws is not the verified file %ws."; // module, its name, file checked
constexpr wchar_t kOtherFileLoaded[] =
    L"The file loaded as %ws is not the verified file %ws."; // name loaded, file checked

// A copy of `path` with `suffix` appended, from the library's allocator.
WCHAR *with_suffix(const WCHAR *path, const WCHAR *suffix)
{
    const size_t length = wcslen(path), extra = wcslen(suffix);
    auto *joined = static_cast<WCHAR *>(allocate((length + extra + 1) * sizeof(WCHAR)));
    if (joined != nullptr) {
        wmemcpy(joined, path, length);
        wmemcpy(joined + length, suffix, extra + 1);
    }
    return joined;
}

// A drive's or a share's full path; a relative name keeps the loader's
// refusal (87), however the check could open it.
bool fully_qualified(const WCHAR *path)
{
    const auto separator = [](WCHAR c) { return c == L'\\' || c == L'/'; };
    return starts_with_drive(path) || (separator(path[0]) && separator(path[1]));
}

// The checked load: the name in the loader's own form (".dll" appended when
// its last component has no dot), held and checked, then loaded by the held
// file's own path, so that nothing on the way is resolved again; the module
// loaded, or one loaded earlier under that path, is then asked to be the
// held file itself, and a line says so when it is another.
HMODULE load_checked(const WCHAR *path, DWORD *error)
{
    WCHAR *form = last_component_lacks_dot(path) ? with_suffix(path, L".dll") : nullptr;
    const WCHAR *checked = form != nullptr ? form : path;
    HANDLE held = INVALID_HANDLE_VALUE;
    verify_held_file(checked, &held);
    if (held == INVALID_HANDLE_VALUE) {
        HMODULE module = load_quietly(checked, error);
        release(form);
        return module;
    }

    // A final path without a dot is loaded with a trailing one, which keeps
    // the loader from appending ".dll" again.
    WCHAR *final = fully_qualified(checked) ? final_path(held) : nullptr;
    WCHAR *own = final != nullptr && last_component_lacks_dot(final) ? with_suffix(final, L".") : nullptr;
    const WCHAR *loaded = own != nullptr ? own : final != nullptr ? final : checked;
    HMODULE earlier = nullptr;
    if (!platform.GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, loaded, &earlier))
        earlier = nullptr;
    HMODULE module = load_quietly(loaded, error);
    if (module != nullptr && !image_matches_file(module, held)) {
        if (module == earlier)
            write_audit_line(kEarlierModule, static_cast<void *>(module), loaded, checked);
        else
            write_audit_line(kOtherFileLoaded, loaded, checked);
    }
    CloseHandle(held);
    release(own);
    release(final);
    release(form);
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
    // is.
    HMODULE module = check ? zel::load_checked(path, error) : zel::load_quietly(path, error);
    utf_free(path);
    return module;
}

HMODULE ZELLoadLibrary(const char *name, DWORD *error) { return ZELLoadLibraryEx(name, 0, error); }
