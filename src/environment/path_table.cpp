#include "environment/path_table.h"

#include <algorithm>
#include <iterator>

namespace zel {

namespace {

constexpr PathRoute kNone = {kNoRoot, kNoRoot, nullptr};

constexpr PathRoute route(EnvSlot root, const char *subfolder) { return {root, root, subfolder}; }

// Served alike by the narrow and the wide query.
constexpr PathRow both(uint16_t id, bool ex, EnvSlot root, const char *subfolder)
{
    return {id, ex, {route(root, subfolder), kNone}, {route(root, subfolder), kNone}};
}

// Not served by the wide query.
constexpr PathRow narrow_only(uint16_t id, bool ex, EnvSlot root, const char *subfolder)
{
    return {id, ex, {route(root, subfolder), kNone}, {kNone, kNone}};
}

// Accepted by ZELQueryPathEx, served by no query.
constexpr PathRow reserved(uint16_t id) { return {id, true, {kNone, kNone}, {kNone, kNone}}; }

using enum EnvSlot;

// Sorted by identifier.
constexpr PathRow kPathRows[] = {
    both(14, true, Path, "BIN"),
    both(16, true, Cnf, nullptr),
    both(25, true, Path, "DATA"),
    both(32, false, Cnf, nullptr),
    both(33, true, Cnf, nullptr),
    both(48, true, Cnf, nullptr),
    both(67, false, Path, "DATA"),
    both(68, false, Path, "DATA"),
    both(80, true, Path, "DATA"),
    both(112, true, Path, "DATA"),
    // Temporary files: IVORNTEMP itself, else, with an installation root, a
    // TEMP folder below the data root (narrow) or the installation (wide).
    {145, true, {route(Temp, nullptr), {Path, Data, "TEMP"}}, {route(Temp, nullptr), {Path, Path, "TEMP"}}},
    both(192, true, Path, "BIN"),
    both(193, false, Path, "SETUP"),
    both(194, false, Hmi, nullptr),
    both(4097, false, Log, nullptr),
    both(4098, false, Cnf, nullptr),
    both(4099, false, Log, nullptr),
    both(4100, false, Path, "BIN"),
    // The wide query asks for the installation root before using these.
    {4101, false, {route(RootPath32, "BIN"), kNone}, {{Path, RootPath32, "BIN"}, kNone}},
    {4102, false, {route(RootPath, "BIN"), kNone}, {{Path, RootPath, "BIN"}, kNone}},
    both(4103, false, WebPath, nullptr),
    both(40960, true, Path, "BIN"),
    both(45056, true, Path, "DOCUMENTATION"),
    both(53248, true, Path, "MES"),
    both(53249, true, Path, "MES\\BIN"),
    both(53250, true, Path, "MES\\DATA"),
    both(53251, true, Path, "MES\\CONF"),
    both(53252, true, Cert, nullptr),
    narrow_only(53253, false, Data, nullptr),
    reserved(61441),
    reserved(61971),
    both(62208, true, Path, nullptr),
    reserved(62209),
    reserved(62210),
    reserved(62211),
    narrow_only(62212, false, Cnf, "ELG"),
    narrow_only(62213, false, Cnf, "ELG\\ARCHIVE"),
    narrow_only(62214, false, Cnf, "ELG\\DAY_CATALOG"),
    narrow_only(62215, false, Cnf, "DBSNAPSHOT"),
    narrow_only(62224, true, Cnf, "DBSNAPSHOT\\ELG"),
    narrow_only(62225, true, Cnf, "DBSNAPSHOT\\ELG\\ARCHIVE"),
    narrow_only(62226, false, Cnf, "DBSNAPSHOT\\ELG\\DAY_CATALOG"),
    reserved(62464),
    reserved(62465),
};

constexpr bool sorted_by_id()
{
    for (size_t i = 1; i < std::size(kPathRows); ++i)
        if (kPathRows[i - 1].id >= kPathRows[i].id)
            return false;
    return true;
}
static_assert(sorted_by_id(), "the lookup is a binary search");

} // namespace

const PathRow *find_path_row(uint16_t id)
{
    const PathRow *row = std::lower_bound(std::begin(kPathRows), std::end(kPathRows), id,
                                          [](const PathRow &r, uint16_t wanted) { return r.id < wanted; });
    return row != std::end(kPathRows) && row->id == id ? row : nullptr;
}

} // namespace zel
