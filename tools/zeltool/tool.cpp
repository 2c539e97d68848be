/*
 * Supplies what the commands share: text conversion, output, argument parsing, and looks at the
 * registry and at path values. Text is kept as UTF-8 and turned into UTF-16 or the ANSI code page
 * only where a call needs it. A command's words go through parse into Args, and input that does
 * not fit throws UsageError, which wmain reports. Results are gathered in a Table and a Json,
 * print chooses between them by --json, and write_to carries either one to the console or the
 * redirected file.
 */
#include "tool.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "zel.h"

namespace zeltool {

namespace {

// Takes a conversion result of the library's and releases it.
std::string take(char *converted)
{
    // The copy is made before the release, since the text lies in the buffer that utf_free gives
    // back. A null result becomes an empty string, so callers cannot tell a failed conversion from
    // empty text.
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
    // GetConsoleMode succeeds only for a console. There the text goes out as UTF-16, so that it
    // shows correctly whatever the console's code page; a file or pipe gets the UTF-8 bytes
    // unchanged, with no mark in front and no change to line ends.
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
// Goes by way of UTF-16 and does not tell when a character was lost; narrow_argument checks for
// that before it calls this.
std::string to_ansi(const std::string &utf8) { return take(utf16_to_char(to_wide(utf8).c_str(), CP_ACP)); }
std::vector<std::string> ansi_misfits(const std::string &utf8)
{
    const std::wstring wide = to_wide(utf8);
    const UINT code_page = GetACP();
    // UTF-8 holds every character; other code pages must hold each one as
    // itself, not as a look-alike or the default character.
    const bool unicode = code_page == CP_UTF8;
    std::vector<std::string> misfits;
    for (size_t i = 0; i < wide.size();) {
        // A surrogate pair is tested as one character, since neither half can be converted alone:
        // U+1F600 takes two units, a letter one. A half without its partner is tested by itself.
        const size_t units =
            IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() && IS_LOW_SURROGATE(wide[i + 1]) ? 2 : 1;
        char bytes[16];
        BOOL used_default = FALSE;
        // For UTF-8 the platform demands a null pointer for the used-default flag, so there a
        // failed call, which gives 0, is the only sign. Elsewhere the flag tells: with code page
        // 1252 the letter U+0141 would otherwise pass as a plain L, but without best fit it falls
        // to the default character and is listed.
        const int written =
            WideCharToMultiByte(code_page, unicode ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, &wide[i],
                                int(units), bytes, sizeof bytes, nullptr, unicode ? nullptr : &used_default);
        const std::string character = from_wide(wide.substr(i, units).c_str());
        // Each character is listed once, in the order of first appearance, so the message stays
        // short when one repeats.
        if ((written == 0 || used_default) && std::find(misfits.begin(), misfits.end(), character) == misfits.end())
            misfits.push_back(character);
        i += units;
    }
    return misfits;
}

std::string narrow_argument(const std::string &utf8, const std::string &what, const std::string &advice)
{
    // Checked before converting, so a name that would change on its way to the narrow interface is
    // refused instead of reaching another file or key.
    const std::vector<std::string> misfits = ansi_misfits(utf8);
    if (misfits.empty())
        return to_ansi(utf8);
    throw UsageError(what + " '" + utf8 + "' has characters that the ANSI code page (" + std::to_string(GetACP()) +
                     ") cannot hold: " + joined(misfits, " ") + "; " + advice);
}

std::string joined(const std::vector<std::string> &parts, const char *separator)
{
    std::string text;
    // The separator depends on the text so far and not on the position, so empty parts at the
    // front leave no separator behind: "", "a", "b" with a comma gives "a,b".
    for (const std::string &part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

namespace {

// The code points of UTF-8 text; a byte that starts no valid sequence
// stands for itself.
std::vector<char32_t> code_points(const std::string &utf8)
{
    std::vector<char32_t> points;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = utf8[i];
        // The top bits of the first byte give the length: 110 means two bytes, 1110 three, 11110
        // four. A continuation byte or an impossible value counts as length 1 and so stands for
        // itself.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
        // The mask keeps the first byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
        // E2 82 AC that leaves 2; adding six bits from each following byte gives 0x82 and then
        // 0x20AC.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        size_t taken = 1;
        for (; length > 1 && taken < length && i + taken < utf8.size() && (utf8[i + taken] & 0xC0) == 0x80; ++taken)
            point = (point << 6) | (utf8[i + taken] & 0x3F);
        // When the sequence breaks off, only the first byte is used up and reading resumes at the
        // next one, so nothing is skipped: E2 82 at the end of the text gives two points, 0xE2 and
        // 0x82.
        points.push_back(taken == length ? point : lead);
        i += taken == length ? length : 1;
    }
    return points;
}

// Cells a character takes on a terminal: two for East Asian wide and
// full-width characters, none for combining marks.
size_t cells(char32_t c)
{
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F))
        return 0;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
                      (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
                      (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
                      (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

} // namespace

size_t display_width(const std::string &utf8)
{
    size_t width = 0;
    for (char32_t c : code_points(utf8))
        width += cells(c);
    return width;
}

std::string printable(const std::string &utf8)
{
    std::string text;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = utf8[i];
        // The control characters U+0080 to U+009F are two bytes in UTF-8, C2 followed by 80 to 9F.
        // Both must be looked at, because C2 also begins ordinary characters such as U+00A9.
        const bool c1 = c == 0xC2 && i + 1 < utf8.size() && (unsigned char)utf8[i + 1] >= 0x80 &&
                        (unsigned char)utf8[i + 1] <= 0x9F;
        if (c >= 0x20 && c != 0x7F && !c1) {
            text += char(c);
            continue;
        }
        char code[8];
        // For such a pair the increment steps over the second byte, and that byte alone is shown:
        // C2 85 becomes \x85. The call is therefore needed even though its text goes unused for
        // line breaks and tabs.
        snprintf(code, sizeof code, "\\x%02X", c1 ? (unsigned char)utf8[++i] : c);
        text += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : code;
    }
    return text;
}

std::wstring library_file()
{
    wchar_t path[MAX_PATH] = L"";
    // Asks for the module already loaded in this process, so the path is that of the library
    // really in use; no reference is taken, and nothing has to be released.
    HMODULE library = GetModuleHandleW(L"zel.dll");
    if (library == nullptr || GetModuleFileNameW(library, path, MAX_PATH) == 0)
        return L"";
    return path;
}

namespace {

// VERSION.dll is no known DLL, so an import of it would be looked for beside
// the tool first: it is loaded once, at first use, from the system directory.
FARPROC version_function(const char *name)
{
    // A failed load is remembered as well: later calls get nullptr without another try. The handle
    // is kept until the process ends, so the function pointers stay valid.
    static const HMODULE library = LoadLibraryExW(L"version.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return library != nullptr ? GetProcAddress(library, name) : nullptr;
}

template <class Function> Function version_call(const char *name)
{
    // The cast checks nothing, so Function must be the export's exact type with its calling
    // convention; the callers take it from the declaration with decltype.
    return reinterpret_cast<Function>(reinterpret_cast<void *>(version_function(name)));
}

} // namespace

std::string library_file_version()
{
    const auto info_size = version_call<decltype(&GetFileVersionInfoSizeW)>("GetFileVersionInfoSizeW");
    const auto info_of = version_call<decltype(&GetFileVersionInfoW)>("GetFileVersionInfoW");
    const auto query = version_call<decltype(&VerQueryValueW)>("VerQueryValueW");
    if (info_size == nullptr || info_of == nullptr || query == nullptr)
        return "unknown";
    const std::wstring path = library_file();
    DWORD ignored = 0;
    const DWORD size = info_size(path.c_str(), &ignored);
    std::vector<char> info(size);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The order matters: each step needs the one before it, and the first failure ends the chain.
    // The pointer in fixed leads into info, which therefore has to live until the text is made.
    if (size == 0 || !info_of(path.c_str(), 0, size, info.data()) ||
        !query(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) || fixed == nullptr)
        return "unknown";
    char text[64];
    // Each 32-bit half holds two numbers, the higher one in the upper 16 bits: 0x00010002 and
    // 0x00030004 print as 1.2.3.4.
    snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return text;
}

void out(const std::string &utf8) { write_to(STD_OUTPUT_HANDLE, utf8); }
void err(const std::string &utf8) { write_to(STD_ERROR_HANDLE, utf8); }

void Table::print() const
{
    // Control characters are shown escaped, so that a cell stays one line
    // and the columns stay aligned.
    std::vector<std::vector<std::string>> grid;
    // The headers are an ordinary first row from here on, so they widen the columns like any cell,
    // but they are not escaped.
    if (!headers_.empty())
        grid.push_back(headers_);
    for (const auto &row : rows_) {
        grid.emplace_back();
        for (const std::string &cell : row)
            grid.back().push_back(printable(cell));
    }
    std::vector<size_t> widths;
    for (const auto &row : grid) {
        // Rows may differ in length. The list of widths only grows, and a new column starts at 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], display_width(row[i]));
    }
    std::string text;
    for (const auto &row : grid) {
        for (size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            // Pads to the column's width plus a gap of 2, measured in cells and not bytes: a cell
            // of width 3 in a column of 5 gets 4 blanks. The last cell of a row gets none, so
            // lines do not end in blanks.
            if (i + 1 < row.size())
                text += std::string(widths[i] - display_width(row[i]) + 2, ' ');
        }
        text += "\n";
    }
    out(text);
}

Json Json::string(const std::string &text)
{
    Json json;
    // A scalar is stored as finished JSON text, which text() returns unchanged; escaping therefore
    // happens once, here.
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
    // Elements share the storage of object members, with an empty key that text() leaves out for
    // arrays. Returning the object itself lets calls be chained.
    members_.push_back({"", std::move(value)});
    return *this;
}
Json &Json::set(const std::string &key, Json value)
{
    // Members keep the order in which they were set. No search for the key is made, so a key set
    // twice is printed twice.
    members_.push_back({key, std::move(value)});
    return *this;
}
std::string Json::text() const
{
    // Ends the recursion: arrays and objects call text() on each member until a scalar is reached.
    // An empty array gives [] and an empty object {}.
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

// Takes an optional minus, an optional 0x and then digits up to the end; a plus sign, blanks or
// trailing letters make it fail. The target is written only on success, so a caller's default
// survives a failure. "-0x10" gives -16.
bool whole_number(const std::string &text, long long minimum, long long maximum, long long *value)
{
    const bool negative = !text.empty() && text[0] == '-';
    size_t i = negative ? 1 : 0;
    const bool hexadecimal = text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0;
    i += hexadecimal ? 2 : 0;
    // Refuses text without a digit: "", "-" and "0x".
    if (i == text.size())
        return false;
    const unsigned base = hexadecimal ? 16 : 10;
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // A character that is no digit in this base is given the value of the base itself, which
        // the test below refuses together with true digits that are too large.
        const unsigned digit = c >= '0' && c <= '9'                    ? unsigned(c - '0')
                               : hexadecimal && c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                               : hexadecimal && c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                                                     : base;
        // Anything past 2^63 is out of every range asked for.
        if (digit >= base || magnitude > (1ull << 63) / base)
            return false;
        // Cannot wrap: the test above keeps the product at 2^63 or less, and a digit adds at most
        // 15, which unsigned 64 bits still hold.
        magnitude = magnitude * base + digit;
        if (magnitude > 1ull << 63)
            return false;
    }
    // The negative side reaches one further than the positive: 9223372036854775808 is refused, but
    // with a minus it is the smallest long long.
    if (!negative && magnitude > (1ull << 63) - 1)
        return false;
    // Negated while still unsigned, because negating 2^63 as a signed number would overflow.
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
    // The smaller of the two limits is both enforced and named in the message. With 0 as the lower
    // bound the result can be turned back to unsigned without change.
    const long long largest = static_cast<long long>(std::min(maximum, kLargestNumber));
    if (!whole_number(text, 0, largest, &value))
        throw UsageError(name + " takes a whole number from 0 to " + std::to_string(largest) + ", not '" + text + "'");
    return static_cast<unsigned long long>(value);
}

Args parse(const std::vector<std::string> &words, std::initializer_list<Option> options)
{
    Args args;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        // Accepted for every command without being in its options. It is not seen after "--", nor
        // directly after an option that takes a value, where it becomes that value.
        if (word == "--help" || word == "-h") {
            args.flags.insert("--help");
            continue;
        }
        if (word == "--") {
            // Everything after it is an argument, even when it begins with --.
            args.positional.insert(args.positional.end(), words.begin() + i + 1, words.end());
            break;
        }
        // A single dash and words such as -5 are arguments, which lets "log write NAME -" and
        // negative registry values through without "--".
        if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
            args.positional.push_back(word);
            continue;
        }
        // The whole word must match, so "--tail=5" is an unknown option; the value has to be a
        // word of its own.
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const Option &o) { return word == o.name; });
        if (option == options.end())
            throw UsageError("unknown option " + word);
        if (!option->takes_value) {
            args.flags.insert(word);
        } else if (i + 1 < words.size()) {
            // The next word is taken whatever it looks like, even when it begins with --, and the
            // increment keeps it from being read again. When an option is repeated, the last value
            // counts.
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

bool value_in(HKEY root, const std::wstring &path, const std::wstring &name, REGSAM access, bool *key_opens,
              DWORD *type, DWORD *bytes)
{
    // Only the type and size are asked for, with no buffer for the data. The 64-bit view is named
    // so that the answer is the same whether the tool is a 32-bit or a 64-bit program. When the
    // key does not open, type and size keep the caller's initial values, and key_opens tells this
    // case from a key without the value.
    HKEY key = nullptr;
    *key_opens = RegOpenKeyExW(root, path.c_str(), 0, access | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS;
    if (!*key_opens)
        return false;
    const bool found = RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, bytes) == ERROR_SUCCESS;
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
    DWORD user_type = REG_NONE, machine_type = REG_NONE, user_bytes = 0, machine_bytes = 0;
    // Opened with write access too, so a user key that can merely be read counts as not there, and
    // the machine's value is reported.
    const bool in_user = value_in(HKEY_CURRENT_USER, path, wide_name, KEY_READ | KEY_WRITE, &origin.user_key,
                                  &user_type, &user_bytes);
    const bool in_machine =
        value_in(HKEY_LOCAL_MACHINE, path, wide_name, KEY_READ, &machine_key, &machine_type, &machine_bytes);
    // A user key that opens decides alone, even when it lacks the value: the result is then "not
    // found" although the machine's key may hold one, and hidden_machine records exactly that
    // case.
    origin.found = origin.user_key ? in_user : in_machine;
    origin.type = origin.user_key ? user_type : machine_type;
    // The size is in bytes and normally counts the terminator: an empty string takes 2 bytes or
    // none, while "a" takes 4.
    origin.empty = origin.found && origin.type == REG_SZ && (origin.user_key ? user_bytes : machine_bytes) <= sizeof(wchar_t);
    origin.hidden_machine = origin.user_key && !in_user && in_machine;
    return origin;
}

std::string registry_type_name(DWORD type)
{
    static const char *const kNames[] = {"REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD",
                                         "REG_DWORD_BIG_ENDIAN", "REG_LINK", "REG_MULTI_SZ", "REG_RESOURCE_LIST",
                                         "REG_FULL_RESOURCE_DESCRIPTOR", "REG_RESOURCE_REQUIREMENTS_LIST",
                                         "REG_QWORD"};
    // The names stand at the index equal to the type's number, REG_SZ at 1 and REG_QWORD at 11, so
    // their order must not change. A number past the end is printed as such: "type 12".
    return type < std::size(kNames) ? kNames[type] : "type " + std::to_string(type);
}

std::vector<std::string> path_value_problems(const std::string &value)
{
    if (value.empty())
        return {"empty"};
    std::vector<std::string> problems;
    // The separator after the colon is required, since "C:logs" depends on the drive's current
    // directory and so counts as relative.
    const bool drive = value.size() >= 3 && isalpha(static_cast<unsigned char>(value[0])) && value[1] == ':' &&
                       (value[2] == '\\' || value[2] == '/');
    // For a network path the search for a doubled separator starts after the leading pair. A value
    // with a doubled one is not also reported for its ending, and the length test lets a bare root
    // such as "C:\" keep its separator.
    const bool unc = value.compare(0, 2, "\\\\") == 0;
    if (!drive && !unc)
        problems.push_back("relative");
    // A leading pair is a network path; anywhere else it is a slip.
    if (value.find("\\\\", unc ? 2 : 0) != std::string::npos)
        problems.push_back("doubled separator");
    else if (value.size() > 3 && (value.back() == '\\' || value.back() == '/'))
        problems.push_back("ends with a separator, so the paths built on it get a doubled one");
    return problems;
}

} // namespace zeltool
