// What the code-page conversions know of code pages.
#ifndef ZEL_TEXT_CONVERSION_H
#define ZEL_TEXT_CONVERSION_H

#include <windows.h>
#include <stddef.h>

namespace zel::text {

// Code pages that map every byte below 0x80 to the character of the same
// value and back (UTF-8, the Windows code pages and the OEM code pages of
// single-byte Western, Central European, Cyrillic, Greek, Baltic, Turkish,
// Hebrew, Arabic, Thai and Vietnamese text), in ascending order.
extern const UINT kAsciiCodePages[];
extern const size_t kAsciiCodePageCount;

// True when `code_page` (CP_ACP and CP_OEMCP meaning the system's) is UTF-8,
// or is the system's ANSI or OEM code page and one of kAsciiCodePages: then
// text of bytes below 0x80 converts to the units of the same values and back.
bool maps_ascii_to_itself(UINT code_page);

} // namespace zel::text

#endif
