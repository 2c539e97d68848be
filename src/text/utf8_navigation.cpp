// The UTF-8 navigation exports.  Their _const names are aliases in zel.def.
#include "text/kernels.h"
#include "text/navigation.h"
#include "zel.h"

int utf8_is_lead_byte(unsigned char byte) { return !zel::text::continues(static_cast<char>(byte)); }

int utf8_char_size(const char *text) { return zel::text::size_of(*text); }

int utf8_char_equal(const char *a, const char *b) { return zel::text::characters_equal(a, b); }

void utf8_inc(char **text) { *text = zel::text::step_forward(*text); }

void utf8_dec(char **text) { *text = zel::text::step_back(*text); }

char *utf8_next(char *text) { return zel::text::step_forward(text); }

char *utf8_prev(char *text) { return zel::text::step_back(text); }

char *utf8_offset(char **text, int count) { return *text = zel::text::step(*text, count); }

char *utf8_get(char *text, int count) { return zel::text::step(text, count); }

unsigned int utf8_char_count(const char *text) { return zel::text::kernels().count_utf8(text); }
