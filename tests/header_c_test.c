/* The public header compiled as C, calling zel.dll through its import
 * library as a C caller would. */
#include <stdio.h>

#include "zel.h"

static int failures;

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
    const char *utf8 = "h\xC3\xA9!";
    const char *cursor = utf8;
    const WCHAR *utf16 = L"A\xD83D\xDE00" L"B";
    WCHAR *wide;
    char *narrow;

    check(ZELGetVersion() == 13, "ZELGetVersion() == 13");
    check(ZELIsInstType() == 0, "ZELIsInstType() == 0");
    ZELIamEx(21);
    check(ZELGetApplID() == 21, "ZELIamEx stores the identifier");
    check(ZELGetNullSecurityAttributes() != NULL, "the null security attributes exist");
    check(ZELSplitVersion("r10.20.30.40", prefix, &numbers[0], &numbers[1], &numbers[2], &numbers[3]) == 0 &&
              prefix[0] == 'R' && numbers[3] == 40,
          "ZELSplitVersion");

    /* The _const names take and return pointers to constant text. */
    check(utf8_next_const(utf8) == utf8 + 1, "utf8_next_const");
    utf8_inc_const(&cursor);
    check(utf8_offset_const(&cursor, 1) == utf8 + 3 && cursor == utf8 + 3, "utf8_offset_const");
    check(utf8_prev_const(cursor) == utf8 + 1, "utf8_prev_const");
    check(utf8_char_count(utf8) == 3, "utf8_char_count");
    check(utf16_get_const(utf16 + 4, -2) == utf16 + 1, "utf16_get_const");
    check(utf16_char_count(utf16) == 3, "utf16_char_count");

    wide = utf8_to_utf16(utf8);
    narrow = wide != NULL ? utf16_to_utf8(wide) : NULL;
    check(wide != NULL && wide[1] == 0xE9 && wide[3] == 0, "utf8_to_utf16");
    check(narrow != NULL && utf8_char_equal(narrow + 1, utf8 + 1), "utf16_to_utf8");
    utf_free(wide);
    utf_zero_free(narrow);

    provider = ZELGetProvider(1);
    check(provider != NULL, "ZELGetProvider(1)");
    if (provider != NULL) {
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
    error = 7;
    check(ZELLoadLibraryEx(NULL, 0, &error) == NULL && error == 0, "ZELLoadLibraryEx refuses a null name");
    check(ZELVerifySignature(NULL, 1) == 0, "ZELVerifySignature refuses a null name");
    check(ZELSetFilePermission(L"", &error) == -2 && error == 0, "ZELSetFilePermission refuses an empty path");
    check(ZELSetPermission(NULL, 1, 0, &error) == -2, "ZELSetPermission refuses a null name");

    check(ZELGetComputerName(name, &size) == 1 && size > 0, "ZELGetComputerName");
    ZELFreeMemory(ZELGetSessionName());
    ZELFreeMemory(ZELTSGetClientName());
    check(ZELGetSessionID() != 0xFFFFFFFF, "ZELGetSessionID");
    check(ZELIsTSInstalled() == 0, "ZELIsTSInstalled under Wine");
    return failures == 0 ? 0 : 1;
}
