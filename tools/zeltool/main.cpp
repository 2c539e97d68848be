// zeltool: shows and changes what zel.dll sees, calling its exports as any
// caller does.
#include <string.h>

#include "tool.h"
#include "zel.h"

namespace zeltool {

namespace {

// One row per command: name, usage line, one-line summary, long help and the function that runs
// it. find_command searches the rows, print_help lists names and summaries in this order, and
// help_requested prints usage and details, so a row added here is at once callable and documented.
// The details end without a line break because help_requested adds it, and continuation lines of a
// usage begin with seven blanks, the length of "usage: ", to stand under the program's name.
const Command kCommands[] = {
    {"info", "info [--json]", "what the library knows of this process and machine",
     "Prints the library's interface version and file, the executable's name and directory as the library\n"
     "records them, the computer name, the session number and name, the client name and whether terminal\n"
     "services are present.",
     run_info},
    {"env", "env [--json]", "the nine environment values and where they were found",
     "Prints each environment value as the narrow and the UTF-16 query give it, and the hive it comes from\n"
     "(HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE), or \"not set\".  Notes follow the hive: a value stored with\n"
     "a type the library does not read (REG_EXPAND_SZ, say), an empty or relative value, a doubled or\n"
     "trailing separator, and characters the ANSI code page cannot hold, which narrow callers lose.",
     run_env},
    {"paths", "paths [--wide] [--file NAME] [--ext EXT] [--json]", "every path identifier and what it resolves to",
     "Prints every path identifier in decimal and hex with a readable name, whether the extended query\n"
     "accepts it, and the path it resolves to (through the UTF-16 query with --wide), or why it does not.\n"
     "The library's rule for NAME and EXT: ROOT\\SUB\\NAME followed by EXT exactly as given, or ROOT\\SUB\\*EXT\n"
     "without a NAME; no dot is added (--ext cfg gives *cfg, --ext '*log' gives **log), and a NAME with a\n"
     "dot drops EXT.  The narrow query refuses names the ANSI code page cannot hold.",
     run_paths},
    {"reg", "reg get|set|list|delete COMPONENT [--machine] [--subkey KEY] [NAME] [VALUE] [--int] [--json]",
     "read, write, list and delete configuration values",
     "get NAME        prints a string value (an integer with --int)\n"
     "set NAME VALUE  stores a string (an integer with --int)\n"
     "list            prints the subkeys and values\n"
     "delete [NAME]   deletes the value NAME, or without it the key (--subkey, else the component's own)\n"
     "COMPONENT is a key below " ZEL_PRODUCT_KEY ", per user unless --machine is given.\n"
     "The library's registry names are narrow: a component, subkey or value name with characters the ANSI\n"
     "code page cannot hold is refused (exit 2), as is a key path over 259 characters and, for set, a value\n"
     "name over 259 characters, which the library's listings cannot show.  --int takes -2147483648 to\n"
     "4294967295 in decimal or 0x hex.  list shows each value's type; when the library's listing stops\n"
     "early (at a name over 260 characters) or holds names it cannot reach, it says so and exits with 1.\n"
     "--json goes with list only.",
     run_reg},
    {"log",
     "log write NAME MESSAGE|- [--severity S] [--identity] [--no-date] [--logdir] [--max BYTES]\n"
     "       log show NAME [--logdir] [--tail N] [--all] [--follow] [--severity S] [--pid N] [--module M]\n"
     "                [--since WHEN] [--until WHEN] [--grep TEXT] [--json]\n"
     "       log list [--json]\n"
     "       log path NAME [--logdir] [--json]",
     "write, show, follow and list logs",
     "NAME is a log name as the suite's programs give it: its files are in the name's own directory, or in\n"
     "IVORNLOG with --logdir, and outside session 0 carry the session number (app_1.log).  Log names are\n"
     "narrow: a name with characters the ANSI code page cannot hold is refused.\n"
     "\n"
     "write  appends one record.  MESSAGE - reads the message from standard input (UTF-8).  A plain message\n"
     "       is written as UTF-16 and keeps every character; with --severity or --identity it goes through\n"
     "       the narrow writer, and text the code page cannot hold is refused.  The log never rotates unless\n"
     "       --max gives a limit in bytes; --max 0 (every record rotates, leaving only the last) also needs\n"
     "       --rotate-every-record.\n"
     "show   prints the current file, with --all the secondary file first.  --tail N prints the last N\n"
     "       records, read from the end.  A record is a line that begins with the date and time (or with\n"
     "       a writer's identity) and the lines after it that do not, as a message may span lines; in a log\n"
     "       whose first line has no date, each line is a record.  --follow then prints new records as they arrive, on across rotations,\n"
     "       until Ctrl+C.  Filters, which --tail counts after: --severity S (the record's severity or first\n"
     "       word), --pid N and --module M (the writer's identity), --since and --until WHEN (the record's\n"
     "       own date and time: YYYY-MM-DD or MM/DD/YY, optionally with HH:MM[:SS]; bounds included, records\n"
     "       without a date left out), --grep TEXT (plain text, case as given).  --json prints one object\n"
     "       per record: file, date, time, severity, module, pid, thread, message and text.\n"
     "list   the logs in IVORNLOG: each current file with its size and last write, whether it has a\n"
     "       secondary file (and its size), and the session its name carries.\n"
     "path   the current and secondary files and the mutex the library uses for NAME.",
     run_log},
    {"verify", "verify FILE", "the signature check of a file",
     "Asks the library whether FILE carries a valid, trusted Authenticode signature, and prints the line the\n"
     "check logged in VERIFYSIGN.LOG when it did not pass.  Exits with 1 when the file is not trusted or\n"
     "does not exist (said so, with its full path).",
     run_verify},
    {"load", "load FILE [--verify]", "the guarded load of a library",
     "Loads the library FILE (a full path) as the suite's programs do, quietly and with its dependencies\n"
     "searched in its own directory and the system directory only; with --verify its signature is checked\n"
     "first when the machine's VerifySignature switch is 1 (the load goes ahead whatever the check says).\n"
     "Prints the module's address, or the platform's error, and any refusal the check logged.",
     run_load},
    {"version", "version split STRING [--json]", "the prefix and four numbers of a version string",
     "Splits a version string such as v01.02.03.04 into its upper-cased prefix and four numbers.", run_version},
    {"doctor", "doctor [--strict] [--json]", "checks the installation",
     "Checks every environment value (its type, that it is a full path to an existing directory, and what\n"
     "narrow callers get), the sub-folders the path identifiers lead to, that logs can be written in the log\n"
     "directory and its free space, the signature switch and its type, and per-user keys that hide the\n"
     "machine's: one line per finding with OK, WARN or FAIL and what to do, then a summary line.  With\n"
     "--json each finding carries a stable id (env.IVORNLOG, path.193, log.space, ...).\n"
     "Exits with 1 when something failed, and with --strict also when something gave a warning.",
     run_doctor},
};

// Compares the whole name with case as given, so "Log" or "lo" finds nothing. The pointer leads
// into the constant table and stays valid for the whole run; nullptr means no such command, which
// wmain turns into a usage error.
const Command *find_command(const std::string &name)
{
    for (const Command &command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

void print_help()
{
    // The heading is written before the table because Table::print sends its text straight to the
    // output; the order of the three writes is the order on the screen.
    std::string text = "usage: zeltool COMMAND [ARGUMENTS]\n\nCommands:\n";
    Table table;
    // The two blanks in front of each name are part of the cell and so count in the column width.
    // The widest cell, "  version", takes 9 cells, and with the gap of 2 every summary starts
    // after 11: "  env" with its 5 cells is followed by 6 blanks.
    for (const Command &command : kCommands)
        table.add({std::string("  ") + command.name, command.summary});
    out(text);
    table.print();
    out("\n'zeltool COMMAND --help' or 'zeltool help COMMAND' describes a command; 'zeltool --version' prints the\n"
        "tool's and the library's versions.  '--' ends the options: what follows is taken as arguments.\n");
}

// The command line as UTF-8 words, whatever the code page.
std::vector<std::string> arguments(int argc, wchar_t **argv)
{
    std::vector<std::string> words;
    // Starts at 1 to leave out the program's own name, so the first word is the command. The words
    // come from the UTF-16 command line, which is why characters outside the ANSI code page
    // survive up to the point where a command needs narrow text.
    for (int i = 1; i < argc; ++i)
        words.push_back(from_wide(argv[i]));
    return words;
}

} // namespace

// Lets a command answer --help itself: true means the help was printed and the caller has nothing
// more to do. The name has to be one from kCommands, since the row found is used without a test
// for nullptr.
bool help_requested(const Args &args, const char *name)
{
    // One lookup covers both spellings, because parse records -h under --help as well.
    if (!args.flags.count("--help"))
        return false;
    const Command *command = find_command(name);
    out(std::string("usage: zeltool ") + command->usage + "\n\n" + command->details + "\n");
    return true;
}

} // namespace zeltool

// Settles the words that are no command (--version, --help, -h, help), then hands the rest to the
// command's function, whose result becomes the exit code. UsageError is the one exception caught
// here; it ends as a line on the error output and kUsage.
int wmain(int argc, wchar_t **argv)
{
    using namespace zeltool;
    std::vector<std::string> words = arguments(argc, argv);
    // Has to come first: everything after it reads words[0].
    if (words.empty()) {
        err("zeltool: a command is needed (see 'zeltool --help')\n");
        return kUsage;
    }
    // Answers only when it stands alone. "--version x" falls through to the search, finds no
    // command and is told that --version takes no arguments.
    if (words[0] == "--version" && words.size() == 1) {
        out(std::string("zeltool ") + ZELTOOL_VERSION + "\nzel.dll " + library_file_version() + " (interface version " +
            std::to_string(ZELGetVersion()) + ")\n");
        return kSuccess;
    }
    // "help COMMAND" is "COMMAND --help".
    if (words[0] == "help" && words.size() == 2)
        words = {words[1], "--help"};
    // Runs after the rewriting above, so "help log" has become "log --help" with two words and
    // passes by to the log command, while "help" alone is still one word and gets the general
    // list.
    if ((words[0] == "--help" || words[0] == "-h" || words[0] == "help") && words.size() == 1) {
        print_help();
        return kSuccess;
    }
    // Looked up outside the try block so that the handler below can still see which command was
    // meant and point to its own help.
    const Command *command = find_command(words[0]);
    try {
        // Thrown inside the try block so that an unknown command is reported like any other usage
        // error. The text depends on the first word: "help a b" is told that help takes one name,
        // "-h x" that -h takes no arguments, and "foo" that it is unknown.
        if (command == nullptr)
            throw UsageError(words[0] == "help" ? "help takes one command name"
                             : words[0] == "--version" || words[0] == "--help" || words[0] == "-h"
                                 ? words[0] + " takes no arguments"
                                 : "unknown command '" + words[0] + "'");
        // The function gets only what follows its name: "log list --json" arrives there as "list"
        // and "--json". The pointer in command is unaffected, since it leads into the table and
        // not into words.
        words.erase(words.begin());
        return command->run(words);
    } catch (const UsageError &error) {
        // The hint names the command's help when there is a command, as in "zeltool reg --help",
        // and the general help otherwise.
        err("zeltool: " + std::string(error.what()) + " (see 'zeltool " +
            (command != nullptr ? std::string(command->name) + " --help" : std::string("--help")) + "')\n");
        return kUsage;
    }
}
