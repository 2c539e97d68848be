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

/* ZEL_LINKED_FROM_OBJECTS is defined for the library's own objects (whose
 * export names come from its module-definition file) and for code linked from
 * those objects directly rather than through zel.dll. */
#ifdef ZEL_LINKED_FROM_OBJECTS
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

/* ---- One-time initialisation and module identity --------------------------- */

/* Runs the library's one-time initialisation if it has not run: fills the
 * installation roots, reads every environment value once and records the
 * executable's identity.  The path queries and ZELLOGOpenFile run it too. */
ZELAPI void ZELInit(void);
/* The executable's file name without directory and extension ("Unknown" when
 * its path cannot be had); null until the initialisation has run.
 * Library-owned, ANSI code page. */
ZELAPI const char *ZELGetModuleName(void);
/* The executable's drive and directory with the trailing separator; null
 * until the initialisation has run.  Library-owned. */
ZELAPI const char *ZELGetModulePath(void);

/* ---- Registry configuration store -----------------------------------------
 * A handle names one key: a component key below SOFTWARE\Arventa\Orvelle
 * (ZELRegOpen0, ZELRegOpen: below HKEY_CURRENT_USER; ZELRegOpenConfig: below
 * HKEY_LOCAL_MACHINE) or a caller's key path.  It holds no open key, so it is
 * cheap and may be used from several threads; every operation opens the key
 * it needs and closes it again, always in the 64-bit registry view.
 * - Reads: a key that cannot be opened for reading and writing is read from
 *   the same path below HKEY_LOCAL_MACHINE, read-only.  A user key that exists
 *   hides the machine's values, also those it lacks.
 * - Writes create the missing keys: the suite's key path and the component
 *   for component handles, the caller's own key path for ZELRegOpenKeyEx and
 *   ZELRegOpenKeyEx2 handles.  Deletions create nothing: a missing key or
 *   value fails to be deleted (0).
 * - Names and paths (component, key path, key path plus subkey) hold at most
 *   259 characters; constructors refuse longer ones (and a null key path)
 *   with null, operations with 0.  A null or empty value name is the key's
 *   default value.
 * - Results: 1 success, 0 failure; 0 for a null handle, whatever the
 *   operation (ZELRegGetInt included). */
typedef struct RegistryHandle RegistryHandle;

/* The suite's key path below either root, and the keys and values of the
 * component "Common" that the library itself reads. */
#define ZEL_COMPANY_KEY_NAME "Arventa"
#define ZEL_PRODUCT_KEY_NAME "Orvelle"
#define ZEL_PRODUCT_KEY "SOFTWARE\\" ZEL_COMPANY_KEY_NAME "\\" ZEL_PRODUCT_KEY_NAME
#define ZEL_COMMON_COMPONENT "Common"
#define ZEL_ENVIRONMENT_SUBKEY "Environment"         /* of Common: the environment values */
#define ZEL_SECURITY_CHECKS_SUBKEY "SecurityChecks"  /* of Common: the signature switch */
#define ZEL_SIGNATURE_SWITCH_VALUE "VerifySignature" /* of SecurityChecks */

/* Results of the registry operations. */
#define ZEL_REG_OK 1
#define ZEL_REG_FAILED 0

/* A handle on the component key below HKEY_CURRENT_USER (option word 0);
 * null component: the product key itself.  Null on a name too long. */
ZELAPI RegistryHandle *ZELRegOpen0(const char *component);
/* As ZELRegOpen0, keeping the caller's option word. */
ZELAPI RegistryHandle *ZELRegOpen(const char *component, DWORD option);
/* As ZELRegOpen, below HKEY_LOCAL_MACHINE. */
ZELAPI RegistryHandle *ZELRegOpenConfig(const char *component, DWORD option);
/* A handle on key_path below HKEY_LOCAL_MACHINE; null for a null or long path. */
ZELAPI RegistryHandle *ZELRegOpenKeyEx(const char *key_path);
/* A handle on key_path below the caller's root key. */
ZELAPI RegistryHandle *ZELRegOpenKeyEx2(HKEY root, const char *key_path);
/* Releases a handle; null is ignored. */
ZELAPI void ZELRegClose(RegistryHandle *handle);

/* The 32-bit value: data of at most four bytes, of any type (shorter data is
 * zero-extended); fallback when the key or value cannot be read or its data
 * is longer than four bytes; 0 for a null handle. */
ZELAPI int ZELRegGetInt(RegistryHandle *handle, const char *subkey, const char *name, int fallback);
/* Stores value as REG_DWORD. */
ZELAPI int ZELRegSetInt(RegistryHandle *handle, const char *subkey, const char *name, int value);
/* Reads count integers from one key; a value that cannot be read leaves its
 * results[i] as the caller filled it.  1 when the key opened. */
ZELAPI int ZELRegGetIntVec(RegistryHandle *handle, const char *subkey, const char *const *names, int *results,
                           DWORD count);
/* Copies a REG_SZ value into destination (room: characters, terminator
 * included) and returns 1.  Otherwise 0 with fallback in destination: the
 * value is missing, of another type, or does not fit whole (it is never
 * cut).  Data stored without a terminator is terminated.  A null or too long
 * fallback or a null destination: 0, nothing written. */
ZELAPI int ZELRegGetString(RegistryHandle *handle, const char *subkey, const char *name, const char *fallback,
                           char *destination, DWORD room);
/* As ZELRegGetString for UTF-16 names and text (room in UTF-16 units). */
ZELAPI int ZELRegGetStringW(RegistryHandle *handle, const char *subkey, const wchar_t *name, const wchar_t *fallback,
                            wchar_t *destination, DWORD room);
/* Stores text as REG_SZ with its terminator. */
ZELAPI int ZELRegSetString(RegistryHandle *handle, const char *subkey, const char *name, const char *text);
/* Stores UTF-16 text as REG_SZ with its terminator. */
ZELAPI int ZELRegSetStringW(RegistryHandle *handle, const char *subkey, const wchar_t *name, const wchar_t *text);
/* Lists the subkeys: *list gets an array of *count names (an array even for
 * none).  Release each name, then the array, with ZELRegBufferEnumFree. */
ZELAPI int ZELRegEnumKeys(RegistryHandle *handle, const char *subkey, char ***list, DWORD *count);
/* Lists the value names (the default value as ""), up to the first name
 * longer than 260 characters; 0 with *list null and *count 0 when there are
 * none.  Released as for ZELRegEnumKeys. */
ZELAPI int ZELRegEnumValue(RegistryHandle *handle, const char *subkey, char ***list, DWORD *count);
/* Deletes subkey below the handle's key, or without a subkey the handle's
 * own key (the last element of its key path).  A key with subkeys of its own
 * is not deleted (0). */
ZELAPI int ZELRegDelete(RegistryHandle *handle, const char *subkey);
/* Deletes the value name of the key, or without a name does what
 * ZELRegDelete does. */
ZELAPI int ZELRegDeleteKey(RegistryHandle *handle, const char *subkey, const char *name);
/* Releases one block of a name list; null is ignored. */
ZELAPI void ZELRegBufferEnumFree(void *block);

/* ---- Installation environment and paths ------------------------------------
 * The values IVORNPATH, IVORNPATH32, IVORNCNF, VORNHMI, IVORNDATA, IVORNLOG,
 * SLPCERT, IVORNTEMP and KVSWEBPATH are REG_SZ values of
 * SOFTWARE\Arventa\Orvelle\Common\Environment (the user's key when it
 * exists, else the machine's), at most 259 characters.  A value once found is
 * kept for the life of the process; later registry changes are not seen. */

/* The environment value names, narrow; ZEL_WIDE(ZEL_ENV_IVORNPATH) is the
 * UTF-16 form.  ZEL_ENV_NAMES(X) calls X(ZEL_ENV_...) for each, in this order. */
#define ZEL_ENV_IVORNPATH "IVORNPATH"
#define ZEL_ENV_IVORNPATH32 "IVORNPATH32"
#define ZEL_ENV_IVORNCNF "IVORNCNF"
#define ZEL_ENV_VORNHMI "VORNHMI"
#define ZEL_ENV_IVORNDATA "IVORNDATA"
#define ZEL_ENV_IVORNLOG "IVORNLOG"
#define ZEL_ENV_SLPCERT "SLPCERT"
#define ZEL_ENV_IVORNTEMP "IVORNTEMP"
#define ZEL_ENV_KVSWEBPATH "KVSWEBPATH"
/* clang-format off */
#define ZEL_ENV_NAMES(X) \
    X(ZEL_ENV_IVORNPATH) \
    X(ZEL_ENV_IVORNPATH32) \
    X(ZEL_ENV_IVORNCNF) \
    X(ZEL_ENV_VORNHMI) \
    X(ZEL_ENV_IVORNDATA) \
    X(ZEL_ENV_IVORNLOG) \
    X(ZEL_ENV_SLPCERT) \
    X(ZEL_ENV_IVORNTEMP) \
    X(ZEL_ENV_KVSWEBPATH)
/* clang-format on */

/* A narrow string literal (or a macro naming one) as a UTF-16 literal. */
#define ZEL_WIDE_(text) L##text
#define ZEL_WIDE(text) ZEL_WIDE_(text)

/* The value of an environment name (compared without regard to ASCII case),
 * or null for another name or a value not found.  Narrow KVSWEBPATH is
 * IVORNPATH followed directly by WEB ("WEB" alone without IVORNPATH; null
 * when IVORNPATH is too long to take it).  IVORNPATH32 and IVORNPATH share
 * one slot: the first found fills it for both.  Library-owned, never freed. */
ZELAPI const char *ZELGetenv(const char *name);
/* The UTF-16 value of an environment name, as ZELGetenv; KVSWEBPATH is the
 * registry value of that name. */
ZELAPI const wchar_t *ZELGetenvW(const wchar_t *name);

/* A well-known directory of the installation, by number (only the low 16
 * bits count). */
typedef unsigned short ZELPathId;

/* The path identifiers, a row each: X(name, id, ex, root, subfolder, serving,
 * text) gives the constant ZEL_PATH_<name> the value id.
 *   ex        EX when ZELQueryPathEx accepts the identifier, else NOEX.
 *   root      the environment value the path starts from; ROOTPATH is
 *             IVORNPATH and ROOTPATH32 IVORNPATH32 (else IVORNPATH) as the
 *             initialisation first read them; NONE for no root.
 *   subfolder the fixed sub-folder path below the root, or 0.
 *   serving   BOTH: both queries alike.  NARROW: not the UTF-16 query.
 *             RESERVED: accepted by ZELQueryPathEx, served by no query.
 *             TEMP: an empty IVORNTEMP gives, while IVORNPATH has a value, a
 *             TEMP folder below IVORNDATA (UTF-16: below IVORNPATH).
 *             AFTER_PATH: the UTF-16 query serves it only while IVORNPATH has
 *             a value.
 *   text      what the directory is, in words.
 * Several identifiers name one directory; their names end in their number. */
/* clang-format off */
#define ZEL_PATH_LIST(X)                                                                                               \
    X(INSTALL_BIN_000E, 14, EX, IVORNPATH, "BIN", BOTH, "installation BIN")                                            \
    X(CONFIG_0010, 16, EX, IVORNCNF, 0, BOTH, "configuration")                                                         \
    X(INSTALL_DATA_0019, 25, EX, IVORNPATH, "DATA", BOTH, "installation DATA")                                         \
    X(CONFIG_0020, 32, NOEX, IVORNCNF, 0, BOTH, "configuration")                                                       \
    X(CONFIG_0021, 33, EX, IVORNCNF, 0, BOTH, "configuration")                                                         \
    X(CONFIG_0030, 48, EX, IVORNCNF, 0, BOTH, "configuration")                                                         \
    X(INSTALL_DATA_0043, 67, NOEX, IVORNPATH, "DATA", BOTH, "installation DATA")                                       \
    X(INSTALL_DATA_0044, 68, NOEX, IVORNPATH, "DATA", BOTH, "installation DATA")                                       \
    X(INSTALL_DATA_0050, 80, EX, IVORNPATH, "DATA", BOTH, "installation DATA")                                         \
    X(INSTALL_DATA_0070, 112, EX, IVORNPATH, "DATA", BOTH, "installation DATA")                                        \
    X(TEMP, 145, EX, IVORNTEMP, 0, TEMP, "temporary files")                                                            \
    X(INSTALL_BIN_00C0, 192, EX, IVORNPATH, "BIN", BOTH, "installation BIN")                                           \
    X(INSTALL_SETUP, 193, NOEX, IVORNPATH, "SETUP", BOTH, "installation SETUP")                                        \
    X(HMI, 194, NOEX, VORNHMI, 0, BOTH, "HMI")                                                                         \
    X(LOG_1001, 4097, NOEX, IVORNLOG, 0, BOTH, "logs")                                                                 \
    X(CONFIG_1002, 4098, NOEX, IVORNCNF, 0, BOTH, "configuration")                                                     \
    X(LOG_1003, 4099, NOEX, IVORNLOG, 0, BOTH, "logs")                                                                 \
    X(INSTALL_BIN_1004, 4100, NOEX, IVORNPATH, "BIN", BOTH, "installation BIN")                                        \
    X(INSTALL32_BIN, 4101, NOEX, ROOTPATH32, "BIN", AFTER_PATH, "32-bit installation BIN")                             \
    X(ROOT_BIN, 4102, NOEX, ROOTPATH, "BIN", AFTER_PATH, "installation root BIN")                                      \
    X(WEB, 4103, NOEX, KVSWEBPATH, 0, BOTH, "web")                                                                     \
    X(INSTALL_BIN_A000, 40960, EX, IVORNPATH, "BIN", BOTH, "installation BIN")                                         \
    X(DOCUMENTATION, 45056, EX, IVORNPATH, "DOCUMENTATION", BOTH, "documentation")                                     \
    X(MES, 53248, EX, IVORNPATH, "MES", BOTH, "MES")                                                                   \
    X(MES_BIN, 53249, EX, IVORNPATH, "MES\\BIN", BOTH, "MES BIN")                                                      \
    X(MES_DATA, 53250, EX, IVORNPATH, "MES\\DATA", BOTH, "MES DATA")                                                   \
    X(MES_CONF, 53251, EX, IVORNPATH, "MES\\CONF", BOTH, "MES configuration")                                          \
    X(CERTIFICATES, 53252, EX, SLPCERT, 0, BOTH, "certificates")                                                       \
    X(DATA, 53253, NOEX, IVORNDATA, 0, NARROW, "data")                                                                 \
    X(RESERVED_F001, 61441, EX, NONE, 0, RESERVED, "reserved")                                                         \
    X(RESERVED_F213, 61971, EX, NONE, 0, RESERVED, "reserved")                                                         \
    X(INSTALL, 62208, EX, IVORNPATH, 0, BOTH, "installation root")                                                     \
    X(RESERVED_F301, 62209, EX, NONE, 0, RESERVED, "reserved")                                                         \
    X(RESERVED_F302, 62210, EX, NONE, 0, RESERVED, "reserved")                                                         \
    X(RESERVED_F303, 62211, EX, NONE, 0, RESERVED, "reserved")                                                         \
    X(ELG, 62212, NOEX, IVORNCNF, "ELG", NARROW, "ELG")                                                                \
    X(ELG_ARCHIVE, 62213, NOEX, IVORNCNF, "ELG\\ARCHIVE", NARROW, "ELG archive")                                       \
    X(ELG_DAY_CATALOG, 62214, NOEX, IVORNCNF, "ELG\\DAY_CATALOG", NARROW, "ELG day catalog")                           \
    X(DB_SNAPSHOT, 62215, NOEX, IVORNCNF, "DBSNAPSHOT", NARROW, "database snapshots")                                  \
    X(DB_SNAPSHOT_ELG, 62224, EX, IVORNCNF, "DBSNAPSHOT\\ELG", NARROW, "snapshot ELG")                                 \
    X(DB_SNAPSHOT_ELG_ARCHIVE, 62225, EX, IVORNCNF, "DBSNAPSHOT\\ELG\\ARCHIVE", NARROW, "snapshot ELG archive")        \
    X(DB_SNAPSHOT_ELG_DAY_CATALOG, 62226, NOEX, IVORNCNF, "DBSNAPSHOT\\ELG\\DAY_CATALOG", NARROW,                      \
      "snapshot ELG day catalog")                                                                                      \
    X(RESERVED_F400, 62464, EX, NONE, 0, RESERVED, "reserved")                                                         \
    X(RESERVED_F401, 62465, EX, NONE, 0, RESERVED, "reserved")

/* clang-format on */

#define ZEL_PATH_ENUMERATOR_(name, id, ex, root, subfolder, serving, text) ZEL_PATH_##name = id,
enum { ZEL_PATH_LIST(ZEL_PATH_ENUMERATOR_) };

/* Writes root\sub-folder[\file][extension] of id into buffer (260
 * characters): the extension follows the file name directly, or with no file
 * name forms the pattern root\sub-folder\*extension; a file name with a dot
 * cancels the extension.  Returns the length of the buffer's string: 0 for a
 * null buffer, 0 with an empty buffer when the path would exceed 259
 * characters, and the untouched buffer's own length when id is unknown or
 * its root is not configured (clear the buffer first to tell). */
ZELAPI UINT64 ZELQueryPath(ZELPathId id, char *buffer, const char *file, const char *extension);
/* As ZELQueryPath for the identifiers of its accepted set only; any other id
 * empties the buffer and gives 0.  reserved is not read. */
ZELAPI UINT64 ZELQueryPathEx(ZELPathId id, char *buffer, UINT64 reserved, const char *file,
                             const char *extension);
/* As ZELQueryPath in UTF-16 (buffer: 260 units), from the UTF-16 values. */
ZELAPI UINT64 ZELQueryPathW(ZELPathId id, wchar_t *buffer, const wchar_t *file, const wchar_t *extension);

/* ---- Log files ---------------------------------------------------------------
 * Size-limited UTF-16LE logs that any number of processes and threads share:
 * every record takes the log's named mutex (waiting at most one second),
 * opens the file, appends one whole line, closes it and gives the mutex back.
 * A file begins with FF FE; a line feed is stored as CR LF.  When a look at
 * the file finds it at its limit, it becomes the secondary file (the name with
 * _01 before the extension, replacing the older one) and a new file begins.
 * Results: 0 done; 1 empty name, or the file cannot be opened or written;
 * 5 the log's mutex is not available; 10 null handle. */
typedef struct LogHandle LogHandle;

#define ZEL_LOG_DONE 0
#define ZEL_LOG_FAILED 1
#define ZEL_LOG_MUTEX_UNAVAILABLE 5
#define ZEL_LOG_NULL_HANDLE 10

/* directory_mode of ZELLOGOpenFile. */
#define ZEL_LOG_IN_OWN_DIRECTORY 0
#define ZEL_LOG_IN_LOG_DIRECTORY 1

/* Opens the log `name` (ANSI) and stores its handle in *handle (only on 0).
 * directory_mode 0: the files lie in name's own directory; otherwise in the
 * IVORNLOG directory, with name's base name and extension.  Outside session 0
 * the names carry the session number (app_2.log, app_2_01.log).  Creates the
 * file, or rotates it when it holds max_size bytes already.  10 for a null
 * handle pointer. */
ZELAPI int ZELLOGOpenFile(LogHandle **handle, const char *name, DWORD max_size, int directory_mode);
/* Releases a handle; the files stay.  10 for null, else 0. */
ZELAPI int ZELLOGCloseFile(LogHandle *handle);
/* Writes "[MM/DD/YY HH:MM:SS ][[module] Pid: N - Thid: N ]message": the date
 * when date is 1, the identity when identity is 1 (other values count as 0). */
ZELAPI int ZELLOGWrite(LogHandle *handle, const char *message, int date, int identity);
/* As ZELLOGWrite with "severity " after the date. */
ZELAPI int ZELLOGWriteSev(LogHandle *handle, const char *severity, const char *message, int date, int identity);
/* As ZELLOGWrite without the identity (also exported as ZELLOGWriteStrEx). */
ZELAPI int ZELLOGWriteStr(LogHandle *handle, const char *message, int date);
/* Second name of ZELLOGWriteStr. */
ZELAPI int ZELLOGWriteStrEx(LogHandle *handle, const char *message, int date);
/* As ZELLOGWriteSev without the identity. */
ZELAPI int ZELLOGWriteStrSev(LogHandle *handle, const char *severity, const char *message, int date);
/* A UTF-16 message, with the date when date is 1; no severity, no identity. */
ZELAPI int ZELLOGWriteStrW(LogHandle *handle, const wchar_t *message, int date);
/* As ZELLOGWrite with the message formatted from format and args (narrow
 * printf rules), cut to 511 characters. */
ZELAPI int ZELLOGWriteEx(LogHandle *handle, const char *format, int date, int identity, va_list args);
/* As ZELLOGWriteEx with "severity " after the date. */
ZELAPI int ZELLOGWriteExSev(LogHandle *handle, const char *severity, const char *format, int date, int identity,
                            va_list args);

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

/* ---- Trusted library loading ---------------------------------------------
 * A signature check only audits: it never stops a load.  Every file that does
 * not pass leaves one dated line saying why in VERIFYSIGN.LOG of the IVORNLOG
 * directory (VERIFYSIGN_<session>.LOG outside session 0); nothing is logged
 * when IVORNLOG has no value. */

/* ZELVerifySignature's results. */
#define ZEL_SIGNATURE_TRUSTED 1
#define ZEL_SIGNATURE_NOT_TRUSTED 0
/* verify of ZELLoadLibraryEx, and the value of the machine's switch
 * Common\SecurityChecks\VerifySignature that turns the check on. */
#define ZEL_SIGNATURE_CHECK 1
#define ZEL_NO_SIGNATURE_CHECK 0

/* 1 when the file's Authenticode signature is valid and trusted (revocation
 * is not consulted, no window is shown), else 0 after logging the reason; 0
 * without a log line for a null name.  reserved is not read. */
ZELAPI int ZELVerifySignature(const wchar_t *file, int reserved);
/* Loads a library given by its full path (a relative name fails with 87: its
 * dependencies are searched for in its own directory and the system
 * directory only), with critical-error dialogs suppressed; the thread's
 * error mode is as it was afterwards.  name is UTF-8; a name that is not
 * valid UTF-8 is read in the ANSI code page.  When verify is 1 and the
 * machine's switch Common\SecurityChecks\VerifySignature is 1 (the user's
 * key hiding the machine's when it exists), that same file is checked with
 * ZELVerifySignature first (".dll" appended, as the loader appends it, when
 * the name's last component has no dot), held until it is loaded by its own
 * final path; a module loaded that was not mapped from that very file (one
 * loaded earlier under the path, even from a copy of equal content) is
 * returned with a line in VERIFYSIGN.LOG saying so.  Returns the module,
 * which the caller frees with FreeLibrary, or null; *error (when given)
 * becomes 0, or the platform's code of a failed load (8 when memory runs
 * out).  A null name gives null, error 0. */
ZELAPI HMODULE ZELLoadLibraryEx(const char *name, int verify, DWORD *error);
/* ZELLoadLibraryEx without the check: the registry is not read. */
ZELAPI HMODULE ZELLoadLibrary(const char *name, DWORD *error);

/* ---- Access control -------------------------------------------------------
 * Both functions write the suite's list, in this order: Backup Operators
 * GENERIC_READ, Administrators GENERIC_ALL and, when the machine has the local
 * group "KV Service Accounts", that group GENERIC_ALL.  They return 0; -1 with
 * the failing step's platform error code in *error; or -2, changing nothing,
 * for a null or empty name (*error then set to 0) or a null error.  On success
 * *error is left as it was, or says why the group got no entry: 1332 when the
 * group does not exist, 1376 when the account of that name is no local group
 * of this computer (a user, or a group of a domain).  A group lookup that
 * fails otherwise (memory, the domain's trust, an invalid SID) gives -1 with
 * its code, and nothing is written. */

#define ZEL_PERMISSION_OK 0
#define ZEL_PERMISSION_FAILED (-1)
#define ZEL_PERMISSION_BAD_ARGUMENT (-2)
/* kind of ZELSetPermission. */
#define ZEL_OBJECT_FILE 1
#define ZEL_OBJECT_REGISTRY_KEY 2

/* Makes the list (not inheritable) the file's or folder's own and the
 * Administrators its owner, both in one write: a refusal of either leaves the
 * file as it was.  Both functions change a file or folder only as itself: a
 * symbolic link or junction named, or one on the way to it, gives -1 with
 * 4395, and a device -1 (222 for NUL, in any folder; a device that does not
 * open as a file, such as CON, the open's code). */
ZELAPI SHORT ZELSetFilePermission(const wchar_t *path, DWORD *error);
/* Writes the list as a protected DACL, every entry inherited by containers and
 * objects, on a file-system object (kind 1) or a registry key (kind 2, named as
 * "MACHINE\SOFTWARE\..." or "CURRENT_USER\..."); any other kind gives -1 with
 * 87 and writes nothing.  A nonzero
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
