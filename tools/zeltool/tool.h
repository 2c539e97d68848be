// Shared pieces of zeltool: text in UTF-8 throughout, console output,
// arguments, and the plain tables and JSON the commands print.
#ifndef ZELTOOL_TOOL_H
#define ZELTOOL_TOOL_H

#include <windows.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "zel.h"

namespace zeltool {

// ---- text: UTF-8 inside the tool, converted at its edges by the library ----
std::string from_ansi(const char *text);      // the library's narrow strings
std::string from_wide(const wchar_t *text);   // UTF-16
std::wstring to_wide(const std::string &utf8);
std::string to_ansi(const std::string &utf8); // for the narrow exports
size_t display_width(const std::string &utf8);

// ---- output -----------------------------------------------------------------
// UTF-8 bytes to a pipe or file, UTF-16 to a console, so that text outside
// ASCII reads right in both.
void out(const std::string &utf8);
void err(const std::string &utf8);

// Rows of columns, printed aligned with two spaces between columns.
class Table {
public:
    explicit Table(std::vector<std::string> headers = {}) : headers_(std::move(headers)) {}
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    void print() const;

private:
    std::vector<std::string> headers_;
    std::vector<std::vector<std::string>> rows_;
};

// A JSON value built from strings, numbers, booleans, arrays and objects
// (keys in insertion order).
class Json {
public:
    static Json string(const std::string &text);
    static Json number(long long value);
    static Json boolean(bool value);
    static Json null();
    static Json array();
    static Json object();
    Json &push(Json value);
    Json &set(const std::string &key, Json value);
    std::string text() const;

private:
    std::string literal_;
    std::vector<std::pair<std::string, Json>> members_;
    bool array_ = false, object_ = false;
};

// ---- arguments ----------------------------------------------------------------
// A usage error: zeltool prints it on one line and exits with 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Option {
    const char *name; // with its dashes, "--max"
    bool takes_value;
};

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool has(const std::string &name) const { return flags.count(name) || values.count(name); }
    std::string value(const std::string &name, const std::string &fallback = "") const;
    // A whole non-negative number, or a usage error.
    unsigned long long number(const std::string &name, unsigned long long fallback) const;
};

// Reads the arguments after the command's name; --help is always known.
Args parse(const std::vector<std::string> &words, std::initializer_list<Option> options);

// ---- commands -------------------------------------------------------------------
struct Command {
    const char *name;
    const char *usage;   // "paths [--wide] [--file NAME] [--ext EXT]"
    const char *summary; // one line for the program's help
    const char *details; // what the command does and prints, for its own --help
    int (*run)(const std::vector<std::string> &words);
};

// Exit statuses.
constexpr int kSuccess = 0, kFailed = 1, kUsage = 2;

int run_info(const std::vector<std::string> &words);
int run_env(const std::vector<std::string> &words);
int run_paths(const std::vector<std::string> &words);
int run_reg(const std::vector<std::string> &words);
int run_log(const std::vector<std::string> &words);
int run_version(const std::vector<std::string> &words);
int run_doctor(const std::vector<std::string> &words);
int run_verify(const std::vector<std::string> &words);
int run_load(const std::vector<std::string> &words);

// The command's help, when --help was given: printed, and true returned.
bool help_requested(const Args &args, const char *command);
// A usage error when a command that takes only options was given more.
void expect_no_arguments(const Args &args, const char *command);
// A listing as JSON when --json was given, else as the aligned table.
void print(const Table &table, const Json &json, const Args &args);

// ---- logs, read as the library writes them ------------------------------------------
struct LogFiles {
    std::string current, secondary;
};
// The files the library writes for a log name: in the name's own directory or
// in IVORNLOG, the base name with the session number outside session 0.
bool log_files(const std::string &name, bool log_directory, LogFiles *files);
// A log file's lines, decoded from UTF-16LE; false when it cannot be read.
bool read_log_lines(const std::string &path, std::vector<std::string> *lines);

// ---- what the library reads, seen from outside -------------------------------------
#define ZELTOOL_NAME(name) name,
inline constexpr const char *kEnvironmentNames[] = {ZEL_ENV_NAMES(ZELTOOL_NAME)};
#undef ZELTOOL_NAME
constexpr char kCommonKey[] = ZEL_PRODUCT_KEY "\\" ZEL_COMMON_COMPONENT;

// Where the library finds a value of Common\<subkey>: the user's key when it
// exists (then the machine's is not read), else the machine's.
struct Origin {
    bool found = false;
    bool user_key = false;         // the user's key exists, so it is the one read
    bool hidden_machine = false;   // the machine's key has the value, unread
    std::string hive() const { return !found ? "not set" : user_key ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }
};
Origin origin_of(const char *subkey, const std::string &name);

} // namespace zeltool

#endif
