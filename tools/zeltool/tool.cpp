#include "tool.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "zel.h"

namespace zeltool {

namespace {

// Takes a conversion result of the library's and releases it.
std::string take(char *converted)
{
    std::string text = converted != nullptr ? converted : "";
    utf_free(converted);
    return text;
}

std::wstring take(WCHAR *converted)
{
    std::wstring text = converted != nullptr ? converted : L"";
    utf_free(converted);
    return text;
}

void write_to(DWORD which, const std::string &utf8)
{
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = to_wide(utf8);
        WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr);
    } else {
        WriteFile(handle, utf8.data(), DWORD(utf8.size()), &written, nullptr);
    }
}

std::string escape(const std::string &text)
{
    std::string escaped = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            escaped += "\\\"";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            if (c < 0x20) {
                char code[8];
                snprintf(code, sizeof code, "\\u%04x", c);
                escaped += code;
            } else {
                escaped += char(c);
            }
        }
    }
    return escaped + "\"";
}

} // namespace

std::string from_ansi(const char *text) { return text != nullptr ? take(ansi_to_utf8(text)) : ""; }
std::string from_wide(const wchar_t *text) { return text != nullptr ? take(utf16_to_utf8(text)) : ""; }
std::wstring to_wide(const std::string &utf8) { return take(utf8_to_utf16(utf8.c_str())); }
std::string to_ansi(const std::string &utf8) { return take(utf16_to_char(to_wide(utf8).c_str(), CP_ACP)); }
size_t display_width(const std::string &utf8) { return utf8_char_count(utf8.c_str()); }

void out(const std::string &utf8) { write_to(STD_OUTPUT_HANDLE, utf8); }
void err(const std::string &utf8) { write_to(STD_ERROR_HANDLE, utf8); }

void Table::print() const
{
    std::vector<size_t> widths;
    const auto measure = [&](const std::vector<std::string> &row) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], display_width(row[i]));
    };
    measure(headers_);
    for (const auto &row : rows_)
        measure(row);
    std::string text;
    const auto line = [&](const std::vector<std::string> &row) {
        std::string printed;
        for (size_t i = 0; i < row.size(); ++i) {
            printed += row[i];
            if (i + 1 < row.size())
                printed += std::string(widths[i] - display_width(row[i]) + 2, ' ');
        }
        text += printed + "\n";
    };
    if (!headers_.empty())
        line(headers_);
    for (const auto &row : rows_)
        line(row);
    out(text);
}

Json Json::string(const std::string &text)
{
    Json json;
    json.literal_ = escape(text);
    return json;
}
Json Json::number(long long value)
{
    Json json;
    json.literal_ = std::to_string(value);
    return json;
}
Json Json::boolean(bool value)
{
    Json json;
    json.literal_ = value ? "true" : "false";
    return json;
}
Json Json::null()
{
    Json json;
    json.literal_ = "null";
    return json;
}
Json Json::array()
{
    Json json;
    json.array_ = true;
    return json;
}
Json Json::object()
{
    Json json;
    json.object_ = true;
    return json;
}
Json &Json::push(Json value)
{
    members_.push_back({"", std::move(value)});
    return *this;
}
Json &Json::set(const std::string &key, Json value)
{
    members_.push_back({key, std::move(value)});
    return *this;
}
std::string Json::text() const
{
    if (!array_ && !object_)
        return literal_;
    std::string text = array_ ? "[" : "{";
    for (size_t i = 0; i < members_.size(); ++i) {
        if (i != 0)
            text += ",";
        if (object_)
            text += escape(members_[i].first) + ":";
        text += members_[i].second.text();
    }
    return text + (array_ ? "]" : "}");
}

std::string Args::value(const std::string &name, const std::string &fallback) const
{
    const auto found = values.find(name);
    return found != values.end() ? found->second : fallback;
}

unsigned long long Args::number(const std::string &name, unsigned long long fallback) const
{
    if (!values.count(name))
        return fallback;
    const std::string &text = values.at(name);
    char *end = nullptr;
    const unsigned long long value = strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != 0 || text[0] == '-')
        throw UsageError(name + " takes a whole number, not '" + text + "'");
    return value;
}

Args parse(const std::vector<std::string> &words, std::initializer_list<Option> options)
{
    Args args;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (word == "--help" || word == "-h") {
            args.flags.insert("--help");
            continue;
        }
        if (word.size() < 2 || word.compare(0, 2, "--") != 0 || word == "--") {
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
    return args;
}

void expect_no_arguments(const Args &args, const char *command)
{
    if (!args.positional.empty())
        throw UsageError(std::string(command) + " takes no arguments besides its options");
}

void print(const Table &table, const Json &json, const Args &args)
{
    if (args.has("--json"))
        out(json.text() + "\n");
    else
        table.print();
}

namespace {

bool value_in(HKEY root, const std::wstring &path, const std::wstring &name, REGSAM access, bool *key_opens)
{
    HKEY key = nullptr;
    *key_opens = RegOpenKeyExW(root, path.c_str(), 0, access | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS;
    if (!*key_opens)
        return false;
    const bool found = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

} // namespace

Origin origin_of(const char *subkey, const std::string &name)
{
    // The library reads the user's key whenever it can open it for reading
    // and writing, and the machine's only otherwise.
    const std::wstring path = to_wide(std::string(kCommonKey) + "\\" + subkey), wide_name = to_wide(name);
    Origin origin;
    bool machine_key = false;
    const bool in_user = value_in(HKEY_CURRENT_USER, path, wide_name, KEY_READ | KEY_WRITE, &origin.user_key);
    const bool in_machine = value_in(HKEY_LOCAL_MACHINE, path, wide_name, KEY_READ, &machine_key);
    origin.found = origin.user_key ? in_user : in_machine;
    origin.hidden_machine = origin.user_key && !in_user && in_machine;
    return origin;
}

} // namespace zeltool
