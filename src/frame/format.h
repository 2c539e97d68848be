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
int format_bounded(char *buffer, size_t capacity, const char *format, ...);
int format_bounded(wchar_t *buffer, size_t capacity, const wchar_t *format, ...);

} // namespace zel

#endif
