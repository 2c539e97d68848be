// Bounded formatted print, narrow and UTF-16, by the Microsoft CRT's rules:
// in narrow formats %s takes a narrow string and %S a UTF-16 one, in UTF-16
// formats the reverse.
#ifndef ZEL_FORMAT_H
#define ZEL_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

namespace zel {

// Formats into `buffer` of `capacity` characters (terminator included) and
// returns the number of characters written.  When the text does not fit or
// the format fails the result is -1 and the buffer holds an empty string.
int vformat_bounded(char *buffer, size_t capacity, const char *format, va_list args);
int vformat_bounded(wchar_t *buffer, size_t capacity, const wchar_t *format, va_list args);

// Formats as vformat_bounded does, except that text which does not fit is
// cut: the buffer keeps its first capacity - 1 characters and that count is
// returned.  -1 and an empty buffer remain for a format that fails.
int vformat_cut(char *buffer, size_t capacity, const char *format, va_list args);
int vformat_cut(wchar_t *buffer, size_t capacity, const wchar_t *format, va_list args);

template <class Char> int format_bounded(Char *buffer, size_t capacity, const Char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = vformat_bounded(buffer, capacity, format, args);
    va_end(args);
    return written;
}

} // namespace zel

#endif
