// The command line: options as each command declares them, and the numbers
// they take.
#ifndef ZELTOOL_ARGUMENTS_H
#define ZELTOOL_ARGUMENTS_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zeltool {

struct Option {
    const char *name;              // with its dashes, "--max"
    bool takes_value = false;
    // The command's actions that take it, separated by spaces ("show write");
    // null when every action does.
    const char *actions = nullptr;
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

// Reads the arguments after the command's name; --help is always known.  An
// option that its action (the first argument) does not take is refused.
Args parse(const std::vector<std::string> &words, const std::vector<Option> &options,
           const std::string &command = "");

// A usage error when a command that takes only options was given more.
void expect_no_arguments(const Args &args, const char *command);

} // namespace zeltool

#endif
