/* The public header compiled as C, calling zel.dll through its import
 * library as a C caller would. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "zel.h"

/* Exercises the library's plain C surface: the pointer-walking text functions, the conversions,
   the provider's function table, the debug output, the refusals and the constants. A single main
   runs the checks in order, and check records a failure without stopping, so one run reports all
   broken expectations. Some checks build on earlier ones: the UTF-8 cursor carries its position
   from line to line, and the narrow text is made from the wide text just converted. */
static int failures;

/* The lists expand in C as a caller would use them. */
#define PATH_ROW(name, id, ex, root, subfolder, serving, text) {ZEL_PATH_##name, text},
/* The macro arguments that a row does not need are dropped, so a row keeps just the identifier and
   its text. The unsized array takes its length from the list, which lets main count the rows. */
static const struct {
    ZELPathId id;
    const char *text;
} path_rows[] = {ZEL_PATH_LIST(PATH_ROW)};
#define ENV_NAME(name) name,
static const char *const env_names[] = {ZEL_ENV_NAMES(ENV_NAME)};
#define ENV_NAME_W(name) ZEL_WIDE(name),
static const wchar_t *const env_names_w[] = {ZEL_ENV_NAMES(ENV_NAME_W)};

/* Takes an already evaluated condition, so the arguments of a failed check have run in full and
   later checks still see their effects. */
static void check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    IZELProvider *provider;
    IEventLog *log;
    char prefix[10];
    int numbers[4];
    DWORD error = 7;
    char name[16];
    DWORD size = sizeof name;
    /* Three characters in four bytes: h at offset 0, the two-byte é at 1 and the exclamation mark
       at 3. The offsets expected below come from this layout. */
    const char *utf8 = "h\xC3\xA9!";
    const char *cursor = utf8;
    /* The literal is split because B is a hex digit and would otherwise be read as part of the
       escape before it. The units are A, a surrogate pair, B and the terminator at index 4. */
    const WCHAR *utf16 = L"A\xD83D\xDE00" L"B";
    WCHAR *wide;
    char *narrow;

    check(ZELGetVersion() == 13, "ZELGetVersion() == 13");
    check(ZELIsInstType() == 0, "ZELIsInstType() == 0");
    ZELIamEx(21);
    check(ZELGetApplID() == 21, "ZELIamEx stores the identifier");
    check(ZELGetNullSecurityAttributes() != NULL, "the null security attributes exist");
    /* The prefix is expected in upper case although the input has a small r. */
    check(ZELSplitVersion("r10.20.30.40", prefix, &numbers[0], &numbers[1], &numbers[2], &numbers[3]) == 0 &&
              prefix[0] == 'R' && numbers[3] == 40,
          "ZELSplitVersion");

    /* The _const names take and return pointers to constant text. */
    check(utf8_next_const(utf8) == utf8 + 1, "utf8_next_const");
    /* Moves the cursor itself from offset 0 to 1, the start of é; the next check counts on that
       position. */
    utf8_inc_const(&cursor);
    /* One character on from offset 1 skips both bytes of é and gives 3, as the return value and in
       the cursor alike. */
    check(utf8_offset_const(&cursor, 1) == utf8 + 3 && cursor == utf8 + 3, "utf8_offset_const");
    check(utf8_prev_const(cursor) == utf8 + 1, "utf8_prev_const");
    check(utf8_char_count(utf8) == 3, "utf8_char_count");
    /* Two characters back from the terminator: B at index 3, then the surrogate pair as one
       character starting at index 1. */
    check(utf16_get_const(utf16 + 4, -2) == utf16 + 1, "utf16_get_const");
    check(utf16_char_count(utf16) == 3, "utf16_char_count");

    wide = utf8_to_utf16(utf8);
    /* The second conversion runs only if the first gave text, so a failure is reported by the
       checks and not by a crash. */
    narrow = wide != NULL ? utf16_to_utf8(wide) : NULL;
    check(wide != NULL && wide[1] == 0xE9 && wide[3] == 0, "utf8_to_utf16");
    check(narrow != NULL && utf8_char_equal(narrow + 1, utf8 + 1), "utf16_to_utf8");
    utf_free(wide);
    utf_zero_free(narrow);

    provider = ZELGetProvider(1);
    check(provider != NULL, "ZELGetProvider(1)");
    if (provider != NULL) {
        /* Both pointers name the same object. In C a method is called through the function table
           with the object as its first argument, and the one Release below ends the use of both. */
        log = (IEventLog *)provider;
        log->lpVtbl->Open(log, "source");
        log->lpVtbl->Write(log, 1, 2, "text");
        log->lpVtbl->Close(log);
        provider->lpVtbl->Release(provider);
    }
    check(ZELGetProvider(0) == NULL, "ZELGetProvider(0) is null");

    ZELDebugMsg("C caller %d", 1);
    ZELDebugMsgW(L"C caller %s", L"wide");
    check(ZELOutputDebMsgStr(0, "%s", 0, 0, "C caller") == 0, "ZELOutputDebMsgStr returns 0");
    /* A nonzero start value makes the zero expected next a proof that the call stored it. */
    error = 7;
    check(ZELLoadLibraryEx(NULL, 0, &error) == NULL && error == 0, "ZELLoadLibraryEx refuses a null name");
    check(ZELVerifySignature(NULL, 1) == 0, "ZELVerifySignature refuses a null name");
    check(ZELSetFilePermission(L"", &error) == -2 && error == 0, "ZELSetFilePermission refuses an empty path");
    check(ZELSetPermission(NULL, 1, 0, &error) == -2, "ZELSetPermission refuses a null name");

    check(ZELGetComputerName(name, &size) == 1 && size > 0, "ZELGetComputerName");
    /* The returned names are blocks for the caller to give back. Their text depends on the
       session, so it is not compared. */
    ZELFreeMemory(ZELGetSessionName());
    ZELFreeMemory(ZELTSGetClientName());
    check(ZELGetSessionID() != 0xFFFFFFFF, "ZELGetSessionID");

    /* The endings of the names are hexadecimal: 000E is 14 and F401 is 62465. */
    check(ZEL_PATH_INSTALL_BIN_000E == 14 && ZEL_PATH_TEMP == 145 && ZEL_PATH_RESERVED_F401 == 62465,
          "path identifiers have their numbers");
    /* Checking row 10 as well as the count of 44 also fixes the order of the list, not just its
       length. */
    check(sizeof path_rows / sizeof path_rows[0] == 44 && path_rows[10].id == ZEL_PATH_TEMP &&
              strcmp(path_rows[10].text, "temporary files") == 0,
          "ZEL_PATH_LIST gives a row per identifier");
    check(sizeof env_names / sizeof env_names[0] == 9 && strcmp(env_names[8], "KVSWEBPATH") == 0 &&
              wcscmp(env_names_w[1], L"IVORNPATH32") == 0,
          "ZEL_ENV_NAMES gives the nine names in both widths");
    check(strcmp(ZEL_PRODUCT_KEY, "SOFTWARE\\Arventa\\Orvelle") == 0, "ZEL_PRODUCT_KEY");
    {
        /* The buffer starts with text so that an empty string afterwards shows that the refusal
           cleared it, even with a size of 0 passed. */
        char buffer[260] = "x";
        check(ZELQueryPathEx(ZEL_PATH_CONFIG_0020, buffer, 0, NULL, NULL) == 0 && buffer[0] == 0,
              "ZELQueryPathEx refuses ZEL_PATH_CONFIG_0020");
    }
    check(ZELLOGCloseFile(NULL) == ZEL_LOG_NULL_HANDLE && ZEL_LOG_DONE == 0 && ZEL_LOG_FAILED == 1 &&
              ZEL_LOG_MUTEX_UNAVAILABLE == 5 && ZEL_LOG_IN_LOG_DIRECTORY == 1 && ZEL_LOG_IN_OWN_DIRECTORY == 0,
          "log results");
    check(ZELSetPermission(NULL, ZEL_OBJECT_FILE, 0, &error) == ZEL_PERMISSION_BAD_ARGUMENT &&
              ZEL_PERMISSION_FAILED == -1 && ZEL_PERMISSION_OK == 0 && ZEL_OBJECT_REGISTRY_KEY == 2,
          "permission results");
    check(ZELRegGetInt(NULL, NULL, "x", 5) == ZEL_REG_FAILED && ZEL_REG_OK == 1, "registry results");
    check(ZELVerifySignature(NULL, ZEL_SIGNATURE_CHECK) == ZEL_SIGNATURE_NOT_TRUSTED && ZEL_SIGNATURE_TRUSTED == 1 &&
              ZEL_NO_SIGNATURE_CHECK == 0,
          "signature options");
    /* Wine denies the terminal-services suite; Windows may report it. */
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != NULL)
        check(ZELIsTSInstalled() == 0, "ZELIsTSInstalled under Wine");
    /* The exit status tells only pass or fail; the number of failures is not passed on. */
    return failures == 0 ? 0 : 1;
}
