// zeltool log: write a record through the library; show, follow, list and
// name a log's files.
#include <algorithm>
#include <atomic>
#include <memory>
#include <tuple>

#include "base/path_parts.h"
#include "log/log_names.h"
#include "log_read.h"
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
    return read_records(path, [&](LogRecord &&record) { lines->push_back(std::move(record.text)); }) == LogRead::Ok;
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
        throw std::runtime_error("IVORNLOG is not set, so there is no log directory");
    if (!log_files(name, args.has("--logdir"), &files))
        throw std::runtime_error("the log name " + name + " is too long for the library's names");
    return files;
}

// The message: the argument, or with "-" standard input, UTF-8, its line
// ends as line feeds and the last ones dropped.
std::string message_of(const std::string &argument)
{
    if (argument != "-")
        return argument;
    std::string text;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0, read = 0;
    if (GetConsoleMode(input, &mode)) {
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
        while (ReadFile(input, chunk, sizeof chunk, &read, nullptr) && read > 0)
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
        GetFileAttributesExW(to_wide(files.current).c_str(), GetFileExInfoStandard, &found) &&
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

Json record_json(const LogRecord &record, const std::string &file)
{
    const auto text_or_null = [](const std::string &text) { return text.empty() ? Json::null() : Json::string(text); };
    Json json = Json::object();
    json.set("file", Json::string(file));
    json.set("date", text_or_null(record.date));
    json.set("time", text_or_null(record.time));
    json.set("severity", text_or_null(record.severity));
    json.set("module", text_or_null(record.module));
    json.set("pid", record.pid >= 0 ? Json::number(record.pid) : Json::null());
    json.set("thread", record.thread >= 0 ? Json::number(record.thread) : Json::null());
    json.set("message", Json::string(record.message));
    json.set("text", Json::string(record.text));
    return json;
}

// A record's text for a terminal: its line feeds and tabs kept, every other
// control character escaped, so that a log's writer cannot send escape
// sequences to the administrator's console.
std::string for_terminal(const std::string &text)
{
    std::string kept;
    size_t start = 0;
    for (size_t end; (end = text.find_first_of("\n\t", start)) != std::string::npos; start = end + 1)
        kept += printable(text.substr(start, end - start)) + text[end];
    return kept + printable(text.substr(start));
}

// Prints records as text, or as one JSON object per line.
class Printer {
public:
    explicit Printer(bool json) : json_(json) {}
    // Printed in pieces, so that a whole log never waits in memory.
    void add(const LogRecord &record, const std::string &file)
    {
        text_ += json_ ? record_json(record, file).text() + "\n" : for_terminal(record.text) + "\n";
        if (text_.size() >= 0x10000)
            flush();
    }
    void flush()
    {
        if (!text_.empty())
            out(text_);
        text_.clear();
    }

private:
    bool json_;
    std::string text_;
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
        for (const std::string &path : paths) {
            read.push_back({path, read_records(
                                      path,
                                      [&](LogRecord &&record) {
                                          if (filter.matches(record))
                                              printer.add(record, path);
                                      },
                                      path == files.current ? end : ~0ull)});
            printer.flush();
        }
    }
    printer.flush();

    // A missing secondary file is no failure; a file that is no log is one.
    for (const auto &[path, result] : read) {
        if (result == LogRead::NotUtf16 || result == LogRead::Failed) {
            err("zeltool: " + describe(result, path) + "\n");
            return kFailed;
        }
    }
    const bool any = std::any_of(read.begin(), read.end(), [](const auto &r) { return r.second == LogRead::Ok; });
    if (!any && !follow) {
        err("zeltool: " + describe(LogRead::Missing, files.current) + "\n");
        return kFailed;
    }
    if (!follow)
        return kSuccess;

    SetConsoleCtrlHandler(on_console_break, TRUE);
    while (!stop_following) {
        const bool whole = follower.look([&](LogRecord &&record) {
            if (filter.matches(record))
                printer.add(record, files.current);
        });
        printer.flush();
        if (!whole)
            err("zeltool: the log's file was replaced and is not the secondary file either (rotated twice, or "
                "deleted); records in between may not have been shown\n");
        Sleep(kFollowPause);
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
    HANDLE search = FindFirstFileW(to_wide(directory + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
        err("zeltool: the log directory " + directory + " cannot be listed\n");
        return kFailed;
    }
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileW(search, &found)) {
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
        FindClose(search);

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

int run_log(const std::vector<std::string> &words)
{
    const Args args = parse(words, {{"--severity", true},
                                    {"--max", true},
                                    {"--rotate-every-record", false},
                                    {"--logdir", false},
                                    {"--no-date", false},
                                    {"--identity", false},
                                    {"--tail", true},
                                    {"--all", false},
                                    {"--follow", false},
                                    {"--pid", true},
                                    {"--module", true},
                                    {"--since", true},
                                    {"--until", true},
                                    {"--grep", true},
                                    {"--json", false}});
    if (help_requested(args, "log"))
        return kSuccess;
    const std::string action = args.positional.empty() ? "" : args.positional[0];
    // Each action's own options; any other is refused rather than ignored.
    const std::vector<std::pair<std::string, std::set<std::string>>> actions = {
        {"write", {"--severity", "--max", "--rotate-every-record", "--logdir", "--no-date", "--identity"}},
        {"show",
         {"--logdir", "--tail", "--all", "--follow", "--severity", "--pid", "--module", "--since", "--until", "--grep",
          "--json"}},
        {"list", {"--json"}},
        {"path", {"--logdir", "--json"}},
    };
    const auto known = std::find_if(actions.begin(), actions.end(), [&](const auto &a) { return a.first == action; });
    if (known == actions.end())
        throw UsageError(action.empty() ? "log needs an action: write, show, list or path"
                                        : "unknown action '" + action + "'");
    for (const auto &given : {args.flags, [&] {
             std::set<std::string> names;
             for (const auto &[name, value] : args.values)
                 names.insert(name);
             return names;
         }()})
        for (const std::string &option : given)
            if (option != "--help" && !known->second.count(option))
                throw UsageError("log " + action + " does not take " + option);
    try {
        if (action == "write")
            return write(args);
        if (action == "show")
            return show(args);
        if (action == "list")
            return list(args);
        return path(args);
    } catch (const std::runtime_error &failure) {
        if (dynamic_cast<const UsageError *>(&failure) != nullptr)
            throw;
        err("zeltool: " + std::string(failure.what()) + "\n");
        return kFailed;
    }
}

} // namespace zeltool
