/* Forced ahead of every translation unit of the library, its tools and tests.
 *
 * The library's printf-style calls follow the Microsoft CRT: in narrow
 * formats %s is narrow and %S wide, in wide formats the reverse.  In C++ mode
 * libstdc++ switches mingw's <stdio.h> to C99 rules unless that header has
 * already been read in Microsoft mode, so it is read here first. */
#ifndef ZEL_CRT_CONVENTIONS_H
#define ZEL_CRT_CONVENTIONS_H
#undef __USE_MINGW_ANSI_STDIO
#define __USE_MINGW_ANSI_STDIO 0
#include <stdio.h>
#include <wchar.h>
#endif
