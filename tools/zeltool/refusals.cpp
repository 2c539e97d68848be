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

} // namespace zeltool
