#include "environment/path_table.h"

#include <algorithm>
#include <iterator>

#include "zel.h"

namespace zel {

namespace {

constexpr PathRoute kNone = {kNoRoot, kNoRoot, nullptr};

constexpr PathRoute route(EnvSlot root, const char *subfolder) { return {root, root, subfolder}; }

using enum EnvSlot;

// What the list's root names stand for.
constexpr EnvSlot kRoot_IVORNPATH = Path, kRoot_IVORNCNF = Cnf, kRoot_VORNHMI = Hmi, kRoot_IVORNDATA = Data,
                  kRoot_IVORNLOG = Log, kRoot_SLPCERT = Cert, kRoot_IVORNTEMP = Temp, kRoot_KVSWEBPATH = WebPath,
                  kRoot_ROOTPATH32 = RootPath32, kRoot_ROOTPATH = RootPath, kRoot_NONE = kNoRoot;
constexpr bool kEx_EX = true, kEx_NOEX = false;

// How each serving of the list becomes routes.
constexpr PathRow serve_BOTH(uint16_t id, bool ex, EnvSlot root, const char *subfolder)
{
    return {id, ex, {route(root, subfolder), kNone}, {route(root, subfolder), kNone}};
}

constexpr PathRow serve_NARROW(uint16_t id, bool ex, EnvSlot root, const char *subfolder)
{
    return {id, ex, {route(root, subfolder), kNone}, {kNone, kNone}};
}

constexpr PathRow serve_RESERVED(uint16_t id, bool ex, EnvSlot, const char *)
{
    return {id, ex, {kNone, kNone}, {kNone, kNone}};
}

// The root itself, else, with an installation root, a TEMP folder below the
// data root (narrow) or the installation (wide).
constexpr PathRow serve_TEMP(uint16_t id, bool ex, EnvSlot root, const char *subfolder)
{
    return {id, ex, {route(root, subfolder), {Path, Data, "TEMP"}}, {route(root, subfolder), {Path, Path, "TEMP"}}};
}

// The wide query asks for the installation root before using the root.
constexpr PathRow serve_AFTER_PATH(uint16_t id, bool ex, EnvSlot root, const char *subfolder)
{
    return {id, ex, {route(root, subfolder), kNone}, {{Path, root, subfolder}, kNone}};
}

#define ZEL_PATH_ROW(name, id, ex, root, subfolder, serving, text)                                                     \
    serve_##serving(ZEL_PATH_##name, kEx_##ex, kRoot_##root, subfolder),

// Sorted by identifier, as the list is.
constexpr PathRow kPathRows[] = {ZEL_PATH_LIST(ZEL_PATH_ROW)};

#undef ZEL_PATH_ROW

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
