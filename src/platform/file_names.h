// The names the platform gives an open file or folder.
#ifndef ZEL_PLATFORM_FILE_NAMES_H
#define ZEL_PLATFORM_FILE_NAMES_H

#include <windows.h>

namespace zel {

// The file's own path, every link and junction on the way to it resolved, as
// a plain path: "C:\dir\file", or "\\server\share\file" for a share.  A block
// of the library's allocator that the caller releases, or null with the
// failure's code as the thread's last error.
wchar_t *final_path(HANDLE file);

// Whether a path begins with a drive's root: "C:\" or "C:/".
bool starts_with_drive(const wchar_t *path);

// Whether the last component of a path has no dot, which is where the loader
// appends ".dll" to a library's name.
bool last_component_lacks_dot(const wchar_t *path);

} // namespace zel

#endif
