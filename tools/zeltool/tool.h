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
// The characters of `utf8` that the ANSI code page cannot hold, each once.
std::vector<std::string> ansi_misfits(const std::string &utf8);
// `utf8` in the ANSI code page for a narrow export, or a usage error naming
// the characters it cannot hold; `what` names the argument ("the value name")
// and `advice` ends the message.
std::string narrow_argument(const std::string &utf8, const std::string &what,
                            const std::string &advice = "the library takes it narrow");
// The parts with `separator` between them.
std::string joined(const std::vector<std::string> &parts, const char *separator);
// Terminal cells: East Asian wide characters take two, combining marks none.
size_t display_width(const std::string &utf8);
// The text with control characters escaped (\n, \t, \x1B), for one line.
std::string printable(const std::string &utf8);

// The zel.dll this process loaded, and its file version ("unknown" without one).
std::wstring library_file();
std::string library_file_version();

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

constexpr unsigned long long kLargestNumber = 0x7FFFFFFFFFFFFFFF;

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool has(const std::string &name) const { return flags.count(name) || values.count(name); }
    std::string value(const std::string &name, const std::string &fallback = "") const;
    // A whole number from 0 to `maximum` in decimal or 0x hex, or a usage error.
    unsigned long long number(const std::string &name, unsigned long long fallback,
                              unsigned long long maximum = kLargestNumber) const;
};

// A whole number in decimal ("010" is ten) or 0x hex, with an optional minus
// sign, from `minimum` to `maximum`; false for any other text.
bool whole_number(const std::string &text, long long minimum, long long maximum, long long *value);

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
    std::string current, secondary, mutex;
};
// The files and the mutex the library uses for a log name (in the name's own
// directory, or in IVORNLOG), composed by the library's own routine; false
// when IVORNLOG is wanted and not set, or the names do not fit.
bool log_files(const std::string &name, bool log_directory, LogFiles *files);
// A log file's lines, decoded from UTF-16LE; false when it cannot be read.
bool read_log_lines(const std::string &path, std::vector<std::string> *lines);

// ---- what the library reads, seen from outside -------------------------------------
#define ZELTOOL_NAME(name) name,
inline constexpr const char *kEnvironmentNames[] = {ZEL_ENV_NAMES(ZELTOOL_NAME)};
#undef ZELTOOL_NAME
constexpr char kProductKey[] = ZEL_PRODUCT_KEY;
constexpr char kCommonKey[] = ZEL_PRODUCT_KEY "\\" ZEL_COMMON_COMPONENT;

// Where the library finds a value of Common\<subkey>: the user's key when it
// exists (then the machine's is not read), else the machine's.
struct Origin {
    bool found = false;            // the value exists in the key read, of any type
    DWORD type = REG_NONE;         // its type there; the library reads REG_SZ only
    bool empty = false;            // no text, which the library takes for no value
    bool user_key = false;         // the user's key exists, so it is the one read
    bool hidden_machine = false;   // the machine's key has the value, unread
    std::string hive() const { return !found ? "not set" : user_key ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }
};
Origin origin_of(const char *subkey, const std::string &name);
// "REG_SZ", "REG_EXPAND_SZ", ...
std::string registry_type_name(DWORD type);

// What is wrong with a directory value as a root of paths: "empty",
// "relative", a doubled separator, a trailing one; nothing when sound.
std::vector<std::string> path_value_problems(const std::string &value);

// The path identifiers that some query serves, with their readable names.
struct PathIdentifier {
    unsigned id;
    const char *name;
};
std::vector<PathIdentifier> path_identifiers();

} // namespace zeltool

#endif
