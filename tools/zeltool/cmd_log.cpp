// zeltool log: write a record through the library; show a log's files.
#include <algorithm>
#include <memory>

#include "tool.h"
#include "zel.h"

namespace zeltool {

namespace {

constexpr DWORD kDefaultMaxSize = 0x100000;

} // namespace

bool log_files(const std::string &name, bool log_directory, LogFiles *files)
{
    const size_t separator = name.find_last_of("\\/");
    const size_t start = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = name.find_last_of('.');
    const size_t end = dot == std::string::npos || dot < start ? name.size() : dot;
    std::string directory = name.substr(0, start);
    if (log_directory) {
        const char *configured = ZELGetenv("IVORNLOG");
        if (configured == nullptr)
            return false;
        directory = from_ansi(configured) + "\\";
    }
    const DWORD session = ZELGetSessionID();
    const std::string stem =
        directory + name.substr(start, end - start) + (session != 0 ? "_" + std::to_string(session) : "");
    files->current = stem + name.substr(end);
    files->secondary = stem + "_01" + name.substr(end);
    return true;
}

bool read_log_lines(const std::string &path, std::vector<std::string> *lines)
{
    HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(file);

    std::wstring text(reinterpret_cast<const wchar_t *>(bytes.data()), bytes.size() / 2);
    if (!text.empty() && text[0] == 0xFEFF)
        text.erase(0, 1);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        lines->push_back(from_wide(line.c_str()));
        start = end + 1;
    }
    return true;
}

namespace {

const char *why_not(int result)
{
    switch (result) {
    case 1:
        return "the log file cannot be opened or written";
    case 5:
        return "the log's mutex is not available";
    default:
        return "the log cannot be used";
    }
}

int write(const Args &args)
{
    if (args.positional.size() != 3)
        throw UsageError("log write takes a log name and a message");
    const std::string &name = args.positional[1], &message = args.positional[2];
    const bool log_directory = args.has("--logdir");
    const DWORD max_size = DWORD(std::min<unsigned long long>(args.number("--max", kDefaultMaxSize), MAXDWORD));

    LogHandle *opened = nullptr;
    const int result = ZELLOGOpenFile(&opened, to_ansi(name).c_str(), max_size, log_directory ? 1 : 0);
    if (result != 0) {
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
    if (written != 0) {
        err("zeltool: " + std::string(why_not(written)) + " (" + name + ")\n");
        return kFailed;
    }
    LogFiles files;
    if (log_files(name, log_directory, &files))
        out("wrote a record to " + files.current + "\n");
    return kSuccess;
}

int show(const Args &args)
{
    if (args.positional.size() != 2)
        throw UsageError("log show takes a log name");
    const unsigned long long tail_wanted = args.number("--tail", ~0ull);
    LogFiles files;
    if (!log_files(args.positional[1], args.has("--logdir"), &files)) {
        err("zeltool: IVORNLOG is not set, so there is no log directory\n");
        return kFailed;
    }
    std::vector<std::string> lines;
    const bool older = args.has("--all") && read_log_lines(files.secondary, &lines);
    if (!read_log_lines(files.current, &lines) && !older) {
        err("zeltool: there is no log file " + files.current + "\n");
        return kFailed;
    }
    const size_t tail = size_t(std::min<unsigned long long>(tail_wanted, lines.size()));
    std::string text;
    for (size_t i = lines.size() - tail; i < lines.size(); ++i)
        text += lines[i] + "\n";
    out(text);
    return kSuccess;
}

} // namespace

int run_log(const std::vector<std::string> &words)
{
    const Args args = parse(words, {{"--severity", true},
                                    {"--max", true},
                                    {"--logdir", false},
                                    {"--no-date", false},
                                    {"--identity", false},
                                    {"--tail", true},
                                    {"--all", false}});
    if (help_requested(args, "log"))
        return kSuccess;
    const std::string action = args.positional.empty() ? "" : args.positional[0];
    if (action == "write")
        return write(args);
    if (action == "show")
        return show(args);
    throw UsageError(action.empty() ? "log needs an action, write or show" : "unknown action '" + action + "'");
}

} // namespace zeltool
