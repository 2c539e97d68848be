// Path queries: an identifier resolves to a root of the environment cache and
// a fixed sub-folder, followed by an optional file name and extension (or a
// wildcard pattern), written into the caller's 260-character buffer.  No
// lock, no allocation: the roots are read from published slots.
#include "environment/environment.h"
#include "environment/path_compose.h"
#include "environment/path_table.h"
#include "lifecycle/lifecycle.h"
#include "zel.h"

namespace zel {

namespace {

template <class Char> const PathRoute (&routes_of(const PathRow &row))[2]
{
    if constexpr (std::is_same_v<Char, char>)
        return row.narrow;
    else
        return row.wide;
}

// The root text of the first route whose presence holds a value, or null.
template <class Char> const PathRoute *choose_route(const PathRow &row, const Char **root)
{
    for (const PathRoute &route : routes_of<Char>(row)) {
        if (route.presence == kNoRoot)
            break;
        if (cached_value<Char>(route.presence) == nullptr)
            continue;
        *root = cached_value<Char>(route.root);
        return *root != nullptr ? &route : nullptr;
    }
    return nullptr;
}

template <class Char> bool contains_dot(const Char *text)
{
    for (; *text != 0; ++text)
        if (*text == '.')
            return true;
    return false;
}

template <class Char> UINT64 held_length(const Char *buffer)
{
    size_t length = 0;
    while (length < kPathRoom && buffer[length] != 0)
        ++length;
    return length;
}

template <class Char> UINT64 query_path(ZELPathId id, Char *buffer, const Char *file, const Char *extension)
{
    initialise();
    if (buffer == nullptr)
        return 0;
    if (file != nullptr && contains_dot(file))
        extension = nullptr;

    const PathRow *row = find_path_row(id);
    const Char *root = nullptr;
    const PathRoute *route = row != nullptr ? choose_route(*row, &root) : nullptr;
    if (route == nullptr)
        return held_length(buffer); // nothing written

    return compose_path(buffer, root, route->subfolder, file, extension);
}

} // namespace

} // namespace zel

UINT64 ZELQueryPath(ZELPathId id, char *buffer, const char *file, const char *extension)
{
    return zel::query_path(id, buffer, file, extension);
}

UINT64 ZELQueryPathW(ZELPathId id, wchar_t *buffer, const wchar_t *file, const wchar_t *extension)
{
    return zel::query_path(id, buffer, file, extension);
}

UINT64 ZELQueryPathEx(ZELPathId id, char *buffer, UINT64, const char *file, const char *extension)
{
    if (buffer == nullptr)
        return 0;
    const zel::PathRow *row = zel::find_path_row(id);
    if (row == nullptr || !row->accepted_by_ex) {
        buffer[0] = 0;
        return 0;
    }
    return zel::query_path(id, buffer, file, extension);
}
