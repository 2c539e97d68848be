/* zel.h - the flat C interface of zel.dll, the suite's shared utility library.
 *
 * Usable from C and C++.  Narrow strings are in the system's ANSI code page
 * unless a function says otherwise; wide strings are UTF-16.  Every block the
 * library hands out is released by the library's own release function, never
 * by the caller's allocator. */
#ifndef ZEL_H
#define ZEL_H

#include <stdarg.h>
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

/* ---- Debug output ---------------------------------------------------------
 * Each call formats one line (Microsoft CRT rules: in narrow formats %s is
 * narrow and %S UTF-16, in UTF-16 formats the reverse), cuts the text to 4092
 * characters, removes trailing white space, ends it with one CR LF and sends
 * it to the debugger.  A null format sends nothing; a format that fails sends
 * the bare CR LF. */

/* Sends a formatted narrow line with OutputDebugStringA. */
ZELAPI void ZELDebugMsg(const char *format, ...);
/* Sends a formatted UTF-16 line (4092 units at most) with OutputDebugStringW. */
ZELAPI void ZELDebugMsgW(const wchar_t *format, ...);
/* ZELDebugMsg with an argument list the caller has started. */
ZELAPI void ZELDebugMsgEx(const char *format, va_list args);
/* ZELDebugMsgEx(format, the arguments after fourth); first, third and fourth
 * are ignored.  Returns 0. */
ZELAPI int ZELOutputDebMsgStr(INT64 first, const char *format, INT64 third, int fourth, ...);

/* ---- Provider factory ---------------------------------------------------- */

/* A new event-log provider (an IEventLog) for kind 1; null for any other kind
 * or when memory runs out.  The caller ends it with its Release. */
ZELAPI IZELProvider *ZELGetProvider(unsigned char kind);

/* ---- Access control -------------------------------------------------------
 * Both functions write the suite's list, in this order: Backup Operators
 * GENERIC_READ, Administrators GENERIC_ALL and, when the machine has the local
 * group "KV Service Accounts", that group GENERIC_ALL.  They return 0; -1 with
 * the failing step's platform error code in *error; or -2, changing nothing,
 * for a null or empty name (*error then set to 0) or a null error.  On success
 * *error is left as it was, or holds the code of the failed group lookup:
 * 1332 when the group does not exist, 1376 when the account of that name is no
 * local group (it gets no entry). */

/* Makes the list (not inheritable) the file's or folder's own and the
 * Administrators its owner. */
ZELAPI SHORT ZELSetFilePermission(const wchar_t *path, DWORD *error);
/* Writes the list as a protected DACL, every entry inherited by containers and
 * objects, on a file-system object (kind 1) or a registry key (kind 2, named as
 * "MACHINE\SOFTWARE\..." or "CURRENT_USER\..."); other kinds reach the
 * platform as SE_UNKNOWN_OBJECT_TYPE, and its refusal gives -1.  A nonzero
 * authenticated_users appends one entry: GENERIC_READ for Authenticated Users,
 * inherited the same way.  The owner is not changed. */
ZELAPI SHORT ZELSetPermission(const wchar_t *name, int kind, int authenticated_users, DWORD *error);

/* ---- Host and session -----------------------------------------------------
 * Texts returned here are copies for the caller, released with ZELFreeMemory. */

/* Copies the computer name into buffer, whose capacity in bytes *size gives;
 * *size becomes the name's length.  Returns 1, or 0 when buffer or size is
 * null (nothing written), when the name and its terminator do not fit (buffer
 * untouched), or when the platform fails (*size: the size it asked for, or 0). */
ZELAPI int ZELGetComputerName(char *buffer, DWORD *size);
/* The terminal-services session of the calling process; 0 when unknown. */
ZELAPI DWORD ZELGetSessionID(void);
/* The session's window-station name; null in session 0, with no session
 * number, or when the query fails. */
ZELAPI char *ZELGetSessionName(void);
/* The remote client computer's name; this computer's name in session 0, with
 * no session number, or at the console (empty client name); null when a query
 * fails. */
ZELAPI char *ZELTSGetClientName(void);
/* Nonzero when the system reports the terminal-services suite, else 0. */
ZELAPI int ZELIsTSInstalled(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_H */
