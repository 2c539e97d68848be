// zeltool version: a version string split as the library splits it.
#include "tool.h"
#include "zel.h"

namespace zeltool {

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
    return kSuccess;
}

extern const Command kVersionCommand = {"version", "version split STRING [--json]", "the prefix and four numbers of a version string",
     "Splits a version string such as v01.02.03.04 into its upper-cased prefix and four numbers.",
    {{"--json", false}},
    run_version};

} // namespace zeltool
