// zeltool paths: every path identifier and what it resolves to.
#include <stdio.h>
#include <string.h>

#include "tool.h"
#include "zel.h"

namespace zeltool {

namespace {

// The path identifiers, with what a reader needs to know of each: a name, the
// environment values it is built on, and whether the UTF-16 query serves it;
// made from the library's list.
struct PathInfo {
    unsigned id;
    const char *name;
    std::vector<const char *> roots; // none: served by no query
    bool wide;
};

// The environment values a root of the list is made of, and those a serving
// adds.
#define ROOTS_IVORNPATH ZEL_ENV_IVORNPATH
#define ROOTS_IVORNCNF ZEL_ENV_IVORNCNF
#define ROOTS_VORNHMI ZEL_ENV_VORNHMI
#define ROOTS_IVORNDATA ZEL_ENV_IVORNDATA
#define ROOTS_IVORNLOG ZEL_ENV_IVORNLOG
#define ROOTS_SLPCERT ZEL_ENV_SLPCERT
#define ROOTS_IVORNTEMP ZEL_ENV_IVORNTEMP
#define ROOTS_KVSWEBPATH ZEL_ENV_KVSWEBPATH, ZEL_ENV_IVORNPATH
#define ROOTS_ROOTPATH32 ZEL_ENV_IVORNPATH32, ZEL_ENV_IVORNPATH
#define ROOTS_ROOTPATH ZEL_ENV_IVORNPATH
#define ROOTS_NONE
#define MORE_ROOTS_BOTH
#define MORE_ROOTS_NARROW
#define MORE_ROOTS_RESERVED
#define MORE_ROOTS_AFTER_PATH
#define MORE_ROOTS_TEMP , ZEL_ENV_IVORNPATH, ZEL_ENV_IVORNDATA
#define WIDE_BOTH true
#define WIDE_NARROW false
#define WIDE_RESERVED false
#define WIDE_AFTER_PATH true
#define WIDE_TEMP true
#define PATH_INFO(name, id, ex, root, subfolder, serving, text)                                                        \
    {ZEL_PATH_##name, text, {ROOTS_##root MORE_ROOTS_##serving}, WIDE_##serving},

const std::vector<PathInfo> kPathInfo = {ZEL_PATH_LIST(PATH_INFO)};

std::string hex(unsigned id)
{
    char text[8];
    snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

// Why an identifier gave no path.
std::string reason(const PathInfo &info, bool wide)
{
    if (info.roots.empty())
        return "reserved: served by no query";
    if (wide && !info.wide)
        return "not served by the wide query";
    std::vector<std::string> missing;
    for (const char *root : info.roots)
        if (ZELGetenv(root) == nullptr)
            missing.push_back(root);
    if (missing.empty())
        return "longer than 259 characters";
    return joined(missing, ", ") + " not set";
}

// The extended query empties the buffer of an identifier it refuses, and
// leaves it untouched for one it accepts but cannot resolve.
bool extended_query_accepts(unsigned id)
{
    char buffer[260] = "?";
    ZELQueryPathEx(ZELPathId(id), buffer, 0, nullptr, nullptr);
    return buffer[0] != 0;
}

} // namespace

std::vector<PathIdentifier> path_identifiers()
{
    std::vector<PathIdentifier> served;
    for (const PathInfo &info : kPathInfo)
        if (!info.roots.empty())
            served.push_back({info.id, info.name});
    return served;
}

int run_paths(const Args &args)
{
    expect_no_arguments(args, "paths");
    const bool wide = args.has("--wide");
    const std::string file = args.value("--file"), extension = args.value("--ext");
    const std::wstring wide_file = to_wide(file), wide_extension = to_wide(extension);
    const std::string narrow_file = wide ? "" : narrow_argument(file, "the file name");
    const std::string narrow_extension = wide ? "" : narrow_argument(extension, "the extension");
    // The library's rule, said where it may surprise: the extension follows
    // the file name (or \* without one) as given, and a file name with a dot
    // drops it.
    if (args.has("--ext") && args.has("--file") && file.find('.') != std::string::npos)
        err("zeltool: note: the file name has a dot, so the library leaves out --ext\n");
    else if (args.has("--ext") && !extension.starts_with("."))
        err("zeltool: note: --ext is appended as given, no dot added: " +
            (args.has("--file") ? file + extension : "*" + extension) + "\n");

    Table table({"ID", "HEX", "NAME", "EXTENDED", "PATH"});
    Json json = Json::array();
    for (const PathInfo &info : kPathInfo) {
        std::string path;
        if (wide) {
            wchar_t buffer[260] = L"";
            ZELQueryPathW(ZELPathId(info.id), buffer, args.has("--file") ? wide_file.c_str() : nullptr,
                          args.has("--ext") ? wide_extension.c_str() : nullptr);
            path = from_wide(buffer);
        } else {
            char buffer[260] = "";
            ZELQueryPath(ZELPathId(info.id), buffer, args.has("--file") ? narrow_file.c_str() : nullptr,
                         args.has("--ext") ? narrow_extension.c_str() : nullptr);
            path = from_ansi(buffer);
        }
        const bool accepted = extended_query_accepts(info.id);
        const std::string why = path.empty() ? reason(info, wide) : "";
        table.add({std::to_string(info.id), hex(info.id), info.name, accepted ? "yes" : "refused",
                   path.empty() ? "(" + why + ")" : path});
        json.push(Json::object()
                      .set("id", Json::number(info.id))
                      .set("hex", Json::string(hex(info.id)))
                      .set("name", Json::string(info.name))
                      .set("extended", Json::boolean(accepted))
                      .set("path", path.empty() ? Json::null() : Json::string(path))
                      .set("reason", path.empty() ? Json::string(why) : Json::null()));
    }
    print(table, json, args);
    return kSuccess;
}

extern const Command kPathsCommand = {"paths", "paths [--wide] [--file NAME] [--ext EXT] [--json]", "every path identifier and what it resolves to",
     "Prints every path identifier in decimal and hex with a readable name, whether the extended query\n"
     "accepts it, and the path it resolves to (through the UTF-16 query with --wide), or why it does not.\n"
     "The library's rule for NAME and EXT: ROOT\\SUB\\NAME followed by EXT exactly as given, or ROOT\\SUB\\*EXT\n"
     "without a NAME; no dot is added (--ext cfg gives *cfg, --ext '*log' gives **log), and a NAME with a\n"
     "dot drops EXT.  The narrow query refuses names the ANSI code page cannot hold.",
    {{"--wide", false}, {"--file", true}, {"--ext", true}, {"--json", false}},
    run_paths};

} // namespace zeltool
