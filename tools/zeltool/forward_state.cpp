// The state file of `log forward`.
#include "forward_state.h"

#include <stdio.h>

#include "system.h"
#include "text.h"

namespace zeltool {

namespace {

constexpr char kVersionLine[] = "zeltool log forward state 2\n";
// Version 1 had no column of lost bytes: its files are read on as they are.
constexpr char kVersion1Line[] = "zeltool log forward state 1\n";
static_assert(sizeof kVersion1Line == sizeof kVersionLine);
constexpr size_t kLargestState = 1 << 20; // bytes; a state file is a line per log

// FNV-1a, 64 bits: enough to tell a damaged file, which is all it is for.
ULONGLONG checksum(std::string_view text)
{
    ULONGLONG hash = 0xCBF29CE484222325ull;
    for (const unsigned char c : text)
        hash = (hash ^ c) * 0x100000001B3ull;
    return hash;
}

std::string hex(std::string_view bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

bool unhex(std::string_view text, std::string *bytes)
{
    const auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (text.size() % 2 != 0)
        return false;
    bytes->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back(char(high << 4 | low));
    }
    return true;
}

bool number(std::string_view text, ULONGLONG maximum, ULONGLONG *value)
{
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    ULONGLONG result = 0;
    for (const char c : text) {
        if (result > (maximum - ULONGLONG(c - '0')) / 10)
            return false;
        result = result * 10 + ULONGLONG(c - '0');
    }
    *value = result;
    return true;
}

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos)
            return parts;
        start = tab + 1;
    }
}

} // namespace

std::string state_text(const std::vector<Bookmark> &bookmarks)
{
    std::string text = kVersionLine;
    for (const Bookmark &mark : bookmarks) {
        // A path holds no tab or line end: Windows refuses them in names.
        text += "log\t" + mark.log + "\t" + std::to_string(mark.file.volume) + "\t" + std::to_string(mark.file.index) +
                "\t" + hex(mark.file.head) + "\t" + std::to_string(mark.offset) + "\t" + std::to_string(mark.lost) +
                "\t" + std::to_string(mark.lost_bytes) + "\n";
    }
    char end[32];
    snprintf(end, sizeof end, "end\t%016llx\n", checksum(text));
    return text + end;
}

bool parse_state(std::string_view text, std::vector<Bookmark> *bookmarks, std::string *why)
{
    bookmarks->clear();
    const bool version1 = text.starts_with(kVersion1Line);
    if (!text.starts_with(kVersionLine) && !version1) {
        *why = text.starts_with("zeltool log forward state ") ? "it was written by another version of zeltool"
                                                               : "it does not begin as a state file does";
        return false;
    }
    size_t at = sizeof kVersionLine - 1;
    while (true) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            *why = "it ends before its end line (cut short)";
            return false;
        }
        const std::string_view line = text.substr(at, end - at);
        const std::vector<std::string_view> parts = fields(line);
        if (parts[0] == "end") {
            ULONGLONG sum = 0;
            if (parts.size() != 2 || sscanf(std::string(parts[1]).c_str(), "%16llx", &sum) != 1 ||
                parts[1].size() != 16 || sum != checksum(text.substr(0, at))) {
                *why = "its checksum does not match what it holds";
                return false;
            }
            if (end + 1 != text.size()) {
                *why = "it holds more after its end line";
                return false;
            }
            return true;
        }
        Bookmark mark;
        ULONGLONG volume = 0;
        if (parts.size() != (version1 ? 7u : 8u) || parts[0] != "log" || parts[1].empty() ||
            parts[1].find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos ||
            !number(parts[2], 0xFFFFFFFF, &volume) || !number(parts[3], ~0ull, &mark.file.index) ||
            !unhex(parts[4], &mark.file.head) || !number(parts[5], ~0ull, &mark.offset) ||
            !number(parts[6], ~0ull, &mark.lost) || (!version1 && !number(parts[7], ~0ull, &mark.lost_bytes))) {
            *why = "line " + std::to_string(bookmarks->size() + 2) + " is no log's bookmark";
            return false;
        }
        mark.log = parts[1];
        mark.file.volume = DWORD(volume);
        bookmarks->push_back(std::move(mark));
        at = end + 1;
    }
}

StateRead read_state_file(const std::string &path, std::string *text)
{
    const HANDLE file = system_calls.CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? StateRead::Missing
                                                                              : StateRead::Failed;
    }
    text->clear();
    char chunk[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = system_calls.ReadFile(file, chunk, sizeof chunk, &got, nullptr)) && got > 0 &&
           text->size() < kLargestState)
        text->append(chunk, got);
    system_calls.CloseHandle(file);
    return ok ? StateRead::Ok : StateRead::Failed;
}

bool write_state_file(const std::string &path, const std::string &text, std::string *why)
{
    const std::wstring target = to_wide(path), temporary = to_wide(path + ".tmp");
    const HANDLE file = system_calls.CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = "the state file " + path + ".tmp cannot be made (" + error_text(GetLastError()) + ")";
        return false;
    }
    DWORD written = 0;
    const bool wrote = system_calls.WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) &&
                       written == text.size() && system_calls.FlushFileBuffers(file);
    const DWORD error = GetLastError();
    system_calls.CloseHandle(file);
    if (!wrote || !system_calls.MoveFileExW(temporary.c_str(), target.c_str(),
                                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *why = "the state file " + path + " cannot be written (" + error_text(wrote ? GetLastError() : error) + ")";
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

std::string keep_state_file(const std::string &path)
{
    for (int n = 1; n < 1000; ++n) {
        const std::string kept = path + ".kept" + (n == 1 ? "" : "." + std::to_string(n));
        if (system_calls.MoveFileExW(to_wide(path).c_str(), to_wide(kept).c_str(), 0))
            return kept;
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            return "";
    }
    return "";
}

} // namespace zeltool
