// What the code-page conversions know of code pages.
#ifndef ZEL_TEXT_CONVERSION_H
#define ZEL_TEXT_CONVERSION_H

#include <windows.h>

#include "text/transcode.h"

namespace zel::text {

// A single-byte code page both ways, as the platform converts it.
struct CodePageTable {
    ByteMap to_utf16;
    UnitMap from_utf16;
};

// The table of a single-byte code page (a number the platform knows, not
// CP_ACP or another alias), filled from the platform at its first use and
// kept for the process; null for any other code page, and while the
// platform cannot give the table.
const CodePageTable *single_byte_table(UINT code_page);

} // namespace zel::text

#endif
