// Conversions between narrow code-page text and UTF-16.  Every result is a
// new block from the library's allocator that the caller releases with
// utf_free or utf_zero_free; intermediate strings never outlive their call.
#include <string.h>

#include <algorithm>
#include <iterator>

#include "frame/frame.h"
#include "text/blocks.h"
#include "text/conversion.h"
#include "zel.h"

namespace zel::text {

const UINT kAsciiCodePages[] = {
    437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869, 874,
    1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, CP_UTF8,
};
const size_t kAsciiCodePageCount = std::size(kAsciiCodePages);

bool maps_ascii_to_itself(UINT code_page)
{
    const UINT ansi = platform.GetACP(), oem = platform.GetOEMCP();
    if (code_page == CP_ACP)
        code_page = ansi;
    else if (code_page == CP_OEMCP)
        code_page = oem;
    if (code_page != CP_UTF8 && code_page != ansi && code_page != oem)
        return false; // only code pages the system certainly has
    return std::binary_search(std::begin(kAsciiCodePages), std::end(kAsciiCodePages), code_page);
}

} // namespace zel::text

namespace {

using zel::platform;
using zel::text::ascii_length;
using zel::text::maps_ascii_to_itself;

// ASCII text of at least this many characters in a code page that maps
// ASCII to itself is converted here, by copying; shorter text, where the two
// platform calls saved are a few hundred nanoseconds, keeps the platform's
// path.
constexpr size_t kLeastAsciiCopied = 16;

template <class Char> bool copies_as_ascii(const Char *text, UINT code_page, size_t *length)
{
    return ascii_length(text, length) && *length >= kLeastAsciiCopied && maps_ascii_to_itself(code_page);
}

// The first `length` units of `text` and a terminator in a new block of `To`
// units, each unit keeping its value.
template <class To, class From> To *copy_units(const From *text, size_t length)
{
    auto *copy = static_cast<To *>(zel::allocate((length + 1) * sizeof(To)));
    if (copy == nullptr)
        return nullptr;
    if constexpr (sizeof(To) == sizeof(From))
        memcpy(copy, text, length * sizeof(To));
    else if constexpr (sizeof(To) > sizeof(From))
        zel::text::widen(copy, text, length);
    else
        zel::text::narrow(copy, text, length);
    copy[length] = 0;
    return copy;
}

enum class Fill { kNone, kZeros };

// Zeroes a block the compiler may not skip, as it is released right after.
void wipe(void *block, size_t bytes) { SecureZeroMemory(block, bytes); }

// Text that is invalid in its code page is kept rather than refused: each
// byte becomes the unit of the same value, read as unsigned.
WCHAR *widen_bytes(const char *text) { return copy_units<WCHAR>(text, strlen(text)); }

WCHAR *to_utf16(const char *text, UINT code_page)
{
    if (text == nullptr)
        return nullptr;
    size_t length = 0;
    if (copies_as_ascii(text, code_page, &length))
        return copy_units<WCHAR>(text, length);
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

// `copied` (when given) tells whether the text was copied as ASCII.
char *to_narrow(const WCHAR *text, UINT code_page, Fill fill, bool *copied = nullptr)
{
    if (text == nullptr)
        return nullptr;
    size_t length = 0;
    if (copies_as_ascii(text, code_page, &length)) {
        if (copied != nullptr)
            *copied = true;
        return copy_units<char>(text, length); // fills the whole block
    }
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
// dropped as soon as its last byte lands.  Every mark, also one brought
// together, begins with a 0xEF of the text, so nothing before the first 0xEF
// changes; and a mark ends in 0xBF, so only the landing of that byte is
// looked at: the runs between are moved whole (not at all until a mark has
// gone).  Block scans find both bytes.
void remove_byte_order_marks(char *text)
{
    char *to = const_cast<char *>(zel::text::find_byte_or_end(text, '\xEF'));
    const char *from = to;
    for (;;) {
        const char *stop = zel::text::find_byte_or_end(from, '\xBF');
        const size_t run = size_t(stop - from);
        if (to != from)
            memmove(to, from, run);
        to += run;
        from = stop;
        if ((*to = *from) == 0)
            return;
        ++to;
        ++from;
        if (to - text >= 3 && to[-3] == '\xEF' && to[-2] == '\xBB')
            to -= 3;
    }
}

char *to_utf8(const WCHAR *text)
{
    bool copied = false;
    char *utf8 = to_narrow(text, CP_UTF8, Fill::kNone, &copied);
    if (utf8 != nullptr && !copied) // ASCII text holds no mark
        remove_byte_order_marks(utf8);
    return utf8;
}

char *code_page_to_utf8(const char *text, UINT code_page)
{
    size_t length = 0;
    if (text != nullptr && copies_as_ascii(text, code_page, &length))
        return copy_units<char>(text, length); // the same bytes in UTF-8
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
