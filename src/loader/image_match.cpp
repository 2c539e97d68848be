// Whether a module in memory is the image of a held file, told by the file
// each was mapped from.  Names cannot tell: after a rename, the module's
// file name and its mapped file's name are the old path, which may now open
// as another file.  Content cannot either: a running module's writable data
// changes, and a copy of equal content put in place of a renamed module is
// still not the file that was verified.
#include <windows.h>

#include "loader/loader.h"
#include "platform/platform.h"

namespace zel {

bool image_matches_file(HMODULE module, HANDLE file)
{
    // A view of the file's data names the file as well as an image would,
    // and needs only the read access the hold has.
    HANDLE mapping = platform.CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr)
        return false;
    void *view = platform.MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (view == nullptr)
        return false;
    const bool same = platform.NtAreMappedFilesTheSame(module, view) == 0; // STATUS_SUCCESS
    UnmapViewOfFile(view);
    return same;
}

} // namespace zel
