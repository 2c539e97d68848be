#include "security/named_object.h"

#include <wchar.h>

#include "base/memory.h"
#include "platform/file_names.h"

namespace zel {

namespace {

// A text of the library's allocator, released with the owner.
struct OwnedText {
    wchar_t *text = nullptr;
    OwnedText() = default;
    ~OwnedText() { release(text); }
    OwnedText(const OwnedText &) = delete;
    OwnedText &operator=(const OwnedText &) = delete;
};

// A path the platform writes after saying how much room it needs (the
// terminator included); false with the code as the last error.
template <class Call> bool platform_path(OwnedText &path, Call call)
{
    const DWORD room = call(nullptr, 0);
    if (room == 0)
        return false;
    path.text = static_cast<wchar_t *>(allocate(room * sizeof(wchar_t)));
    if (path.text == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    const DWORD length = call(path.text, room);
    if (length == 0 || length >= room) {
        if (length != 0)
            SetLastError(ERROR_FILENAME_EXCED_RANGE); // it grew meanwhile
        return false;
    }
    return true;
}

// Whether the caller's name, as a full path in its long form, is the
// object's final path: a relative name, short names, either separator and
// another case name the same object; a link at any component does not.
bool names_the_object(const wchar_t *name, const wchar_t *final, DWORD *error)
{
    OwnedText full, lengthened;
    if (!platform_path(full, [name](wchar_t *path, DWORD room) {
            return platform.GetFullPathNameW(name, room, path, nullptr);
        })) {
        *error = GetLastError();
        return false;
    }
    // A name the caller may not lengthen (a folder on the way that it may
    // pass but not list) is compared as it is.
    const wchar_t *compared = full.text;
    if (platform_path(lengthened, [&full](wchar_t *path, DWORD room) {
            return platform.GetLongPathNameW(full.text, path, room);
        })) {
        compared = lengthened.text;
    } else if (GetLastError() != ERROR_ACCESS_DENIED) {
        *error = GetLastError();
        return false;
    }
    if (wcsncmp(compared, L"\\\\?\\UNC\\", 8) == 0) {
        if (wcsncmp(final, L"\\\\", 2) != 0) {
            *error = kLinkInTheWay;
            return false;
        }
        compared += 8;
        final += 2;
    } else if (wcsncmp(compared, L"\\\\?\\", 4) == 0 ||
               (wcsncmp(compared, L"\\\\.\\", 4) == 0 && starts_with_drive(compared + 4))) {
        // "\\.\C:\dir" names the drive's file as "\\?\C:\dir" does; "\\.\"
        // before anything else is a device.
        compared += 4;
    }
    size_t length = wcslen(compared);
    while (length > 3 && compared[length - 1] == L'\\')
        --length; // "C:\dir\" is the folder "C:\dir"
    if (wcslen(final) != length ||
        CompareStringOrdinal(compared, int(length), final, int(length), TRUE) != CSTR_EQUAL) {
        *error = kLinkInTheWay;
        return false;
    }
    return true;
}

bool checked_object(const wchar_t *name, HANDLE object, DWORD *error)
{
    SetLastError(NO_ERROR);
    if (platform.GetFileType(object) != FILE_TYPE_DISK) {
        // A device (NUL, CON, COM1, in any folder) or a pipe; or the call's
        // own failure.
        *error = GetLastError() != NO_ERROR ? GetLastError() : ERROR_BAD_FILE_TYPE;
        return false;
    }
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!platform.GetFileInformationByHandleEx(object, FileAttributeTagInfo, &tag, sizeof tag)) {
        *error = GetLastError();
        return false;
    }
    // Compressed, deduplicated or cloud files are reparse points too, and
    // ordinary files for this purpose.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag)) {
        *error = kLinkInTheWay;
        return false;
    }
    wchar_t *final = final_path(object);
    if (final == nullptr) {
        *error = GetLastError();
        return false;
    }
    const bool same = names_the_object(name, final, error);
    release(final);
    return same;
}

} // namespace

bool open_named_object(const wchar_t *name, DWORD access, HANDLE *object, DWORD *error)
{
    // Backup semantics open folders as well as files.
    *object = platform.CreateFileW(name, access | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (*object == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    if (!checked_object(name, *object, error)) {
        CloseHandle(*object);
        *object = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

} // namespace zel
