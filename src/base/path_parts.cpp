#include "base/path_parts.h"

#include <windows.h>

namespace zel {

PathParts split_path(std::string_view path)
{
    PathParts parts;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = path.substr(0, 2);
        path.remove_prefix(2);
    }
    // One pass for the last separator and the last dot, stepping over the
    // trail bytes of double-byte characters, which may look like either.
    size_t separator_end = 0, dot = std::string_view::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '\\' || c == '/') {
            separator_end = i + 1;
            dot = std::string_view::npos;
        } else if (c == '.') {
            dot = i;
        } else if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < path.size()) {
            ++i;
        }
    }
    parts.directory = path.substr(0, separator_end);
    const std::string_view name = path.substr(separator_end);
    const size_t name_dot = dot == std::string_view::npos ? name.size() : dot - separator_end;
    parts.base = name.substr(0, name_dot);
    parts.extension = name.substr(name_dot);
    return parts;
}

} // namespace zel
