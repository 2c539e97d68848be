// The path identifiers: each names a root of the environment cache and a
// fixed sub-folder, with what the wide query and ZELQueryPathEx make of it.
// The rows come from ZEL_PATH_LIST in zel.h, their one definition.
#ifndef ZEL_PATH_TABLE_H
#define ZEL_PATH_TABLE_H

#include <stdint.h>

#include "environment/environment.h"

namespace zel {

constexpr EnvSlot kNoRoot = EnvSlot::Count;

// A way to resolve an identifier: used when `presence` holds a value, and
// then only when `root` does too (an empty root would make a relative path).
struct PathRoute {
    EnvSlot presence;
    EnvSlot root;
    const char *subfolder; // null for none; ASCII in both widths
};

struct PathRow {
    uint16_t id;
    bool accepted_by_ex;
    PathRoute narrow[2]; // tried in order; a presence of kNoRoot ends the list
    PathRoute wide[2];   // the wide query serves the row only if it has a route
};

// The row of `id`, or null when the table does not hold it.
const PathRow *find_path_row(uint16_t id);

} // namespace zel

#endif
