#include "platform/file_names.h"

#include <string.h>
#include <wchar.h>

#include "platform/platform.h"

namespace zel {

namespace {

// The platform's form "\\?\C:\dir" or "\\?\UNC\server\share", made plain.
void strip_long_prefix(wchar_t *path)
{
    constexpr wchar_t kLong[] = L"\\\\?\\", kShare[] = L"\\\\?\\UNC\\";
    constexpr size_t kLongLength = 4, kShareLength = 8;
    if (wcsncmp(path, kShare, kShareLength) == 0) {
        // "\\?\UNC\server" becomes "\\server": drop "?\UNC" and keep one of
        // the leading pair.
        memmove(path + 2, path + kShareLength, (wcslen(path + kShareLength) + 1) * sizeof(wchar_t));
    } else if (wcsncmp(path, kLong, kLongLength) == 0) {
        memmove(path, path + kLongLength, (wcslen(path + kLongLength) + 1) * sizeof(wchar_t));
    }
}

} // namespace

wchar_t *final_path(HANDLE file)
{
    constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    DWORD room = MAX_PATH;
    // A path that grew between the two calls gets one more try.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto *path = static_cast<wchar_t *>(platform.allocate(room * sizeof(wchar_t)));
        if (path == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        const DWORD length = platform.GetFinalPathNameByHandleW(file, path, room, kFlags);
        if (length != 0 && length < room) {
            strip_long_prefix(path);
            return path;
        }
        const DWORD error = GetLastError();
        platform.release(path);
        if (length == 0) {
            SetLastError(error);
            return nullptr;
        }
        room = length + 1; // the room it asks for, terminator included
    }
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
}

bool starts_with_drive(const wchar_t *path)
{
    return (path[0] | 0x20) >= L'a' && (path[0] | 0x20) <= L'z' && path[1] == L':' &&
           (path[2] == L'\\' || path[2] == L'/');
}

bool last_component_lacks_dot(const wchar_t *path)
{
    const wchar_t *dot = wcsrchr(path, L'.');
    return dot == nullptr || wcschr(dot, L'\\') != nullptr || wcschr(dot, L'/') != nullptr;
}

} // namespace zel
