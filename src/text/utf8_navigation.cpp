// The UTF-8 navigation exports.  Their _const names are aliases in zel.def.
#include "text/navigation.h"
#include "zel.h"

using namespace zel::text;

int utf8_is_lead_byte(unsigned char byte) { return !continues(static_cast<char>(byte)); }

int utf8_char_size(const char *text) { return size_of(*text); }

int utf8_char_equal(const char *a, const char *b) { return characters_equal(a, b); }

void utf8_inc(char **text) { *text = step_forward(*text); }

void utf8_dec(char **text) { *text = step_back(*text); }

char *utf8_next(char *text) { return step_forward(text); }

char *utf8_prev(char *text) { return step_back(text); }

char *utf8_offset(char **text, int count) { return *text = step(*text, count); }

char *utf8_get(char *text, int count) { return step(text, count); }

unsigned int utf8_char_count(const char *text) { return count_utf8(text); }
