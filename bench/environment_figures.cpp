// Path queries and environment values on an initialised library, through
// zel.dll as a caller calls them.
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <array>
#include <iterator>

#include "figure.h"
#include "zel.h"

namespace zel::bench {

namespace {

constexpr size_t kPathRoom = 260;
constexpr ZELPathId kMesData = 53250; // the installation root, MES\DATA

// File names of different lengths in turn, so that no length is learnt.
constexpr std::array<const char *, 8> kFiles = {
    "trace", "settings", "a", "recipe_0042", "station-07", "MachineState", "x1", "report_2024_q3",
};
constexpr std::array<const char *, 4> kExtensions = {".txt", ".xml", ".log", ".cfg"};

template <size_t N> std::array<std::wstring, N> widened(const std::array<const char *, N> &texts)
{
    std::array<std::wstring, N> wide;
    for (size_t i = 0; i < N; ++i)
        wide[i].assign(texts[i], texts[i] + strlen(texts[i]));
    return wide;
}

Figure narrow_path_query()
{
    std::string root = ZELGetenv("IVORNPATH");
    return {
        "ZELQueryPath",
        "`ZELQueryPath` on an initialised library: a two-level sub-folder, a file name and an extension",
        "a bare `_snprintf_s` of the same string",
        at_most(0.5),
        calls(
            [root](uint64_t i) {
                char buffer[kPathRoom];
                const int length = _snprintf_s(buffer, kPathRoom, _TRUNCATE, "%s\\%s\\%s%s", root.c_str(),
                                               "MES\\DATA", kFiles[i % kFiles.size()],
                                               kExtensions[i % kExtensions.size()]);
                benchmark::DoNotOptimize(buffer);
                return length;
            },
            [](uint64_t i) {
                char buffer[kPathRoom];
                const UINT64 length =
                    ZELQueryPath(kMesData, buffer, kFiles[i % kFiles.size()], kExtensions[i % kExtensions.size()]);
                benchmark::DoNotOptimize(buffer);
                return length;
            }),
    };
}

Figure wide_path_query()
{
    std::wstring root = ZELGetenvW(L"IVORNPATH");
    auto files = widened(kFiles);
    auto extensions = widened(kExtensions);
    return {
        "ZELQueryPathW",
        "`ZELQueryPathW`, the same",
        "a bare `_snwprintf_s` of the same string with every argument wide",
        at_most(0.5),
        calls(
            [root, files, extensions](uint64_t i) {
                wchar_t buffer[kPathRoom];
                const int length =
                    _snwprintf_s(buffer, kPathRoom, _TRUNCATE, L"%s\\%s\\%s%s", root.c_str(), L"MES\\DATA",
                                 files[i % files.size()].c_str(), extensions[i % extensions.size()].c_str());
                benchmark::DoNotOptimize(buffer);
                return length;
            },
            [files, extensions](uint64_t i) {
                wchar_t buffer[kPathRoom];
                const UINT64 length = ZELQueryPathW(kMesData, buffer, files[i % files.size()].c_str(),
                                                    extensions[i % extensions.size()].c_str());
                benchmark::DoNotOptimize(buffer);
                return length;
            }),
    };
}

// The nine names in the order the library compares them, and the names asked
// for: every one, in capitals and in other cases, in a scrambled order.
constexpr std::array<const char *, 9> kNames = {
    "IVORNPATH", "IVORNPATH32", "IVORNCNF", "VORNHMI", "IVORNDATA", "IVORNLOG", "SLPCERT", "IVORNTEMP", "KVSWEBPATH",
};
constexpr std::array<const char *, 16> kAsked = {
    "IVORNLOG", "ivornpath", "KVSWEBPATH", "IVORNCNF", "SLPCERT",   "IvornTemp", "VORNHMI",  "IVORNPATH32",
    "IVORNDATA", "IVORNPATH", "ivornlog", "IVORNTEMP", "VornHmi", "kvswebpath", "IVORNCNF", "Ivornpath32",
};

Figure narrow_getenv()
{
    return {
        "ZELGetenv",
        "`ZELGetenv` on a filled slot",
        "a loop of `_stricmp` over the nine names in table order, to the match",
        at_most(0.25),
        calls(
            [](uint64_t i) {
                const char *name = kAsked[i % kAsked.size()];
                size_t row = 0;
                while (row < kNames.size() && _stricmp(name, kNames[row]) != 0)
                    ++row;
                return row;
            },
            [](uint64_t i) { return ZELGetenv(kAsked[i % kAsked.size()]); }),
    };
}

Figure wide_getenv()
{
    auto names = widened(kNames);
    auto asked = widened(kAsked);
    return {
        "ZELGetenvW",
        "`ZELGetenvW` on a filled slot",
        "a loop of `_wcsicmp` over the nine names in table order, to the match",
        at_most(0.25),
        calls(
            [names, asked](uint64_t i) {
                const wchar_t *name = asked[i % asked.size()].c_str();
                size_t row = 0;
                while (row < names.size() && _wcsicmp(name, names[row].c_str()) != 0)
                    ++row;
                return row;
            },
            [asked](uint64_t i) { return ZELGetenvW(asked[i % asked.size()].c_str()); }),
    };
}

} // namespace

std::vector<Figure> environment_figures()
{
    return {narrow_path_query(), wide_path_query(), narrow_getenv(), wide_getenv()};
}

} // namespace zel::bench
