// zeltool: shows what zel.dll knows, calling its exports as any caller does.
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "zel.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Aligns the values in one column by measuring every label before printing any. Widths count
// bytes: the longest label of the info listing, "library file version", has 20, so "library" gets
// 13 spaces of padding before the two-space gap.
void print_rows(const Rows &rows)
{
    size_t width = 0;
    for (const auto &row : rows)
        width = row.first.size() > width ? row.first.size() : width;
    for (const auto &row : rows)
        printf("%-*s  %s\n", static_cast<int>(width), row.first.c_str(), row.second.c_str());
}

std::string library_path()
{
    // GetModuleHandleA adds no reference to the module, so there is nothing to release afterwards.
    char path[MAX_PATH] = "";
    HMODULE library = GetModuleHandleA("zel.dll");
    if (library == nullptr || GetModuleFileNameA(library, path, sizeof path) == 0)
        return "unknown";
    return path;
}

std::string library_file_version(const std::string &path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> info(size);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixed_size = 0;
    // The order matters: a size of 0 stops the chain before the empty buffer is used. On success
    // `fixed` points into `info`, which must outlive the formatting below.
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, info.data()) ||
        !VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &fixed_size) || fixed == nullptr)
        return "unknown";
    char text[64];
    snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return text;
}

int show_info()
{
    const std::string path = library_path();
    const int application = ZELGetApplID();
    print_rows({
        {"interface version", std::to_string(ZELGetVersion())},
        {"library", path},
        {"library file version", library_file_version(path)},
        {"installation type", std::to_string(ZELGetInstType())},
        {"application id", application == -1 ? "none" : std::to_string(application)},
    });
    return 0;
}

int split_version(const char *text)
{
    char prefix[10] = "";
    int numbers[4] = {};
    // Any nonzero result counts as failure: the message goes to stderr, stdout stays empty and the
    // exit status is 1, distinct from the 2 of a usage error.
    if (ZELSplitVersion(text, prefix, &numbers[0], &numbers[1], &numbers[2], &numbers[3]) != 0) {
        fprintf(stderr, "zeltool: '%s' is not a version string (a prefix and four two-digit numbers)\n", text);
        return 1;
    }
    print_rows({
        {"prefix", prefix},
        {"numbers", std::to_string(numbers[0]) + " " + std::to_string(numbers[1]) + " " +
                        std::to_string(numbers[2]) + " " + std::to_string(numbers[3])},
    });
    return 0;
}

// The stream decides the exit status: help that was asked for goes to stdout with 0, a wrong
// command line to stderr with 2.
int usage(FILE *out)
{
    fputs("usage: zeltool info                   what the library knows\n"
          "       zeltool version split STRING   the prefix and four numbers of a version string\n",
          out);
    return out == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Testing argc first keeps strcmp from a missing argv[1]. No arguments and a lone "info" both
    // show the listing; "info x" has argc 3 and gets the usage.
    if (argc < 2 || strcmp(argv[1], "info") == 0)
        return argc <= 2 ? show_info() : usage(stderr);
    // argc is checked before argv[2] and argv[3] are read; "version" with any other count falls
    // through to the usage error.
    if (strcmp(argv[1], "version") == 0 && argc == 4 && strcmp(argv[2], "split") == 0)
        return split_version(argv[3]);
    if (strcmp(argv[1], "help") == 0 || strcmp(argv[1], "--help") == 0)
        return usage(stdout);
    return usage(stderr);
}
