#include "refusals.h"

#include "tool.h"

namespace zeltool {

// The refusal log's lines, to tell afterwards what a check added.
std::vector<std::string> refusals()
{
    std::vector<std::string> lines;
    LogFiles files;
    if (log_files("VERIFYSIGN.LOG", true, &files))
        read_log_lines(files.current, &lines);
    return lines;
}

void print_new_refusals(const std::vector<std::string> &before)
{
    const std::vector<std::string> after = refusals();
    // A rotation may have moved the older lines away.
    const size_t first = after.size() >= before.size() ? before.size() : 0;
    for (size_t i = first; i < after.size(); ++i)
        out("logged: " + after[i] + "\n");
}

std::string system_message(DWORD code)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message = text != nullptr ? from_wide(text) : "";
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

} // namespace zeltool
