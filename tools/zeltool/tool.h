// What zeltool's commands share: the parts they are built from, and how a
// command is declared.
#ifndef ZELTOOL_TOOL_H
#define ZELTOOL_TOOL_H

#include <windows.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "json.h"
#include "origin.h"
#include "output.h"
#include "table.h"
#include "text.h"
#include "zel.h"

namespace zeltool {

// A command, declared once in its own file: what the program's help and
// its own --help print, the options it takes (parsed from this list), and
// its handler.  A new command is its file and one row of commands.cpp.
struct Command {
    const char *name;
    const char *usage;   // "paths [--wide] [--file NAME] [--ext EXT]"
    const char *summary; // one line for the program's help
    const char *details; // what the command does and prints, for its own --help
    std::vector<Option> options;
    int (*run)(const Args &args);
};

// Every command, in the order the program's help lists them.
const std::vector<const Command *> &commands();
const Command *find_command(const std::string &name);
// A command's own --help.
std::string command_help(const Command &command);
// The whole program on its UTF-8 words: the exit status, with every usage
// error, failure and closed output turned into its line and status.
int run_tool(std::vector<std::string> words);

// A listing as JSON when --json was given, else as the aligned table.
void print(const Table &table, const Json &json, const Args &args);

// ---- logs, named as the library names them ------------------------------------------
struct LogFiles {
    std::string current, secondary, mutex;
};
// The files and the mutex the library uses for a log name (in the name's own
// directory, or in IVORNLOG), composed by the library's own routine; false
// when IVORNLOG is wanted and not set, or the names do not fit.
bool log_files(const std::string &name, bool log_directory, LogFiles *files);
// Why a log file cannot be written, as the platform's error: its folder
// missing, the file refused for writing, no space on its drive, or a probe
// (made and dropped when the file does not exist) failing to be written;
// ERROR_SUCCESS when none of these is found.
DWORD log_file_error(const std::string &path);
// The path made full, for messages.
std::string full_path(const std::string &path);
// A log name in the code page, or a usage error when it cannot be one.
std::string narrow_log_name(const std::string &name);
struct LogRecord;
// A record as one JSON object and a line feed, appended to `json`; `file`
// is the file's name as a JSON string already.
void append_record_json(std::string &json, const LogRecord &record, std::string_view file);
// A log file's records as text; false when it cannot be read.
bool read_log_lines(const std::string &path, std::vector<std::string> *lines);

// The path identifiers that some query serves, with their readable names.
struct PathIdentifier {
    unsigned id;
    const char *name;
};
std::vector<PathIdentifier> path_identifiers();

} // namespace zeltool

#endif
