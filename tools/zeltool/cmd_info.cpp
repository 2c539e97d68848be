// zeltool info and zeltool version.
#include <stdio.h>

#include "tool.h"
#include "zel.h"

namespace zeltool {

namespace {

// A text the library hands out for the caller to release.
std::string take_text(char *text, const std::string &none)
{
    std::string taken = text != nullptr ? from_ansi(text) : none;
    ZELFreeMemory(text);
    return taken;
}

} // namespace

int run_info(const Args &args)
{
    expect_no_arguments(args, "info");

    ZELInit();
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof computer;
    const std::string computer_name = ZELGetComputerName(computer, &size) ? from_ansi(computer) : "unknown";
    const std::wstring library = library_file();
    const DWORD session = ZELGetSessionID();
    const std::vector<std::pair<std::string, std::string>> facts = {
        {"interface version", std::to_string(ZELGetVersion())},
        {"library", from_wide(library.c_str())},
        {"library file version", library_file_version()},
        {"executable name", from_ansi(ZELGetModuleName())},
        {"executable path", from_ansi(ZELGetModulePath())},
        {"computer name", computer_name},
        {"session number", std::to_string(session)},
        {"session name", take_text(ZELGetSessionName(), "none")},
        {"client name", take_text(ZELTSGetClientName(), "unknown")},
        {"terminal services", ZELIsTSInstalled() ? "present" : "not present"},
    };
    Table table;
    Json json = Json::object();
    for (const auto &[name, value] : facts) {
        table.add({name, value});
        json.set(name, name == "interface version" ? Json::number(ZELGetVersion())
                       : name == "session number"  ? Json::number(session)
                                                   : Json::string(value));
    }
    print(table, json, args);
    return kSuccess;
}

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

extern const Command kInfoCommand = {"info", "info [--json]", "what the library knows of this process and machine",
     "Prints the library's interface version and file, the executable's name and directory as the library\n"
     "records them, the computer name, the session number and name, the client name and whether terminal\n"
     "services are present.",
    {{"--json", false}},
    run_info};

extern const Command kVersionCommand = {"version", "version split STRING [--json]", "the prefix and four numbers of a version string",
     "Splits a version string such as v01.02.03.04 into its upper-cased prefix and four numbers.",
    {{"--json", false}},
    run_version};

} // namespace zeltool
