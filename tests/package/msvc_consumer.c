/* A caller of the installed zel.dll built as MSVC's tools build one: clang in
 * MSVC mode, linked by lld-link against zel.lib.  mingw's windows.h does not
 * compile in that mode, and there is no MSVC C runtime here, so the program
 * declares what it calls and starts at an entry point of its own that needs
 * only kernel32. */
typedef unsigned long DWORD;
typedef void *HANDLE;
typedef int BOOL;
typedef unsigned short WCHAR;

#define STD_OUTPUT_HANDLE ((DWORD)-11)

__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) BOOL __stdcall WriteFile(HANDLE file, const void *data, DWORD size, DWORD *written,
                                               void *overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);

__declspec(dllimport) int ZELGetVersion(void);
__declspec(dllimport) int ZELSplitVersion(const char *version, char *prefix, int *first, int *second, int *third,
                                          int *fourth);
__declspec(dllimport) WCHAR *utf8_to_utf16(const char *text);
__declspec(dllimport) unsigned int utf16_char_count(const WCHAR *text);
__declspec(dllimport) void utf_free(void *text);

static char line[128];
static DWORD length;

static void put(const char *text)
{
    while (*text != 0 && length < sizeof line)
        line[length++] = *text++;
}

static void put_number(int number)
{
    char digits[12];
    int count = 0;
    do
        digits[count++] = (char)('0' + number % 10);
    while ((number /= 10) != 0 && count < 11);
    while (count > 0 && length < sizeof line)
        line[length++] = digits[--count];
}

void start(void)
{
    char prefix[10];
    int numbers[4];
    WCHAR *wide = utf8_to_utf16("h\xC3\xA9\xF0\x9F\x98\x80");
    DWORD written = 0;
    int i;

    put("msvc consumer: interface version ");
    put_number(ZELGetVersion());
    if (ZELSplitVersion("r10.20.30.40", prefix, &numbers[0], &numbers[1], &numbers[2], &numbers[3]) == 0) {
        put(", ");
        put(prefix);
        for (i = 0; i < 4; ++i) {
            put(i == 0 ? " " : ".");
            put_number(numbers[i]);
        }
    }
    if (wide != 0) {
        put(", ");
        put_number((int)utf16_char_count(wide));
        put(" characters");
        utf_free(wide);
    }
    put("\n");
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, length, &written, 0);
    ExitProcess(written == length ? 0 : 1);
}
