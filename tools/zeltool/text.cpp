#include "text.h"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>

#include "output.h"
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

} // namespace

std::string from_ansi(const char *text) { return text != nullptr ? take(ansi_to_utf8(text)) : ""; }
std::string from_wide(const wchar_t *text) { return text != nullptr ? take(utf16_to_utf8(text)) : ""; }
std::string from_wide(std::wstring_view text)
{
    // The system's conversion straight into the text: a log's records are
    // many, and the library's hands each back in a block of its own.
    std::string utf8(text.size() * 3, '\0');
    utf8.resize(size_t(WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), int(utf8.size()),
                                           nullptr, nullptr)));
    return utf8;
}
std::wstring to_wide(const std::string &utf8) { return take(utf8_to_utf16(utf8.c_str())); }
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
        const size_t units =
            IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() && IS_LOW_SURROGATE(wide[i + 1]) ? 2 : 1;
        char bytes[16];
        BOOL used_default = FALSE;
        const int written =
            WideCharToMultiByte(code_page, unicode ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, &wide[i],
                                int(units), bytes, sizeof bytes, nullptr, unicode ? nullptr : &used_default);
        const std::string character = from_wide(wide.substr(i, units).c_str());
        if ((written == 0 || used_default) && std::find(misfits.begin(), misfits.end(), character) == misfits.end())
            misfits.push_back(character);
        i += units;
    }
    return misfits;
}

std::string narrow_argument(const std::string &utf8, const std::string &what, const std::string &advice)
{
    const std::vector<std::string> misfits = ansi_misfits(utf8);
    if (misfits.empty())
        return to_ansi(utf8);
    throw UsageError(what + " '" + utf8 + "' has characters that the ANSI code page (" + std::to_string(GetACP()) +
                     ") cannot hold: " + joined(misfits, " ") + "; " + advice);
}

std::string joined(const std::vector<std::string> &parts, const char *separator)
{
    std::string text;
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
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        size_t taken = 1;
        for (; length > 1 && taken < length && i + taken < utf8.size() && (utf8[i + taken] & 0xC0) == 0x80; ++taken)
            point = (point << 6) | (utf8[i + taken] & 0x3F);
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
        const bool c1 = c == 0xC2 && i + 1 < utf8.size() && (unsigned char)utf8[i + 1] >= 0x80 &&
                        (unsigned char)utf8[i + 1] <= 0x9F;
        if (c >= 0x20 && c != 0x7F && !c1) {
            text += char(c);
            continue;
        }
        char code[8];
        snprintf(code, sizeof code, "\\x%02X", c1 ? (unsigned char)utf8[++i] : c);
        text += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : code;
    }
    return text;
}

std::string system_message(DWORD code)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                       FORMAT_MESSAGE_MAX_WIDTH_MASK,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message = text != nullptr ? from_wide(text) : "";
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

std::string error_text(DWORD error)
{
    // On one line without the message's final full stop.
    std::string message = system_message(error);
    if (!message.empty() && message.back() == '.')
        message.pop_back();
    return "error " + std::to_string(error) + (message.empty() ? "" : ": " + message);
}

std::string readable_size(ULONGLONG bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    static const char *const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    // Tenths of the unit, rounded half up, counted in integers so that no
    // size is rounded twice; a value that rounds to 1024.0 takes the next unit.
    size_t unit = 0;
    ULONGLONG whole = bytes >> 10, rest = bytes & 1023; // whole units and the bytes past them
    unsigned shift = 10;
    for (;;) {
        const ULONGLONG tenths =
            whole * 10 + ULONGLONG(((unsigned __int128)rest * 10 + (1ull << (shift - 1))) >> shift);
        if (tenths < 10240 || unit + 1 == std::size(kUnits))
            return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
        rest |= (whole & 1023) << shift;
        whole >>= 10;
        shift += 10;
        ++unit;
    }
}

} // namespace zeltool
