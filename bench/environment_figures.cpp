// Path queries and environment values on an initialised library, through
// zel.dll as a caller calls them.
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <array>
#include <string>

#include "figure.h"
#include "zel.h"

namespace zel::bench {

namespace {

// Counted in characters, not bytes, for both widths. The bare print is told this limit and cuts
// there; the query gets the buffer with no size beside it, so root, folder, file name and
// extension must fit together.
constexpr size_t kPathRoom = 260;
constexpr ZELPathId kMesData = ZEL_PATH_MES_DATA;

// File names of different lengths in turn, so that no length is learnt.
constexpr std::array<const char *, 8> kFiles = {
    "trace", "settings", "a", "recipe_0042", "station-07", "MachineState", "x1", "report_2024_q3",
};
// Four extensions against eight files: 4 divides 8, so a file keeps its extension and the sequence
// repeats after eight calls. "station-07" at index 4 gets extension 4 % 4 = 0, ".txt".
constexpr std::array<const char *, 4> kExtensions = {".txt", ".xml", ".log", ".cfg"};

// The nine names in the order the library compares them, and the names asked
// for: every one, in capitals and in other cases, in a scrambled order.
#define NAME(name) name,
// NAME leaves a comma behind each name, the last included, which a braced list allows. The array's
// size is deduced, so a name added to ZEL_ENV_NAMES also lengthens the baseline's scan.
constexpr std::array kNames = {ZEL_ENV_NAMES(NAME)};
#undef NAME
// Seven of the names come twice in the sixteen, SLPCERT and IVORNDATA once.
constexpr std::array<const char *, 16> kAsked = {
    "IVORNLOG", "ivornpath", "KVSWEBPATH", "IVORNCNF", "SLPCERT",   "IvornTemp", "VORNHMI",  "IVORNPATH32",
    "IVORNDATA", "IVORNPATH", "ivornlog", "IVORNTEMP", "VornHmi", "kvswebpath", "IVORNCNF", "Ivornpath32",
};

// The narrow and the wide exports, their baselines and the figures' words.
template <class Char> struct Width;
// The primary template has no definition, so a figure asked for in another character type fails to
// compile.
template <> struct Width<char> {
    static constexpr const char *kSuffix = "", *kPathSubject = " on an initialised library: a two-level sub-folder, "
                                                               "a file name and an extension",
                                *kPrint = "a bare `_snprintf_s` of the same string", *kCompare = "_stricmp";
    // Returns the length without the terminator, or -1 when _TRUNCATE had to cut the string.
    static int print(char *buffer, const char *root, const char *file, const char *extension)
    {
        return _snprintf_s(buffer, kPathRoom, _TRUNCATE, "%s\\%s\\%s%s", root, "MES\\DATA", file, extension);
    }
    static UINT64 query(char *buffer, const char *file, const char *extension)
    {
        return ZELQueryPath(kMesData, buffer, file, extension);
    }
    static const char *getenv(const char *name) { return ZELGetenv(name); }
    static int compare(const char *a, const char *b) { return _stricmp(a, b); }
};
template <> struct Width<wchar_t> {
    static constexpr const char *kSuffix = "W", *kPathSubject = ", the same",
                                *kPrint = "a bare `_snwprintf_s` of the same string with every argument wide",
                                *kCompare = "_wcsicmp";
    // The wide runtime format takes `%s` as a wide string, so no argument is converted between
    // widths on the way.
    static int print(wchar_t *buffer, const wchar_t *root, const wchar_t *file, const wchar_t *extension)
    {
        return _snwprintf_s(buffer, kPathRoom, _TRUNCATE, L"%s\\%s\\%s%s", root, L"MES\\DATA", file, extension);
    }
    static UINT64 query(wchar_t *buffer, const wchar_t *file, const wchar_t *extension)
    {
        return ZELQueryPathW(kMesData, buffer, file, extension);
    }
    static const wchar_t *getenv(const wchar_t *name) { return ZELGetenvW(name); }
    static int compare(const wchar_t *a, const wchar_t *b) { return _wcsicmp(a, b); }
};

// ASCII text in the figure's width, kept by the timers.
template <class Char> std::basic_string<Char> text_of(const char *ascii)
{
    // Widens by copying each char's value into one unit, which is right for ASCII alone: a byte
    // from 0x80 up would need a code page.
    return std::basic_string<Char>(ascii, ascii + strlen(ascii));
}
template <class Char, size_t N> std::array<std::basic_string<Char>, N> texts_of(const std::array<const char *, N> &ascii)
{
    std::array<std::basic_string<Char>, N> texts;
    for (size_t i = 0; i < N; ++i)
        texts[i] = text_of<Char>(ascii[i]);
    return texts;
}

template <class Char> Figure path_query()
{
    using W = Width<Char>;
    // Read once, while the figure is built, and copied into a string that the baseline's closure
    // keeps. A string cannot be made from a null pointer, so the library must be initialised and
    // this value set before the figures are listed.
    std::basic_string<Char> root = W::getenv(text_of<Char>(ZEL_ENV_IVORNPATH).c_str());
    auto files = texts_of<Char>(kFiles);
    auto extensions = texts_of<Char>(kExtensions);
    const std::string name = std::string("ZELQueryPath") + W::kSuffix;
    return {
        name,
        "`" + name + "`" + W::kPathSubject,
        W::kPrint,
        at_most(0.5),
        calls(
            [root, files, extensions](uint64_t i) {
                // Left uninitialised on both sides, so that neither pays for clearing it;
                // DoNotOptimize then makes the compiler treat the written path as used.
                Char buffer[kPathRoom];
                const int length = W::print(buffer, root.c_str(), files[i % files.size()].c_str(),
                                            extensions[i % extensions.size()].c_str());
                benchmark::DoNotOptimize(buffer);
                return length;
            },
            [files, extensions](uint64_t i) {
                Char buffer[kPathRoom];
                const UINT64 length =
                    W::query(buffer, files[i % files.size()].c_str(), extensions[i % extensions.size()].c_str());
                benchmark::DoNotOptimize(buffer);
                return length;
            }),
    };
}

template <class Char> Figure getenv()
{
    using W = Width<Char>;
    auto names = texts_of<Char>(kNames);
    auto asked = texts_of<Char>(kAsked);
    const std::string name = std::string("ZELGetenv") + W::kSuffix;
    return {
        name,
        "`" + name + "` on a filled slot",
        std::string("a loop of `") + W::kCompare + "` over the nine names in table order, to the match",
        at_most(0.25),
        calls(
            [names, asked](uint64_t i) {
                const Char *wanted = asked[i % asked.size()].c_str();
                size_t row = 0;
                // Ignores case, as the names asked for need. A name in the third row costs three
                // comparisons; one found in no row would end with row equal to the table's size.
                while (row < names.size() && W::compare(wanted, names[row].c_str()) != 0)
                    ++row;
                return row;
            },
            [asked](uint64_t i) { return W::getenv(asked[i % asked.size()].c_str()); }),
    };
}

} // namespace

std::vector<Figure> environment_figures()
{
    // Building the list already calls the library for the root path, outside any timing; the
    // narrow figure of each pair stands before the wide one.
    return {path_query<char>(), path_query<wchar_t>(), getenv<char>(), getenv<wchar_t>()};
}

} // namespace zel::bench
