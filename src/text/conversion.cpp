// Conversions between narrow code-page text and UTF-16.  Every result is a
// new block from the library's allocator that the caller releases with
// utf_free or utf_zero_free; intermediate strings never outlive their call.
#include <string.h>

#include "frame/frame.h"
#include "zel.h"

namespace {

using zel::platform;

enum class Fill { kNone, kZeros };

// Zeroes a block the compiler may not skip, as it is released right after.
void wipe(void *block, size_t bytes) { SecureZeroMemory(block, bytes); }

// Text that is invalid in its code page is kept rather than refused: each
// byte becomes the unit of the same value, read as unsigned.
WCHAR *widen_bytes(const char *text)
{
    const size_t length = strlen(text);
    auto *wide = static_cast<WCHAR *>(zel::allocate((length + 1) * sizeof(WCHAR)));
    if (wide == nullptr)
        return nullptr;
    for (size_t i = 0; i <= length; ++i)
        wide[i] = static_cast<unsigned char>(text[i]);
    return wide;
}

WCHAR *to_utf16(const char *text, UINT code_page)
{
    if (text == nullptr)
        return nullptr;
    const int units = platform.MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (units <= 0)
        return GetLastError() == ERROR_NO_UNICODE_TRANSLATION ? widen_bytes(text) : nullptr;
    auto *wide = static_cast<WCHAR *>(zel::allocate(size_t(units) * sizeof(WCHAR)));
    if (wide == nullptr)
        return nullptr;
    // Without a terminator the block would be no string: a failed
    // conversion gives no result.
    if (platform.MultiByteToWideChar(code_page, 0, text, -1, wide, units) == 0) {
        zel::release(wide);
        return nullptr;
    }
    return wide;
}

char *to_narrow(const WCHAR *text, UINT code_page, Fill fill)
{
    if (text == nullptr)
        return nullptr;
    const int bytes = platform.WideCharToMultiByte(code_page, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return nullptr;
    auto *narrow = static_cast<char *>(zel::allocate(size_t(bytes)));
    if (narrow == nullptr)
        return nullptr;
    if (fill == Fill::kZeros)
        memset(narrow, 0, size_t(bytes));
    if (platform.WideCharToMultiByte(code_page, 0, text, -1, narrow, bytes, nullptr, nullptr) == 0) {
        if (fill == Fill::kZeros)
            wipe(narrow, size_t(bytes)); // a partial conversion may hold part of a secret
        zel::release(narrow);
        return nullptr;
    }
    return narrow;
}

// Removes every UTF-8 byte-order mark, including one that the removal of
// others brings together, in one pass: bytes are copied down and a mark is
// dropped as soon as its last byte lands.
void remove_byte_order_marks(char *text)
{
    static constexpr char kMark[3] = {'\xEF', '\xBB', '\xBF'};
    char *to = text;
    for (const char *from = text; (*to = *from) != 0; ++from) {
        ++to;
        if (to - text >= 3 && memcmp(to - 3, kMark, 3) == 0)
            to -= 3;
    }
}

char *to_utf8(const WCHAR *text)
{
    char *utf8 = to_narrow(text, CP_UTF8, Fill::kNone);
    if (utf8 != nullptr)
        remove_byte_order_marks(utf8);
    return utf8;
}

char *code_page_to_utf8(const char *text, UINT code_page)
{
    WCHAR *wide = to_utf16(text, code_page);
    if (wide == nullptr)
        return nullptr;
    char *utf8 = to_utf8(wide);
    zel::release(wide);
    return utf8;
}

} // namespace

WCHAR *char_to_utf16(const char *text, UINT code_page) { return to_utf16(text, code_page); }

WCHAR *ansi_to_utf16(const char *text) { return to_utf16(text, CP_ACP); }

WCHAR *oem_to_utf16(const char *text) { return to_utf16(text, CP_OEMCP); }

WCHAR *utf8_to_utf16(const char *text) { return to_utf16(text, CP_UTF8); }

char *utf16_to_char(const WCHAR *text, UINT code_page)
{
    return code_page == CP_UTF8 ? to_utf8(text) : to_narrow(text, code_page, Fill::kNone);
}

char *utf16_to_utf8(const WCHAR *text) { return to_utf8(text); }

char *ansi_to_utf8(const char *text) { return code_page_to_utf8(text, CP_ACP); }

char *oem_to_utf8(const char *text) { return code_page_to_utf8(text, CP_OEMCP); }

char *secure_utf16_to_utf8(const WCHAR *text) { return to_narrow(text, CP_UTF8, Fill::kZeros); }

void utf_free(void *text) { ZELFreeMemory(text); }

void utf_zero_free(char *text)
{
    if (text == nullptr)
        return;
    wipe(text, strlen(text));
    zel::release(text);
}
