// The UTF-16 navigation exports.  Their _const names are aliases in zel.def.
#include "text/kernels.h"
#include "text/navigation.h"
#include "zel.h"

// Forwards each UTF-16 query or move to the shared navigation routines; the void forms store the
// new position through the caller's pointer.
int utf16_is_lead_surrogate(WCHAR unit) { return zel::text::size_of(unit) == 2; }

int utf16_is_trail_surrogate(WCHAR unit) { return zel::text::continues(unit); }

// Looks at one unit only, so a lead surrogate gives 2 whether or not its trail follows.
int utf16_char_size(const WCHAR *text) { return zel::text::size_of(*text); }

int utf16_char_equal(const WCHAR *a, const WCHAR *b) { return zel::text::characters_equal(a, b); }

void utf16_inc(WCHAR **text) { *text = zel::text::step_forward(*text); }

void utf16_dec(WCHAR **text) { *text = zel::text::step_back(*text); }

WCHAR *utf16_next(WCHAR *text) { return zel::text::step_forward(text); }

WCHAR *utf16_prev(WCHAR *text) { return zel::text::step_back(text); }

// Stores the moved pointer and returns it too; utf16_get leaves the caller's own untouched.
WCHAR *utf16_offset(WCHAR **text, int count) { return *text = zel::text::step(*text, count); }

WCHAR *utf16_get(WCHAR *text, int count) { return zel::text::step(text, count); }

unsigned int utf16_char_count(const WCHAR *text) { return zel::text::kernels().count_utf16(text); }
