// The file or folder that a caller's name gives, opened as itself, so that
// the object whose list is written is the object named.
#ifndef ZEL_SECURITY_NAMED_OBJECT_H
#define ZEL_SECURITY_NAMED_OBJECT_H

#include <windows.h>

namespace zel {

// The platform's code for a name that meets a link where none may be
// (ERROR_REPARSE_POINT_ENCOUNTERED; mingw does not define it).
constexpr DWORD kLinkInTheWay = 4395;

// Opens the object with `access` and checks that it is what the name gives:
// a disk file or folder (else ERROR_BAD_FILE_TYPE), no symbolic link,
// junction or other reparse point that stands for another name (it is
// opened, not followed), and reached through no link at any component: its
// final path is the name's own full, long form (else kLinkInTheWay).  True
// with the handle in *object, which the caller closes; false with the
// failure's code in *error and no handle left open.
bool open_named_object(const wchar_t *name, DWORD access, HANDLE *object, DWORD *error);

} // namespace zel

#endif
