#include "frame/format.h"

#include <stdio.h>
#include <wchar.h>

namespace zel {

namespace {

// The CRT's own bounded formatters follow Microsoft's %s/%S rules whatever
// mode mingw's stdio is in.
template <class Char> struct Formatter;
template <> struct Formatter<char> {
    static constexpr int (*print)(char *, size_t, size_t, const char *, va_list) = _vsnprintf_s;
};
template <> struct Formatter<wchar_t> {
    static constexpr int (*print)(wchar_t *, size_t, size_t, const wchar_t *, va_list) = _vsnwprintf_s;
};

template <class Char> int format_into(Char *buffer, size_t capacity, const Char *format, va_list args)
{
    if (buffer == nullptr || capacity == 0)
        return -1;
    if (format == nullptr) {
        buffer[0] = 0;
        return -1;
    }
    const int written = Formatter<Char>::print(buffer, capacity, _TRUNCATE, format, args);
    if (written < 0)
        buffer[0] = 0;
    return written < 0 ? -1 : written;
}

} // namespace

int vformat_bounded(char *buffer, size_t capacity, const char *format, va_list args)
{
    return format_into(buffer, capacity, format, args);
}

int vformat_bounded(wchar_t *buffer, size_t capacity, const wchar_t *format, va_list args)
{
    return format_into(buffer, capacity, format, args);
}

} // namespace zel
