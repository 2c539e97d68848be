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

// A log's names as the library composes them in `session`.
bool log_files_in(const std::string &name, bool log_directory, DWORD session, LogFiles *files)
{
    const char *directory = nullptr;
    if (log_directory && (directory = ZELGetenv("IVORNLOG")) == nullptr)
        return false;
    zel::LogNames names;
    if (!zel::compose_log_names(to_ansi(name).c_str(), session, directory, names))
        return false;
    files->current = from_ansi(names.current);
    files->secondary = from_ansi(names.rollover);
    files->mutex = from_ansi(names.mutex);
    return true;
}

} // namespace

std::string narrow_log_name(const std::string &name)
{
    const std::string narrow = narrow_argument(name, "the log name", "log names are narrow");
    const zel::PathParts parts = zel::split_path(narrow);
    const std::string file(parts.base.data(), parts.base.size() + parts.extension.size());
    if (file.find_first_not_of('.') == std::string::npos)
        throw UsageError("a log name needs a file name: '" + name + "' has none");
    return narrow;
}

bool log_files(const std::string &name, bool log_directory, LogFiles *files)
{
    return log_files_in(name, log_directory, ZELGetSessionID(), files);
}

bool file_exists(const std::string &path)
{
    return system_calls.GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

DWORD log_file_error(const std::string &path)
{
    const std::wstring wide = to_wide(path);
    const bool exists = file_exists(path);
    // An existing log is opened to append and left as it is; a new one is
    // written and dropped.
    const HANDLE file = system_calls.CreateFileW(wide.c_str(), exists ? FILE_APPEND_DATA : GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 exists ? OPEN_EXISTING : CREATE_NEW,
                                                 exists ? 0 : FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD error = ERROR_SUCCESS;
    if (!exists) {
        static const BYTE kMark[] = {0xFF, 0xFE};
        DWORD done = 0;
        SetLastError(ERROR_SUCCESS);
        if (!system_calls.WriteFile(file, kMark, sizeof kMark, &done, nullptr) || done != sizeof kMark)
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : DWORD(ERROR_WRITE_FAULT);
    }
    system_calls.CloseHandle(file);
    if (error != ERROR_SUCCESS)
        return error;
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    ULARGE_INTEGER available = {};
    if (system_calls.GetDiskFreeSpaceExW(to_wide(folder).c_str(), &available, nullptr, nullptr) &&
        available.QuadPart == 0)
        return ERROR_DISK_FULL;
    return ERROR_SUCCESS;
}

std::string full_path(const std::string &path)
{
    wchar_t full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(to_wide(path).c_str(), DWORD(std::size(full)), full, nullptr);
    return length == 0 || length >= std::size(full) ? path : from_wide(std::wstring_view(full, length));
}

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

bool read_log_lines(const std::string &path, std::vector<std::string> *lines)
{
    return read_records(path, [&](LogRecord &&record, ULONGLONG) { lines->push_back(std::move(record.text)); }) ==
           LogRead::Ok;
}

namespace {

// A failed open or write of a log, with the full path and the platform's
// reason where one is found.
std::string why_not(int result, const std::string &name, const LogFiles *files)
{
    if (result == ZEL_LOG_MUTEX_UNAVAILABLE)
        return "the mutex of the log " + (files != nullptr ? full_path(files->current) : name) + " is not available";
    if (files == nullptr)
        return "the log " + name + " cannot be used (result " + std::to_string(result) + ")";
    const DWORD error = log_file_error(files->current);
    return "the log file " + full_path(files->current) + " cannot be opened or written (" +
           (error != ERROR_SUCCESS ? error_text(error) : "result " + std::to_string(result)) + ")";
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
    if (args.has("--severity")) {
        // A severity is read back as the word before the identity or the
        // message: an empty one, or one with a space, cannot be.
        const std::string &severity = args.value("--severity");
        if (severity.empty() || severity.find_first_of(" \t\r\n") != std::string::npos)
            throw UsageError("--severity takes one word, which can be read back, not '" + severity + "'");
        narrow_argument(severity, "the severity", advice);
    }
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
        err("zeltool: " + why_not(result, name, named ? &files : nullptr) + "\n");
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
        err("zeltool: " + why_not(written, name, named ? &files : nullptr) + "\n");
        return kFailed;
    }
    if (named && !args.has("--quiet"))
        out("wrote a record to " + files.current + "\n");
    return kSuccess;
}

LogFilter filter_of(const Args &args)
{
    LogFilter filter;
    // "WARN,ERROR": any of them.
    for (std::string rest = args.value("--severity"); !rest.empty();) {
        const size_t comma = rest.find(',');
        if (comma != 0)
            filter.severities.push_back(rest.substr(0, comma));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    if (args.has("--severity") && filter.severities.empty())
        throw UsageError("--severity takes one or more severities separated by commas");
    filter.grep_any_case = args.has("-i");
    if (filter.grep_any_case && !args.has("--grep"))
        throw UsageError("-i goes with --grep");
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
                                                   "it if wanted, or a time before now (-1h, 30m, 2d), not '" +
                             args.value(option) + "'");
    }
    return filter;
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

// The files log show reads.  --file names a file by its own path, with its
// secondary beside it (x.log, x_01.log).  A log name is composed as the
// library composes it, but a name that carries a number already (demo_1.log,
// demo_1_01.log, as log list prints them) and whose composed files are both
// missing is the file it names: no name that finds a file today changes.
LogFiles shown_files(const Args &args)
{
    if (args.has("--file")) {
        if (args.positional.size() != 1 || args.has("--logdir"))
            throw UsageError("log show --file PATH takes no log name and no --logdir");
        const std::string &path = args.value("--file");
        const zel::PathParts parts = zel::split_path(path);
        if (parts.base.empty() && parts.extension.empty())
            throw UsageError("--file takes the path of a file, not '" + path + "'");
        const size_t end = size_t(parts.base.data() + parts.base.size() - path.data());
        return {path, path.substr(0, end) + "_01" + path.substr(end), ""};
    }
    if (args.positional.size() != 2)
        throw UsageError("log show takes a log name, or --file PATH");
    const LogFiles files = files_of(args);
    const std::string &name = args.positional[1];
    const zel::PathParts parts = zel::split_path(name);
    LogFiles as_named;
    if (ZELGetSessionID() != 0 && !file_exists(files.current) && !file_exists(files.secondary) &&
        !session_suffix(std::string(parts.base) + std::string(parts.extension)).empty() &&
        log_files_in(name, args.has("--logdir"), 0, &as_named) && file_exists(as_named.current))
        return as_named;
    return files;
}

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
    const LogFiles files = shown_files(args);
    const bool tail = args.has("--tail");
    const size_t tail_wanted = size_t(args.number("--tail", 0));
    const LogFilter filter = filter_of(args);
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
    const LogFollower::Sink shown = [&](LogRecord &&record, const FileIdentity &, ULONGLONG) {
        if (filter.matches(record))
            printer.add(record, files.current);
    };
    // Until Ctrl+C, or until the reader of the output has gone, which ends
    // the command as a failed write to it would.
    while (!stop_following) {
        if (standard_output().reader_gone())
            throw OutputClosed();
        follower.look(shown, [&](const std::string &warning) {
            standard_output().flush();
            err("zeltool: " + warning + "\n");
        });
        standard_output().flush();
        system_calls.Sleep(kFollowPause);
    }
    follower.end(shown);
    standard_output().flush();
    return kSuccess;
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
    if (args.has("--bytes") && args.has("--json"))
        throw UsageError("--bytes goes with the table: --json gives sizes in bytes");
    const auto size_text = [&](ULONGLONG size) {
        return args.has("--bytes") ? std::to_string(size) : readable_size(size);
    };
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
        table.add({entry.file, entry.current ? size_text(entry.size) : "(none)", written,
                   entry.secondary ? "yes (" + size_text(entry.secondary_size) + ")" : "no",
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
    throw UsageError(action.empty() ? "log needs an action: write, show, list, path or forward" : "unknown action '" + action + "'");
}

extern const Command kLogCommand = {"log",
     "log write NAME MESSAGE|- [--severity S] [--identity] [--no-date] [--logdir] [--max BYTES [--rotate-every-record]]\n"
     "                [--quiet]\n"
     "       log show NAME [--logdir] | --file PATH [--tail N] [--all] [--follow] [--severity S[,S...]] [--pid N]\n"
     "                [--module M] [--since WHEN] [--until WHEN] [--grep TEXT [-i]] [--json]\n"
     "       log list [--bytes | --json]\n"
     "       log path NAME [--logdir] [--json]\n"
     "       log forward NAME... --to URL [...] (see 'zeltool log forward --help')",
     "write, show, follow and list logs",
     "NAME is a log name as the suite's programs give it: its files are in the name's own directory, or in\n"
     "IVORNLOG with --logdir, and outside session 0 carry the session number (app_1.log).  Log names are\n"
     "narrow: a name with characters the ANSI code page cannot hold is refused.  show also takes the names\n"
     "that list prints: a NAME ending in _N or _01 (demo_1.log) whose composed files (demo_1_1.log,\n"
     "demo_1_1_01.log) are both missing is the file it names, when that file exists.\n"
     "\n"
     "write  appends one record.  MESSAGE - reads the message from standard input (UTF-8).  --severity takes\n"
     "       one word (not empty, no spaces), so that it can be read back.  A plain message\n"
     "       is written as UTF-16 and keeps every character; with --severity or --identity it goes through\n"
     "       the narrow writer, and text the code page cannot hold is refused.  The log never rotates unless\n"
     "       --max gives a limit in bytes; --max 0 (every record rotates, leaving only the last) also needs\n"
     "       --rotate-every-record.  It prints the file written to, unless --quiet.\n"
     "show   prints the current file, with --all the secondary file first.  --file PATH shows that file,\n"
     "       any name, with its secondary beside it (PATH's name with _01 before the extension) for --all\n"
     "       and --follow.  --tail N prints the last N\n"
     "       records, the same as the end of a full read, read from the end.  A record is a line that\n"
     "       begins with the date and time (or with a writer's identity) and the lines after it that do not,\n"
     "       as a message may span lines, up to 1000 lines and 262144 UTF-16 units (past either, a record of\n"
     "       its own begins); in a log whose first line has no date, each line is a record.  A run of NULs\n"
     "       shows as one line, [damaged: N bytes of NUL].  --follow then prints new records as they\n"
     "       arrive, on across rotations, until Ctrl+C or until its output is closed; a file that shrank or\n"
     "       was replaced is read again from its start, and what may have been missed is said on standard\n"
     "       error, as is a file there that is not a log, or none (a log is then waited for).  Filters,\n"
     "       which --tail counts after: --severity S[,S...] (any of them: the record's severity or first\n"
     "       word), --pid N and --module M (the writer's identity), --since and --until WHEN (the record's\n"
     "       own date and time: YYYY-MM-DD or MM/DD/YY, optionally with HH:MM[:SS], or a time before now,\n"
     "       -90s, -30m, -1h, -2d; bounds included, records without a date left out, a day its month lacks\n"
     "       refused; {two-digit years}), --grep TEXT (plain text, case as given; with -i in any case).\n"
     "       --json prints one object\n"
     "       per record: file, date, time, severity, module, pid, thread, message and text (and damaged,\n"
     "       in bytes, for a damaged stretch).\n"
     "list   the logs in IVORNLOG: each current file with its size and last write, whether it has a\n"
     "       secondary file (and its size), and the session its name carries.  Sizes read 448 B, 1.2 KiB,\n"
     "       3.4 MiB; --bytes gives them exact, as --json does.\n"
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
     {"-i", false, "show"},
     {"--quiet", false, "write"},
     {"--file", true, "show"},
     {"--bytes", false, "list"},
     {"--json", false, "show list path"}},
    run_log};

} // namespace zeltool
