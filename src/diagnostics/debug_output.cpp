// Debug lines: printf-style messages, trimmed of trailing white space and
// ended with exactly one CR LF, handed to the platform's debug output.  The
// line is built on the caller's stack; nothing is shared between calls.
#include <windows.h>
#include <ctype.h>
#include <stdarg.h>

#include "base/format.h"
#include "platform/platform.h"
#include "zel.h"

namespace {

// Characters (narrow) or UTF-16 units of the line buffer.  The formatter gets
// room for 4092 characters and a terminator, so that CR, LF and the final
// terminator always fit behind the longest text.
constexpr size_t kLineBuffer = 4096;
constexpr size_t kFormatRoom = 4093;

template <class Char> struct DebugLine;
template <> struct DebugLine<char> {
    // isspace takes the byte as unsigned: a negative char is outside its domain.
    static bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
    // The length of the whole characters: in a double-byte ANSI code page a
    // lead byte and its trail are one, and which bytes lead shows only when
    // read from the start.
    static size_t whole(const char *line, size_t length)
    {
        const UINT code_page = zel::platform.GetACP();
        size_t i = 0;
        while (i < length) {
            const size_t size = IsDBCSLeadByteEx(code_page, static_cast<BYTE>(line[i])) ? 2 : 1;
            if (i + size > length)
                break;
            i += size;
        }
        return i;
    }
    static void output(const char *line) { zel::platform.OutputDebugStringA(line); }
};
template <> struct DebugLine<wchar_t> {
    // A unit counts by its value; none above U+00FF is white space.
    static bool is_space(wchar_t c) { return c <= 0xFF && isspace(c) != 0; }
    // Without a lead surrogate whose trail the cut took.
    static size_t whole(const wchar_t *line, size_t length)
    {
        return length > 0 && IS_HIGH_SURROGATE(line[length - 1]) ? length - 1 : length;
    }
    static void output(const wchar_t *line) { zel::platform.OutputDebugStringW(line); }
};

template <class Char> void send_line(const Char *format, va_list args)
{
    if (format == nullptr)
        return;
    Char line[kLineBuffer];
    // Too long a text is cut to its first 4092 characters; a format that
    // fails leaves no text, and the line is the line end alone.
    const int formatted = zel::vformat_cut(line, kFormatRoom, format, args);
    size_t length = formatted > 0 ? static_cast<size_t>(formatted) : 0;
    // A cut leaves no half character.
    if (length == kFormatRoom - 1)
        length = DebugLine<Char>::whole(line, length);
    while (length > 0 && DebugLine<Char>::is_space(line[length - 1]))
        --length;
    line[length] = '\r';
    line[length + 1] = '\n';
    line[length + 2] = 0;
    DebugLine<Char>::output(line);
}

} // namespace

void ZELDebugMsg(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    send_line(format, args);
    va_end(args);
}

void ZELDebugMsgW(const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    send_line(format, args);
    va_end(args);
}

void ZELDebugMsgEx(const char *format, va_list args) { send_line(format, args); }

int ZELOutputDebMsgStr(INT64, const char *format, INT64, int fourth, ...)
{
    va_list args;
    va_start(args, fourth);
    ZELDebugMsgEx(format, args);
    va_end(args);
    return 0;
}
