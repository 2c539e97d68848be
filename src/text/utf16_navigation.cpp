// The UTF-16 navigation exports.  Their _const names are aliases in zel.def.
#include "text/navigation.h"
#include "zel.h"

using namespace zel::text;

int utf16_is_lead_surrogate(WCHAR unit) { return size_of(unit) == 2; }

int utf16_is_trail_surrogate(WCHAR unit) { return continues(unit); }

int utf16_char_size(const WCHAR *text) { return size_of(*text); }

int utf16_char_equal(const WCHAR *a, const WCHAR *b) { return characters_equal(a, b); }

void utf16_inc(WCHAR **text) { *text = step_forward(*text); }

void utf16_dec(WCHAR **text) { *text = step_back(*text); }

WCHAR *utf16_next(WCHAR *text) { return step_forward(text); }

WCHAR *utf16_prev(WCHAR *text) { return step_back(text); }

WCHAR *utf16_offset(WCHAR **text, int count) { return *text = step(*text, count); }

WCHAR *utf16_get(WCHAR *text, int count) { return step(text, count); }

unsigned int utf16_char_count(const WCHAR *text) { return count_characters(text); }
