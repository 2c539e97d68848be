// zeltool info: what the library knows of this process and machine.
#include <stdio.h>

#include "tool.h"
#include "zel.h"

namespace zeltool {

namespace {

// A text the library hands out for the caller to release; empty for none.
std::string take_text(char *text)
{
    std::string taken = text != nullptr ? from_ansi(text) : "";
    ZELFreeMemory(text);
    return taken;
}

// A fact as the table shows it and as JSON gives it: a snake_case key, and
// null where the table says the value is absent.
struct Fact {
    const char *label, *key;
    Json json;
    std::string text;
};

Fact text_fact(const char *label, const char *key, const std::string &value, const char *absent)
{
    return {label, key, value.empty() ? Json::null() : Json::string(value), value.empty() ? absent : value};
}

} // namespace

int run_info(const Args &args)
{
    expect_no_arguments(args, "info");

    ZELInit();
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof computer;
    const std::string computer_name = ZELGetComputerName(computer, &size) ? from_ansi(computer) : "";
    const std::string file_version = library_file_version();
    const DWORD session = ZELGetSessionID();
    const bool terminal_services = ZELIsTSInstalled() != 0;
    const Fact facts[] = {
        {"interface version", "interface_version", Json::number(ZELGetVersion()), std::to_string(ZELGetVersion())},
        text_fact("library", "library", from_wide(library_file().c_str()), "unknown"),
        text_fact("library file version", "library_file_version", file_version == "unknown" ? "" : file_version,
                  "unknown"),
        text_fact("executable name", "executable_name", from_ansi(ZELGetModuleName()), "unknown"),
        text_fact("executable path", "executable_path", from_ansi(ZELGetModulePath()), "unknown"),
        text_fact("computer name", "computer_name", computer_name, "unknown"),
        {"session number", "session_number", Json::number(session), std::to_string(session)},
        text_fact("session name", "session_name", take_text(ZELGetSessionName()), "none"),
        text_fact("client name", "client_name", take_text(ZELTSGetClientName()), "unknown"),
        {"terminal services", "terminal_services", Json::boolean(terminal_services),
         terminal_services ? "present" : "not present"},
    };
    Table table;
    Json json = Json::object();
    for (const Fact &fact : facts) {
        table.add({fact.label, fact.text});
        json.set(fact.key, Json(fact.json));
    }
    print(table, json, args);
    return kSuccess;
}

extern const Command kInfoCommand = {"info", "info [--json]", "what the library knows of this process and machine",
     "Prints the library's interface version and file, the executable's name and directory as the library\n"
     "records them, the computer name, the session number and name, the client name and whether terminal\n"
     "services are present.  With --json the keys are snake_case (session_number) and an absent value is\n"
     "null; terminal_services is true or false.",
    {{"--json", false}},
    run_info};

} // namespace zeltool
