#include "base/format.h"

#include <errno.h>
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

enum class Overflow { Empty, Cut };

template <class Char>
int format_into(Char *buffer, size_t capacity, const Char *format, va_list args, Overflow overflow)
{
    if (buffer == nullptr || capacity == 0)
        return -1;
    if (format == nullptr) {
        buffer[0] = 0;
        return -1;
    }
    // With _TRUNCATE the CRT answers -1 both for a cut and for a failed
    // conversion; only the failure sets errno, so it is cleared first and the
    // caller's value put back afterwards.
    const int saved_errno = errno;
    errno = 0;
    const int written = Formatter<Char>::print(buffer, capacity, _TRUNCATE, format, args);
    const bool cut = written < 0 && errno == 0;
    errno = saved_errno;
    if (written >= 0)
        return written;
    if (cut && overflow == Overflow::Cut)
        return static_cast<int>(capacity - 1);
    buffer[0] = 0;
    return -1;
}

} // namespace

int vformat_bounded(char *buffer, size_t capacity, const char *format, va_list args)
{
    return format_into(buffer, capacity, format, args, Overflow::Empty);
}

int vformat_bounded(wchar_t *buffer, size_t capacity, const wchar_t *format, va_list args)
{
    return format_into(buffer, capacity, format, args, Overflow::Empty);
}

int vformat_cut(char *buffer, size_t capacity, const char *format, va_list args)
{
    return format_into(buffer, capacity, format, args, Overflow::Cut);
}

int vformat_cut(wchar_t *buffer, size_t capacity, const wchar_t *format, va_list args)
{
    return format_into(buffer, capacity, format, args, Overflow::Cut);
}

} // namespace zel
