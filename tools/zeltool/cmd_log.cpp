// zeltool log: write a record through the library; show, follow, list and
// name a log's files.
#include <algorithm>
#include <atomic>
#include <memory>
#include <tuple>

#include "base/path_parts.h"
#include "log/log_names.h"
#include "log_read.h"
#include "system.h"
#include "tool.h"
#include "zel.h"

namespace zeltool {

namespace {

// Without --max a record never rotates the log: it may be another
// program's, with a limit of its own.
constexpr unsigned long long kNoRotation = 0xFFFFFFFF;
constexpr DWORD kFollowPause = 250; // ms between looks at a followed log

// A log name in the code page, with a file name to give the log.
std::string narrow_log_name(const std::string &name)
{
    const std::string narrow = narrow_argument(name, "the log name", "log names are narrow");
    const zel::PathParts parts = zel::split_path(narrow);
    const std::string file(parts.base.data(), parts.base.size() + parts.extension.size());
    if (file.find_first_not_of('.') == std::string::npos)
        throw UsageError("a log name needs a file name: '" + name + "' has none");
    return narrow;
}

} // namespace

bool log_files(const std::string &name, bool log_directory, LogFiles *files)
{
    const char *directory = nullptr;
    if (log_directory && (directory = ZELGetenv("IVORNLOG")) == nullptr)
        return false;
    zel::LogNames names;
    if (!zel::compose_log_names(to_ansi(name).c_str(), ZELGetSessionID(), directory, names))
        return false;
    files->current = from_ansi(names.current);
    files->secondary = from_ansi(names.rollover);
    files->mutex = from_ansi(names.mutex);
    return true;
}

bool read_log_lines(const std::string &path, std::vector<std::string> *lines)
{
    return read_records(path, [&](LogRecord &&record, ULONGLONG) { lines->push_back(std::move(record.text)); }) ==
           LogRead::Ok;
}

namespace {

const char *why_not(int result)
{
    switch (result) {
    case ZEL_LOG_FAILED:
        return "the log file cannot be opened or written";
    case ZEL_LOG_MUTEX_UNAVAILABLE:
        return "the log's mutex is not available";
    default:
        return "the log cannot be used";
    }
}

// A log's files, or a failure said on one line.
LogFiles files_of(const Args &args)
{
    const std::string &name = args.positional[1];
    narrow_log_name(name);
    LogFiles files;
    if (args.has("--logdir") && ZELGetenv("IVORNLOG") == nullptr)
        throw Failure("IVORNLOG is not set, so there is no log directory");
    if (!log_files(name, args.has("--logdir"), &files))
        throw Failure("the log name " + name + " is too long for the library's names");
    return files;
}

// The message: the argument, or with "-" standard input, UTF-8, its line
// ends as line feeds and the last ones dropped.
std::string message_of(const std::string &argument)
{
    if (argument != "-")
        return argument;
    std::string text;
    HANDLE input = system_calls.GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0, read = 0;
    if (system_calls.GetConsoleMode(input, &mode)) {
        // Typed at a console: UTF-16 up to Ctrl+Z.
        std::wstring typed;
        wchar_t chunk[1024];
        while (typed.find(L'\x1A') == std::wstring::npos && ReadConsoleW(input, chunk, 1024, &read, nullptr) &&
               read > 0)
            typed.append(chunk, read);
        typed.resize(std::min(typed.size(), typed.find(L'\x1A')));
        text = from_wide(typed.c_str());
    } else {
        char chunk[4096];
        while (system_calls.ReadFile(input, chunk, sizeof chunk, &read, nullptr) && read > 0)
            text.append(chunk, read);
        if (!text.empty() &&
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0) == 0)
            throw UsageError("standard input is not UTF-8 text");
    }
    if (text.find('\0') != std::string::npos)
        throw UsageError("standard input holds a NUL character, which a record cannot carry");
    std::string message;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            message += text[i];
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

int write(const Args &args)
{
    if (args.positional.size() != 3)
        throw UsageError("log write takes a log name and a message (- reads it from standard input)");
    const std::string &name = args.positional[1];
    const std::string narrow_name = narrow_log_name(name);
    const unsigned long long max_size = args.number("--max", kNoRotation, kNoRotation);
    if (max_size == 0 && !args.has("--rotate-every-record"))
        throw UsageError("--max 0 rotates the log at every record, keeping only the last one; add "
                         "--rotate-every-record to mean it");
    if (args.has("--rotate-every-record") && max_size != 0)
        throw UsageError("--rotate-every-record goes with --max 0");
    const bool narrow = args.has("--severity") || args.has("--identity");
    const std::string advice = "without --severity and --identity the message is written as UTF-16, whole";
    if (args.has("--severity"))
        narrow_argument(args.value("--severity"), "the severity", advice);
    const std::string message = message_of(args.positional[2]);
    if (narrow)
        narrow_argument(message, "the message", advice);

    const bool log_directory = args.has("--logdir");
    // The largest limit still rotates a file of 4 GiB or more: without --max
    // such a log is left alone.
    LogFiles files;
    const bool named = log_files(name, log_directory, &files);
    WIN32_FILE_ATTRIBUTE_DATA found;
    if (!args.has("--max") && named &&
        system_calls.GetFileAttributesExW(to_wide(files.current).c_str(), GetFileExInfoStandard, &found) &&
        (ULONGLONG(found.nFileSizeHigh) << 32 | found.nFileSizeLow) >= kNoRotation) {
        err("zeltool: " + files.current + " holds 4 GiB or more, so a record would rotate it; give --max to allow that\n");
        return kFailed;
    }
    LogHandle *opened = nullptr;
    const int result = ZELLOGOpenFile(&opened, narrow_name.c_str(), DWORD(max_size),
                                      log_directory ? ZEL_LOG_IN_LOG_DIRECTORY : ZEL_LOG_IN_OWN_DIRECTORY);
    if (result != ZEL_LOG_DONE) {
        err("zeltool: " + std::string(why_not(result)) + " (" + name + ")\n");
        return kFailed;
    }
    std::unique_ptr<LogHandle, decltype(&ZELLOGCloseFile)> log(opened, ZELLOGCloseFile);
    const int date = args.has("--no-date") ? 0 : 1, identity = args.has("--identity") ? 1 : 0;
    // The severity and the identity come with the narrow writers only; a
    // plain message goes through the UTF-16 one and keeps every character.
    const int written =
        args.has("--severity")
            ? ZELLOGWriteSev(log.get(), to_ansi(args.value("--severity")).c_str(), to_ansi(message).c_str(), date,
                             identity)
        : identity ? ZELLOGWrite(log.get(), to_ansi(message).c_str(), date, identity)
                   : ZELLOGWriteStrW(log.get(), to_wide(message).c_str(), date);
    if (written != ZEL_LOG_DONE) {
        err("zeltool: " + std::string(why_not(written)) + " (" + name + ")\n");
        return kFailed;
    }
    if (named)
        out("wrote a record to " + files.current + "\n");
    return kSuccess;
}

LogFilter filter_of(const Args &args)
{
    LogFilter filter;
    filter.severity = args.value("--severity");
    filter.module = args.value("--module");
    filter.grep = args.value("--grep");
    if (args.has("--pid"))
        filter.pid = (long long)args.number("--pid", 0);
    for (const auto &[option, bound, upper] :
         {std::tuple{"--since", &filter.since, false}, std::tuple{"--until", &filter.until, true}}) {
        if (!args.has(option))
            continue;
        *bound = time_bound(args.value(option), upper);
        if (bound->empty())
            throw UsageError(std::string(option) + " takes a date as YYYY-MM-DD or MM/DD/YY, with HH:MM[:SS] after "
                                                   "it if wanted, not '" + args.value(option) + "'");
    }
    return filter;
}

// A record as one JSON object, appended to `json`; `file` is the file's
// name as a JSON string already.
void append_record_json(std::string &json, const LogRecord &record, std::string_view file)
{
    const auto text_or_null = [&](const char *key, const std::string &text) {
        json += key;
        if (text.empty())
            json += "null";
        else
            append_json_string(json, text);
    };
    const auto number_or_null = [&](const char *key, long long number, bool present) {
        json += key;
        json += present ? std::to_string(number) : "null";
    };
    json += "{\"file\":";
    json += file;
    text_or_null(",\"date\":", record.date);
    text_or_null(",\"time\":", record.time);
    text_or_null(",\"severity\":", record.severity);
    text_or_null(",\"module\":", record.module);
    number_or_null(",\"pid\":", record.pid, record.pid >= 0);
    number_or_null(",\"thread\":", record.thread, record.thread >= 0);
    json += ",\"message\":";
    append_json_string(json, record.message);
    json += ",\"text\":";
    append_json_string(json, record.text);
    // Only a damaged stretch says how long it is.
    if (record.damaged != 0)
        number_or_null(",\"damaged\":", (long long)record.damaged, true);
    json += "}\n";
}

// A record's text for a terminal, appended to `shown`: its line feeds and
// tabs kept, every other control character escaped, so that a log's writer
// cannot send escape sequences to the administrator's console.
void append_for_terminal(std::string &shown, const std::string &text)
{
    size_t plain = 0; // the start of a run that needs no escape
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        const bool control = (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F ||
                             (c == 0xC2 && i + 1 < text.size() && (unsigned char)text[i + 1] >= 0x80 &&
                              (unsigned char)text[i + 1] <= 0x9F);
        if (!control)
            continue;
        shown.append(text, plain, i - plain);
        const size_t length = c == 0xC2 ? 2 : 1;
        shown += printable(text.substr(i, length));
        i += length - 1;
        plain = i + 1;
    }
    shown.append(text, plain, text.size() - plain);
}

// Prints records as text, or as one JSON object per line, through the
// output's writer, which holds them until enough has gathered.
class Printer {
public:
    explicit Printer(bool json) : json_(json) {}
    void add(const LogRecord &record, const std::string &file)
    {
        line_.clear();
        if (json_) {
            // The records of one file come together: its name is escaped once.
            if (file != file_) {
                file_ = file;
                file_json_.clear();
                append_json_string(file_json_, file);
            }
            append_record_json(line_, record, file_json_);
        } else {
            append_for_terminal(line_, record.text);
            line_ += '\n';
        }
        out(line_);
    }

private:
    bool json_;
    std::string line_, file_, file_json_;
};

std::atomic<bool> stop_following{false};

BOOL WINAPI on_console_break(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    stop_following = true;
    return TRUE;
}

int show(const Args &args)
{
    if (args.positional.size() != 2)
        throw UsageError("log show takes a log name");
    const bool tail = args.has("--tail");
    const size_t tail_wanted = size_t(args.number("--tail", 0));
    const LogFilter filter = filter_of(args);
    const LogFiles files = files_of(args);
    const bool follow = args.has("--follow");

    LogFollower follower(files.current, files.secondary);
    // What is there when following begins is shown, what comes later followed.
    const ULONGLONG end = follow ? follower.start() : ~0ull;
    Printer printer(args.has("--json"));
    std::vector<std::pair<std::string, LogRead>> read;
    const std::vector<std::string> paths = args.has("--all") ? std::vector{files.secondary, files.current}
                                                             : std::vector{files.current};
    if (tail) {
        // Newest first, from the current file back into the secondary.
        std::vector<std::pair<LogRecord, std::string>> newest;
        for (auto path = paths.rbegin(); path != paths.rend() && (path == paths.rbegin() || newest.size() < tail_wanted);
             ++path) {
            std::vector<LogRecord> records;
            read.push_back({*path, read_last_records(*path, tail_wanted - newest.size(), filter, &records,
                                                     *path == files.current ? end : ~0ull)});
            for (LogRecord &record : records)
                newest.push_back({std::move(record), *path});
        }
        for (auto record = newest.rbegin(); record != newest.rend(); ++record)
            printer.add(record->first, record->second);
    } else {
        for (const std::string &path : paths)
            read.push_back({path, read_records(
                                      path,
                                      [&](LogRecord &&record, ULONGLONG) {
                                          if (filter.matches(record))
                                              printer.add(record, path);
                                      },
                                      path == files.current ? end : ~0ull)});
    }
    standard_output().flush();

    // A missing secondary file is no failure; a file that is no log is one.
    for (const auto &[path, result] : read)
        if (result == LogRead::NotUtf16 || result == LogRead::Failed)
            throw Failure(describe(result, path));
    const bool any = std::any_of(read.begin(), read.end(), [](const auto &r) { return r.second == LogRead::Ok; });
    if (!any && !follow)
        throw Failure(describe(LogRead::Missing, files.current));
    if (!follow)
        return kSuccess;

    SetConsoleCtrlHandler(on_console_break, TRUE);
    // Until Ctrl+C, or until the reader of the output has gone, which ends
    // the command as a failed write to it would.
    while (!stop_following) {
        if (standard_output().reader_gone())
            throw OutputClosed();
        follower.look(
            [&](LogRecord &&record, const FileIdentity &, ULONGLONG) {
                if (filter.matches(record))
                    printer.add(record, files.current);
            },
            [&](const std::string &warning) {
                standard_output().flush();
                err("zeltool: " + warning + "\n");
            });
        standard_output().flush();
        system_calls.Sleep(kFollowPause);
    }
    return kSuccess;
}

// The session number a file name carries, "_N" before the extension; empty
// when there is none.
std::string session_suffix(const std::string &file)
{
    const std::string base = file.substr(0, file.find_last_of('.'));
    const size_t underscore = base.find_last_of('_');
    if (underscore == std::string::npos)
        return "";
    const std::string digits = base.substr(underscore + 1);
    const bool number = !digits.empty() && digits.size() <= 10 &&
                        digits.find_first_not_of("0123456789") == std::string::npos &&
                        std::stoull(digits) <= 0xFFFFFFFF;
    return number ? digits : "";
}

std::string local_time_text(const FILETIME &when)
{
    FILETIME local;
    SYSTEMTIME time;
    FileTimeToLocalFileTime(&when, &local);
    FileTimeToSystemTime(&local, &time);
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour,
             time.wMinute, time.wSecond);
    return text;
}

int list(const Args &args)
{
    if (args.positional.size() != 1)
        throw UsageError("log list takes no log name: it lists the IVORNLOG directory");
    const char *configured = ZELGetenv("IVORNLOG");
    if (configured == nullptr) {
        err("zeltool: IVORNLOG is not set, so there is no log directory\n");
        return kFailed;
    }
    const std::string directory = from_ansi(configured);
    struct Entry {
        std::string file;
        ULONGLONG size = 0;
        FILETIME written = {};
        bool current = false, secondary = false;
        ULONGLONG secondary_size = 0;
    };
    std::map<std::string, Entry> logs; // by the current file's name, upper-cased
    WIN32_FIND_DATAW found;
    HANDLE search = system_calls.FindFirstFileW(to_wide(directory + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
        err("zeltool: the log directory " + directory + " cannot be listed\n");
        return kFailed;
    }
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = system_calls.FindNextFileW(search, &found)) {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::string file = from_wide(found.cFileName);
        // Only files the library wrote: they begin with the UTF-16 mark.
        if (found.nFileSizeLow < 2 && found.nFileSizeHigh == 0)
            continue;
        if (check_log_file(directory + "\\" + file) != LogRead::Ok)
            continue;
        const ULONGLONG size = ULONGLONG(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
        const size_t dot = file.find_last_of('.');
        const std::string base = file.substr(0, dot), extension = dot == std::string::npos ? "" : file.substr(dot);
        const bool secondary = base.size() > 3 && base.ends_with("_01");
        const std::string current = secondary ? base.substr(0, base.size() - 3) + extension : file;
        std::wstring key = to_wide(current);
        // Kernel32's mapping rather than USER32's: a console tool needs no
        // USER32, whose imports (under Wine VERSION.dll) come from beside it.
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, key.data(), int(key.size()), key.data(), int(key.size()));
        Entry &entry = logs[from_wide(key.c_str())];
        if (secondary) {
            entry.secondary = true;
            entry.secondary_size = size;
            if (!entry.current)
                entry.file = current;
        } else {
            entry.file = file;
            entry.current = true;
            entry.size = size;
            entry.written = found.ftLastWriteTime;
        }
    }
    if (search != INVALID_HANDLE_VALUE)
        system_calls.FindClose(search);

    Table table({"file", "size", "last written", "secondary", "session"});
    Json json = Json::array();
    for (const auto &[key, entry] : logs) {
        const std::string suffix = session_suffix(entry.file);
        const std::string written = entry.current ? local_time_text(entry.written) : "-";
        table.add({entry.file, entry.current ? std::to_string(entry.size) : "(none)", written,
                   entry.secondary ? "yes (" + std::to_string(entry.secondary_size) + ")" : "no",
                   suffix.empty() ? "-" : suffix});
        Json row = Json::object();
        row.set("file", Json::string(entry.file));
        row.set("size", entry.current ? Json::number((long long)entry.size) : Json::null());
        row.set("written", entry.current ? Json::string(written) : Json::null());
        row.set("secondary", Json::boolean(entry.secondary));
        row.set("secondary_size", entry.secondary ? Json::number((long long)entry.secondary_size) : Json::null());
        row.set("session", suffix.empty() ? Json::null() : Json::number(std::stoll(suffix)));
        json.push(std::move(row));
    }
    print(table, json, args);
    return kSuccess;
}

int path(const Args &args)
{
    if (args.positional.size() != 2)
        throw UsageError("log path takes a log name");
    const LogFiles files = files_of(args);
    Table table;
    table.add({"current", files.current});
    table.add({"secondary", files.secondary});
    table.add({"mutex", files.mutex});
    Json json = Json::object();
    json.set("current", Json::string(files.current));
    json.set("secondary", Json::string(files.secondary));
    json.set("mutex", Json::string(files.mutex));
    json.set("session", Json::number(ZELGetSessionID()));
    print(table, json, args);
    return kSuccess;
}

} // namespace

int run_log(const Args &args)
{
    const std::string action = args.positional.empty() ? "" : args.positional[0];
    if (action == "write")
        return write(args);
    if (action == "show")
        return show(args);
    if (action == "list")
        return list(args);
    if (action == "path")
        return path(args);
    throw UsageError(action.empty() ? "log needs an action: write, show, list or path" : "unknown action '" + action + "'");
}

extern const Command kLogCommand = {"log",
     "log write NAME MESSAGE|- [--severity S] [--identity] [--no-date] [--logdir] [--max BYTES [--rotate-every-record]]\n"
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
     "       records, the same as the end of a full read, read from the end.  A record is a line that\n"
     "       begins with the date and time (or with a writer's identity) and the lines after it that do not,\n"
     "       as a message may span lines, up to 1000 lines and 262144 UTF-16 units (past either, a record of\n"
     "       its own begins); in a log whose first line has no date, each line is a record.  A run of NULs\n"
     "       shows as one line, [damaged: N bytes of NUL].  --follow then prints new records as they\n"
     "       arrive, on across rotations, until Ctrl+C or until its output is closed; a file that shrank or\n"
     "       was replaced is read again from its start, and what may have been missed is said on standard\n"
     "       error.  Filters, which --tail counts after: --severity S (the record's severity or first\n"
     "       word), --pid N and --module M (the writer's identity), --since and --until WHEN (the record's\n"
     "       own date and time: YYYY-MM-DD or MM/DD/YY, optionally with HH:MM[:SS]; bounds included, records\n"
     "       without a date left out), --grep TEXT (plain text, case as given).  --json prints one object\n"
     "       per record: file, date, time, severity, module, pid, thread, message and text (and damaged,\n"
     "       in bytes, for a damaged stretch).\n"
     "list   the logs in IVORNLOG: each current file with its size and last write, whether it has a\n"
     "       secondary file (and its size), and the session its name carries.\n"
     "path   the current and secondary files and the mutex the library uses for NAME.",
    {{"--severity", true, "write show"},
     {"--max", true, "write"},
     {"--rotate-every-record", false, "write"},
     {"--logdir", false, "write show path"},
     {"--no-date", false, "write"},
     {"--identity", false, "write"},
     {"--tail", true, "show"},
     {"--all", false, "show"},
     {"--follow", false, "show"},
     {"--pid", true, "show"},
     {"--module", true, "show"},
     {"--since", true, "show"},
     {"--until", true, "show"},
     {"--grep", true, "show"},
     {"--json", false, "show list path"}},
    run_log};

} // namespace zeltool
