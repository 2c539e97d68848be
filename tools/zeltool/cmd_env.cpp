// zeltool env: the environment values and where each was found.
#include <stdio.h>
#include <string.h>

#include "tool.h"
#include "zel.h"

namespace zeltool {

int run_env(const Args &args)
{
    expect_no_arguments(args, "env");
    // As the suite's programs see them: after the initialisation, which asks
    // for IVORNPATH before IVORNPATH32 (they share one slot).
    ZELInit();
    Table table({"NAME", "VALUE", "UTF-16 VALUE", "FROM"});
    Json json = Json::array();
    for (const char *name : kEnvironmentNames) {
        const char *narrow = ZELGetenv(name);
        const wchar_t *wide = ZELGetenvW(to_wide(name).c_str());
        const Origin origin = origin_of(ZEL_ENVIRONMENT_SUBKEY, name);
        std::string from = origin.hive();
        if (origin.hidden_machine)
            from += " (hides the machine's value)";
        // A value of another type is there, but the library reads none.
        if (origin.found && origin.type != REG_SZ)
            from += " (exists as " + registry_type_name(origin.type) + ", a type the library does not read)";
        else if (origin.empty)
            from += "; empty, which counts as not set";
        // Values the library makes of others.
        const char *installation = ZELGetenv(ZEL_ENV_IVORNPATH);
        const std::string path = installation ? from_ansi(installation) : "";
        if (strcmp(name, ZEL_ENV_IVORNPATH32) == 0 && narrow != nullptr && from_ansi(narrow) == path)
            from += "; gives IVORNPATH, whose slot it shares";
        if (strcmp(name, ZEL_ENV_KVSWEBPATH) == 0)
            from += "; narrow: IVORNPATH followed by WEB";
        Json notes = Json::array();
        const std::string wide_text = wide ? from_wide(wide) : "";
        for (const std::string &problem : wide ? path_value_problems(wide_text) : std::vector<std::string>{}) {
            from += "; " + problem;
            notes.push(Json::string(problem));
        }
        const std::vector<std::string> lost = ansi_misfits(wide_text);
        if (!lost.empty()) {
            const std::string note = "narrow: outside the ANSI code page (" + joined(lost, " ") + ")";
            from += "; " + note;
            notes.push(Json::string(note));
        }
        const auto shown = [](const std::string &text) { return text.empty() ? std::string("(empty)") : text; };
        table.add({name, narrow ? shown(from_ansi(narrow)) : "not set", wide ? shown(wide_text) : "not set", from});
        json.push(Json::object()
                      .set("name", Json::string(name))
                      .set("value", narrow ? Json::string(from_ansi(narrow)) : Json::null())
                      .set("wide_value", wide ? Json::string(wide_text) : Json::null())
                      .set("from", origin.found ? Json::string(origin.hive()) : Json::null())
                      .set("stored_type", origin.found ? Json::string(registry_type_name(origin.type)) : Json::null())
                      .set("hides_machine_value", Json::boolean(origin.hidden_machine))
                      .set("notes", std::move(notes)));
    }
    print(table, json, args);
    return kSuccess;
}

extern const Command kEnvCommand = {"env", "env [--json]", "the nine environment values and where they were found",
     "Prints each environment value as the narrow and the UTF-16 query give it, and the hive it comes from\n"
     "(HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE), or \"not set\".  Notes follow the hive: a value stored with\n"
     "a type the library does not read (REG_EXPAND_SZ, say), an empty or relative value, a doubled or\n"
     "trailing separator, and characters the ANSI code page cannot hold, which narrow callers lose.",
    {{"--json", false}},
    run_env};

} // namespace zeltool
