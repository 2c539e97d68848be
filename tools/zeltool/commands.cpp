// The program around the commands: its table of commands, its help, and how
// each way a command ends becomes a line and an exit status.
#include <string.h>

#include "log_split.h"
#include "tool.h"

namespace zeltool {

extern const Command kInfoCommand, kEnvCommand, kPathsCommand, kRegCommand, kLogCommand, kVerifyCommand,
    kLoadCommand, kVersionCommand, kDoctorCommand, kLogForwardCommand;

const std::vector<const Command *> &commands()
{
    // A row per command, in the order the help lists them.
    static const std::vector<const Command *> kCommands = {
        &kInfoCommand,   &kEnvCommand,  &kPathsCommand,   &kRegCommand,    &kLogCommand, &kLogForwardCommand,
        &kVerifyCommand, &kLoadCommand, &kVersionCommand, &kDoctorCommand,
    };
    return kCommands;
}

const Command *find_command(const std::string &name)
{
    for (const Command *command : commands())
        if (name == command->name)
            return command;
    return nullptr;
}

namespace {

std::string two_digit_years()
{
    const int last = two_digit_year_max();
    return "MM/DD/YY years are read from " + std::to_string(last - 99) + " to " + std::to_string(last) +
           ", the platform's two-digit-year setting";
}

// Facts of this machine that a command's help shows, by their marks in its text.
const struct {
    const char *mark;
    std::string (*text)();
} kHelpFacts[] = {{"{two-digit years}", two_digit_years}};

} // namespace

std::string command_help(const Command &command)
{
    std::string details = command.details;
    for (const auto &fact : kHelpFacts)
        for (size_t at; (at = details.find(fact.mark)) != std::string::npos;)
            details.replace(at, strlen(fact.mark), fact.text());
    return std::string("usage: zeltool ") + command.usage + "\n\n" + details + "\n";
}

void print(const Table &table, const Json &json, const Args &args)
{
    if (args.has("--json"))
        out(json.text() + "\n");
    else
        table.print();
}

namespace {

void print_help()
{
    Table table;
    for (const Command *command : commands())
        table.add({std::string("  ") + command->name, command->summary});
    out("usage: zeltool COMMAND [ARGUMENTS]\n\nCommands:\n" + table.text() +
        "\n'zeltool COMMAND --help' (or -h, /?) or 'zeltool help COMMAND' describes a command; 'zeltool --version'\n"
        "(or -V) prints the tool's and the library's versions.  An option's value follows it or an '=' (--max=10);\n"
        "an option given twice is refused.  '--' ends the options: what follows is taken as arguments.\n");
}

int run_words(std::vector<std::string> &words, const Command *&command)
{
    if (words.empty())
        throw UsageError("a command is needed");
    // The platform's and the common short spellings of help and version.
    if (words[0] == "/?")
        words[0] = "--help";
    if (words[0] == "-V")
        words[0] = "--version";
    if (words[0] == "--version" && words.size() == 1) {
        out(std::string("zeltool ") + ZELTOOL_VERSION + "\nzel.dll " + library_file_version() +
            " (interface version " + std::to_string(ZELGetVersion()) + ")\n");
        return kSuccess;
    }
    // "help COMMAND" is "COMMAND --help".
    if (words[0] == "help" && words.size() == 2)
        words = {words[1], "--help"};
    if (words[0] == "help" && words.size() == 3 && find_command(words[1] + " " + words[2]) != nullptr)
        words = {words[1], words[2], "--help"};
    if ((words[0] == "--help" || words[0] == "-h" || words[0] == "help") && words.size() == 1) {
        print_help();
        return kSuccess;
    }
    // A command of two words (log forward) comes before the one of its first.
    if (words.size() >= 2 && (command = find_command(words[0] + " " + words[1])) != nullptr)
        words.erase(words.begin());
    else
        command = find_command(words[0]);
    if (command == nullptr)
        throw UsageError(words[0] == "help" ? "help takes one command name"
                         : words[0] == "--version" || words[0] == "--help" || words[0] == "-h"
                             ? words[0] + " takes no arguments"
                             : "unknown command '" + words[0] + "'");
    words.erase(words.begin());
    const Args args = parse(words, command->options, command->name);
    if (args.flags.count("--help")) {
        out(command_help(*command));
        return kSuccess;
    }
    return command->run(args);
}

} // namespace

int run_tool(std::vector<std::string> words)
{
    const Command *command = nullptr;
    try {
        const int status = run_words(words, command);
        standard_output().flush();
        return status;
    } catch (const UsageError &error) {
        err("zeltool: " + std::string(error.what()) + " (see 'zeltool " +
            (command != nullptr ? std::string(command->name) + " --help" : std::string("--help")) + "')\n");
        return kUsage;
    } catch (const Failure &failure) {
        // What was printed before the failure still goes out, unless the
        // output itself is what failed.
        try {
            standard_output().flush();
        } catch (...) {
        }
        err("zeltool: " + std::string(failure.what()) + "\n");
        return kFailed;
    } catch (const OutputClosed &) {
        return kFailed;
    }
}

} // namespace zeltool
