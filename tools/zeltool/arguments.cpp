#include "arguments.h"

#include <algorithm>

#include "output.h"

namespace zeltool {

std::string Args::value(const std::string &name, const std::string &fallback) const
{
    const auto found = values.find(name);
    return found != values.end() ? found->second : fallback;
}

bool whole_number(const std::string &text, long long minimum, long long maximum, long long *value)
{
    const bool negative = !text.empty() && text[0] == '-';
    size_t i = negative ? 1 : 0;
    const bool hexadecimal = text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0;
    i += hexadecimal ? 2 : 0;
    if (i == text.size())
        return false;
    const unsigned base = hexadecimal ? 16 : 10;
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        const unsigned digit = c >= '0' && c <= '9'                    ? unsigned(c - '0')
                               : hexadecimal && c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                               : hexadecimal && c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                                     : base;
        // Anything past 2^63 is out of every range asked for.
        if (digit >= base || magnitude > (1ull << 63) / base)
            return false;
        magnitude = magnitude * base + digit;
        if (magnitude > 1ull << 63)
            return false;
    }
    if (!negative && magnitude > (1ull << 63) - 1)
        return false;
    const long long number = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
    if (number < minimum || number > maximum)
        return false;
    *value = number;
    return true;
}

unsigned long long Args::number(const std::string &name, unsigned long long fallback,
                                unsigned long long maximum) const
{
    if (!values.count(name))
        return fallback;
    const std::string &text = values.at(name);
    long long value = 0;
    const long long largest = static_cast<long long>(std::min(maximum, kLargestNumber));
    if (!whole_number(text, 0, largest, &value))
        throw UsageError(name + " takes a whole number from 0 to " + std::to_string(largest) + ", not '" + text + "'");
    return static_cast<unsigned long long>(value);
}

namespace {

// Whether `action` is one of the space-separated `actions`.
bool listed(const char *actions, const std::string &action)
{
    const std::string list = std::string(" ") + actions + " ";
    return !action.empty() && list.find(" " + action + " ") != std::string::npos;
}

} // namespace

Args parse(const std::vector<std::string> &words, const std::vector<Option> &options, const std::string &command)
{
    Args args;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (word == "--help" || word == "-h") {
            args.flags.insert("--help");
            continue;
        }
        if (word == "--") {
            // Everything after it is an argument, even when it begins with --.
            args.positional.insert(args.positional.end(), words.begin() + i + 1, words.end());
            break;
        }
        if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
            args.positional.push_back(word);
            continue;
        }
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const Option &o) { return word == o.name; });
        if (option == options.end())
            throw UsageError("unknown option " + word);
        if (!option->takes_value) {
            args.flags.insert(word);
        } else if (i + 1 < words.size()) {
            args.values[word] = words[++i];
        } else {
            throw UsageError(word + " needs a value");
        }
    }
    // Each action's own options; any other is refused rather than ignored.
    // An action that no option names is left for the command to refuse.
    const std::string action = args.positional.empty() ? "" : args.positional[0];
    const bool named = std::any_of(options.begin(), options.end(), [&](const Option &option) {
        return option.actions != nullptr && listed(option.actions, action);
    });
    for (const Option &option : options)
        if (named && option.actions != nullptr && args.has(option.name) && !listed(option.actions, action))
            throw UsageError(command + (action.empty() ? "" : " " + action) + " does not take " + option.name);
    return args;
}

void expect_no_arguments(const Args &args, const char *command)
{
    if (!args.positional.empty())
        throw UsageError(std::string(command) + " takes no arguments besides its options");
}

} // namespace zeltool
