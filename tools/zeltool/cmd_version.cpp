// zeltool version: a version string split as the library splits it.
#include <ctype.h>

#include "base/version_layout.h"
#include "tool.h"
#include "zel.h"

namespace zeltool {

namespace {

// Why `text` does not fit the library's fixed columns (a prefix character,
// then two digits at each number's column with dots between), or nothing:
// the library reads such text all the same, from the columns alone.
std::string misfit(const std::string &text)
{
    if (text.size() != zel::kVersionLength)
        return std::to_string(text.size()) + " characters, not " + std::to_string(zel::kVersionLength);
    if (isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.' || text[0] == ' ')
        return "the prefix '" + text.substr(0, 1) + "' is not a prefix character";
    for (size_t i = 0; i < 4; ++i) {
        const size_t at = zel::kNumberColumns[i];
        if (!isdigit(static_cast<unsigned char>(text[at])) || !isdigit(static_cast<unsigned char>(text[at + 1])))
            return "characters " + std::to_string(at + 1) + " and " + std::to_string(at + 2) + " ('" +
                   text.substr(at, 2) + "') are not two digits";
        if (i != 0 && text[at - 1] != '.')
            return "character " + std::to_string(at) + " ('" + text.substr(at - 1, 1) + "') is not a dot";
    }
    return "";
}

} // namespace

int run_version(const Args &args)
{
    if (args.positional.size() != 2 || args.positional[0] != "split")
        throw UsageError("version takes 'split STRING'");
    char prefix[10] = "";
    int numbers[4] = {};
    const std::string text = narrow_argument(args.positional[1], "the version string");
    if (ZELSplitVersion(text.c_str(), prefix, &numbers[0], &numbers[1], &numbers[2], &numbers[3]) != 0) {
        err("zeltool: '" + args.positional[1] + "' is not a version string (a prefix and four two-digit numbers)\n");
        return kFailed;
    }
    Table table;
    table.add({"prefix", from_ansi(prefix)});
    table.add({"numbers", std::to_string(numbers[0]) + " " + std::to_string(numbers[1]) + " " +
                              std::to_string(numbers[2]) + " " + std::to_string(numbers[3])});
    Json json_numbers = Json::array();
    for (int number : numbers)
        json_numbers.push(Json::number(number));
    print(table, Json::object().set("prefix", Json::string(from_ansi(prefix))).set("numbers", std::move(json_numbers)),
          args);
    const std::string why = misfit(text);
    if (!why.empty()) {
        err("zeltool: '" + args.positional[1] + "' does not fit the library's columns (" + why +
            "): the library read the above from its fixed columns alone, so it is not that version\n");
        return kFailed;
    }
    return kSuccess;
}

extern const Command kVersionCommand = {"version", "version split STRING [--json]", "the prefix and four numbers of a version string",
     "Splits a version string such as v01.02.03.04 into its upper-cased prefix and four numbers, and prints\n"
     "what the library returns.  The library reads a prefix character and two digits at each of four fixed\n"
     "columns; text that does not fit them (v010.02.03.04, XYZ01.02.03.04, v01.02.03.045) is read from the\n"
     "columns alone, so zeltool prints that result, says why the text does not fit on standard error and\n"
     "exits with 1.  Text shorter than the columns is refused by the library.",
    {{"--json", false}},
    run_version};

} // namespace zeltool
