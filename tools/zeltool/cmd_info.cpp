// zeltool info: what the library knows of this process and machine.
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

extern const Command kInfoCommand = {"info", "info [--json]", "what the library knows of this process and machine",
     "Prints the library's interface version and file, the executable's name and directory as the library\n"
     "records them, the computer name, the session number and name, the client name and whether terminal\n"
     "services are present.",
    {{"--json", false}},
    run_info};

} // namespace zeltool
