/* zel.h - the flat C interface of zel.dll, the suite's shared utility library.
 *
 * Usable from C and C++.  Narrow strings are in the system's ANSI code page
 * unless a function says otherwise; wide strings are UTF-16.  Every block the
 * library hands out is released by the library's own release function, never
 * by the caller's allocator. */
#ifndef ZEL_H
#define ZEL_H

#include <windows.h>

/* ZEL_BUILDING is defined by the library's own sources (whose export names
 * come from its module-definition file) and by code linking them directly. */
#ifdef ZEL_BUILDING
#define ZELAPI
#else
#define ZELAPI __declspec(dllimport)
#endif

/* ---- Provider objects ---------------------------------------------------
 * An object is its vtable pointer; Release, the first slot, destroys it.
 * Never release one with ZELFreeMemory. */
#if defined(__cplusplus) && !defined(CINTERFACE)

struct IZELProvider {
    virtual void Release() = 0;
};

/* The event-log provider.  This library's provider records nothing: its
 * operations other than Release do nothing. */
struct IEventLog : IZELProvider {
    virtual void Open(const char *source) = 0;
    virtual void Write(WORD type, DWORD event_id, const char *text) = 0;
    virtual void Close() = 0;
};

#else

typedef struct IZELProvider IZELProvider;
typedef struct IZELProviderVtbl {
    void (*Release)(IZELProvider *self);
} IZELProviderVtbl;
struct IZELProvider {
    const IZELProviderVtbl *lpVtbl;
};

typedef struct IEventLog IEventLog;
typedef struct IEventLogVtbl {
    void (*Release)(IEventLog *self);
    void (*Open)(IEventLog *self, const char *source);
    void (*Write)(IEventLog *self, WORD type, DWORD event_id, const char *text);
    void (*Close)(IEventLog *self);
} IEventLogVtbl;
struct IEventLog {
    const IEventLogVtbl *lpVtbl;
};

#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Library frame ------------------------------------------------------ */

/* Process-wide attributes whose descriptor has a present, null DACL: objects
 * created with them grant everyone full access (callers rely on this for
 * objects shared across sessions); handles are inheritable.  Library-owned;
 * never freed.  Null only outside the library's load. */
ZELAPI SECURITY_ATTRIBUTES *ZELGetNullSecurityAttributes(void);
/* Stores the caller's application identifier (also exported as ZELIamEx). */
ZELAPI void ZELIam(int id);
/* Second name of ZELIam. */
ZELAPI void ZELIamEx(int id);
/* Clears the application identifier back to -1. */
ZELAPI void ZELIamNotEx(void);
/* The stored application identifier, -1 when none was declared. */
ZELAPI int ZELGetApplID(void);
/* The interface version of the library: 13. */
ZELAPI int ZELGetVersion(void);
/* The installation type: always 0 (also exported as ZELIsInstType). */
ZELAPI int ZELGetInstType(void);
/* Second name of ZELGetInstType. */
ZELAPI int ZELIsInstType(void);
/* Announces the end of the process; the flag never goes back to 0. */
ZELAPI void ZELProcessIsExiting(void);
/* 1 once ZELProcessIsExiting has been called, else 0. */
ZELAPI int ZELIsProcessExiting(void);
/* Releases a block the library handed out; null is ignored. */
ZELAPI void ZELFreeMemory(void *block);
/* Copies the 32-bit value at address into *result; returns 4.  Unchecked. */
ZELAPI int ZELReadInt(const void *address, int *result);
/* Stores value at address; returns 4.  Unchecked. */
ZELAPI int ZELWriteInt(void *address, int value);
/* Copies count bytes from address into buffer, byte by byte from the lowest
 * address up (an overlap onto higher addresses repeats the leading bytes);
 * returns count.  Unchecked. */
ZELAPI DWORD ZELReadMem(const void *address, void *buffer, DWORD count);
/* Copies count bytes from buffer to address as ZELReadMem does; returns count. */
ZELAPI DWORD ZELWriteMem(void *address, const void *buffer, DWORD count);

/* ---- Version strings ----------------------------------------------------- */

/* Splits "PNN.NN.NN.NN" (only the first 12 characters are read) into the
 * upper-cased prefix (prefix: 10 bytes) and four numbers taken by atoi rules
 * from their two columns.  Every output may be null.  Returns 0, or 16 with
 * nothing written when version is null or shorter than 12 characters. */
ZELAPI int ZELSplitVersion(const char *version, char *prefix, int *first, int *second, int *third,
                           int *fourth);

/* ---- Provider factory ---------------------------------------------------- */

/* A new event-log provider (an IEventLog) for kind 1; null for any other kind
 * or when memory runs out.  The caller ends it with its Release. */
ZELAPI IZELProvider *ZELGetProvider(unsigned char kind);

/* ---- Text ----------------------------------------------------------------
 * Navigation by character over zero-terminated UTF-8 (char) and UTF-16
 * (WCHAR, 16-bit units) strings.  It works on the caller's memory alone:
 * no allocation, no state, no validation.  Pointers must not be null and the
 * caller keeps every step inside its string (a step forward from the
 * terminator, or back from the first character, leaves it).  A UTF-8
 * character is a lead byte (anything but 0x80..0xBF) and the continuation
 * bytes after it; a UTF-16 character is a unit that is no trail surrogate and
 * the trail surrogates after it.  Malformed text never stops a function.
 * Each moving function has a second name with the suffix _const, the same
 * function declared for constant text. */

/* 1 when byte is a lead byte (not 0x80..0xBF; the terminator is one), else 0. */
ZELAPI int utf8_is_lead_byte(unsigned char byte);
/* The length the byte at text announces, from that byte alone: 0x00..0x7F 1,
 * 0x80..0xBF 0, 0xC0..0xDF 2, 0xE0..0xEF 3, 0xF0..0xF7 4, 0xF8..0xFB 5,
 * 0xFC..0xFD 6, 0xFE..0xFF -1. */
ZELAPI int utf8_char_size(const char *text);
/* 1 when the bytes at b match the character at a, else 0; the length is
 * utf8_char_size(a).  A continuation byte at a gives 1 without reading b;
 * 0xFE and 0xFF compare as one byte; a character cut short by a terminator
 * matches when b ends at the same place.  Reads nothing past either string's
 * terminator. */
ZELAPI int utf8_char_equal(const char *a, const char *b);
/* Moves *text one character forward (also exported as utf8_inc_const). */
ZELAPI void utf8_inc(char **text);
/* Second name of utf8_inc, for constant text. */
ZELAPI void utf8_inc_const(const char **text);
/* Moves *text one character back (also exported as utf8_dec_const). */
ZELAPI void utf8_dec(char **text);
/* Second name of utf8_dec, for constant text. */
ZELAPI void utf8_dec_const(const char **text);
/* The position one character after text (also exported as utf8_next_const). */
ZELAPI char *utf8_next(char *text);
/* Second name of utf8_next, for constant text. */
ZELAPI const char *utf8_next_const(const char *text);
/* The position one character before text (also exported as utf8_prev_const). */
ZELAPI char *utf8_prev(char *text);
/* Second name of utf8_prev, for constant text. */
ZELAPI const char *utf8_prev_const(const char *text);
/* Moves *text by count characters (back when negative; 0 reads nothing) and
 * returns the new position (also exported as utf8_offset_const). */
ZELAPI char *utf8_offset(char **text, int count);
/* Second name of utf8_offset, for constant text. */
ZELAPI const char *utf8_offset_const(const char **text, int count);
/* The position count characters from text (back when negative; 0 reads
 * nothing) (also exported as utf8_get_const). */
ZELAPI char *utf8_get(char *text, int count);
/* Second name of utf8_get, for constant text. */
ZELAPI const char *utf8_get_const(const char *text, int count);
/* The number of characters before the terminator: 0 for an empty string,
 * else 1 for the first byte, whatever it is, plus every later lead byte. */
ZELAPI unsigned int utf8_char_count(const char *text);

/* 1 for a lead (high) surrogate 0xD800..0xDBFF, else 0. */
ZELAPI int utf16_is_lead_surrogate(WCHAR unit);
/* 1 for a trail (low) surrogate 0xDC00..0xDFFF, else 0. */
ZELAPI int utf16_is_trail_surrogate(WCHAR unit);
/* 2 when the unit at text is a lead surrogate, else 1. */
ZELAPI int utf16_char_size(const WCHAR *text);
/* 1 when the first utf16_char_size(a) units at a and b are equal, else 0. */
ZELAPI int utf16_char_equal(const WCHAR *a, const WCHAR *b);
/* Moves *text one character forward (also exported as utf16_inc_const). */
ZELAPI void utf16_inc(WCHAR **text);
/* Second name of utf16_inc, for constant text. */
ZELAPI void utf16_inc_const(const WCHAR **text);
/* Moves *text one character back (also exported as utf16_dec_const). */
ZELAPI void utf16_dec(WCHAR **text);
/* Second name of utf16_dec, for constant text. */
ZELAPI void utf16_dec_const(const WCHAR **text);
/* The position one character after text (also exported as utf16_next_const). */
ZELAPI WCHAR *utf16_next(WCHAR *text);
/* Second name of utf16_next, for constant text. */
ZELAPI const WCHAR *utf16_next_const(const WCHAR *text);
/* The position one character before text (also exported as utf16_prev_const). */
ZELAPI WCHAR *utf16_prev(WCHAR *text);
/* Second name of utf16_prev, for constant text. */
ZELAPI const WCHAR *utf16_prev_const(const WCHAR *text);
/* Moves *text by count characters (back when negative; 0 reads nothing) and
 * returns the new position (also exported as utf16_offset_const). */
ZELAPI WCHAR *utf16_offset(WCHAR **text, int count);
/* Second name of utf16_offset, for constant text. */
ZELAPI const WCHAR *utf16_offset_const(const WCHAR **text, int count);
/* The position count characters from text (back when negative; 0 reads
 * nothing) (also exported as utf16_get_const). */
ZELAPI WCHAR *utf16_get(WCHAR *text, int count);
/* Second name of utf16_get, for constant text. */
ZELAPI const WCHAR *utf16_get_const(const WCHAR *text, int count);
/* The number of characters before the terminator: 0 for an empty string,
 * else 1 for the first unit, whatever it is, plus every later unit that is
 * no trail surrogate. */
ZELAPI unsigned int utf16_char_count(const WCHAR *text);

/* Conversions between narrow text and UTF-16.  Each result is a new string
 * from the library's heap, released with utf_free or utf_zero_free; null when
 * there is no result (a null input, a code page the system cannot convert,
 * exhausted memory).  Code pages: 0 ANSI, 1 OEM, 65001 UTF-8, or any other
 * the system knows.  Narrow text that is invalid in its code page is widened
 * byte by byte instead (0x01..0xFF become U+0001..U+00FF).  UTF-8 results lose
 * every byte-order mark (U+FEFF) wherever it stands, except those of
 * secure_utf16_to_utf8. */

/* text in code_page as a new UTF-16 string. */
ZELAPI WCHAR *char_to_utf16(const char *text, UINT code_page);
/* char_to_utf16 from the ANSI code page. */
ZELAPI WCHAR *ansi_to_utf16(const char *text);
/* char_to_utf16 from the OEM code page. */
ZELAPI WCHAR *oem_to_utf16(const char *text);
/* char_to_utf16 from UTF-8. */
ZELAPI WCHAR *utf8_to_utf16(const char *text);
/* text as a new string in code_page; byte-order marks are removed for 65001
 * only.  Characters the code page lacks become the system's default one. */
ZELAPI char *utf16_to_char(const WCHAR *text, UINT code_page);
/* utf16_to_char to UTF-8, without byte-order marks. */
ZELAPI char *utf16_to_utf8(const WCHAR *text);
/* ANSI text as new UTF-8, without byte-order marks. */
ZELAPI char *ansi_to_utf8(const char *text);
/* OEM text as new UTF-8, without byte-order marks. */
ZELAPI char *oem_to_utf8(const char *text);
/* text as new UTF-8 in a block zero-filled before the conversion, byte-order
 * marks kept; for secrets, released with utf_zero_free. */
ZELAPI char *secure_utf16_to_utf8(const WCHAR *text);
/* Releases a conversion result; null is ignored. */
ZELAPI void utf_free(void *text);
/* Overwrites a narrow result with zeros up to its terminator, then releases
 * it; null is ignored. */
ZELAPI void utf_zero_free(char *text);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_H */
