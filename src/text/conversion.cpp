// Conversions between narrow code-page text and UTF-16.  Every result is a
// new block from the library's allocator, sized exactly, that the caller
// releases with utf_free or utf_zero_free; intermediate strings never outlive
// their call.
//
// UTF-8 and the single-byte code pages are converted here (kernels.h,
// transcode.h), giving what the platform gives; double-byte and other code
// pages go to the platform.
#include <string.h>

#include "base/memory.h"
#include "text/blocks.h"
#include "text/conversion.h"
#include "zel.h"

namespace zel::text {
namespace {

enum class BlockFill { None, Zeros };
enum class Marks { Kept, Dropped };

// Zeroes a block the compiler may not skip, as it is released right after.
void wipe(void *block, size_t bytes) { SecureZeroMemory(block, bytes); }

// The code page that CP_ACP and CP_OEMCP stand for on this system, read
// once for the whole conversion and passed on as a number.
UINT resolved(UINT code_page)
{
    return code_page == CP_ACP ? platform.GetACP() : code_page == CP_OEMCP ? platform.GetOEMCP() : code_page;
}

TextMeasure measure_units(const char *text) { return kernels().measure_narrow(text); }
TextMeasure measure_units(const WCHAR *text) { return kernels().measure_wide(text); }

template <class Char> Char *allocate_units(size_t units)
{
    return static_cast<Char *>(zel::allocate(units * sizeof(Char)));
}

// Text that is invalid in its code page is kept rather than refused: each
// byte becomes the unit of the same value, read as unsigned.
WCHAR *widen_bytes(const char *text, size_t length, WCHAR *block = nullptr)
{
    if (block == nullptr && (block = allocate_units<WCHAR>(length + 1)) == nullptr)
        return nullptr;
    zel::text::widen(block, text, length);
    block[length] = 0;
    return block;
}

WCHAR *utf8_to_wide(const char *text)
{
    const zel::text::Utf8Measure measure = zel::text::kernels().measure_utf8(text);
    if (measure.ascii) // valid, and each byte its own unit
        return widen_bytes(text, measure.length);
    WCHAR *wide = allocate_units<WCHAR>(measure.units + 1);
    if (wide == nullptr)
        return nullptr;
    const size_t units = zel::text::kernels().utf8_to_utf16(text, measure, wide);
    if (units == kNoCount) {
        // The widened text needs a unit per byte: this block, when it has
        // exactly that many.
        if (measure.units == measure.length)
            return widen_bytes(text, measure.length, wide);
        zel::release(wide);
        return widen_bytes(text, measure.length);
    }
    wide[units] = 0;
    return wide;
}

WCHAR *table_to_wide(const zel::text::CodePageTable &table, const char *text)
{
    const zel::text::TextMeasure measure = measure_units(text);
    const size_t length = measure.length;
    WCHAR *wide = allocate_units<WCHAR>(length + 1);
    if (wide == nullptr)
        return nullptr;
    // ASCII in a page that keeps it is widened like refused text, unit for byte.
    if ((measure.ascii && table.to_utf16.ascii_is_itself) ||
        !zel::text::bytes_to_utf16<Path::Blocks>(table.to_utf16, text, length, wide))
        return widen_bytes(text, length, wide);
    wide[length] = 0;
    return wide;
}

WCHAR *platform_to_wide(const char *text, UINT code_page)
{
    const int units = platform.MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (units <= 0)
        return GetLastError() == ERROR_NO_UNICODE_TRANSLATION ? widen_bytes(text, strlen(text)) : nullptr;
    WCHAR *wide = allocate_units<WCHAR>(size_t(units));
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

WCHAR *to_utf16(const char *text, UINT code_page)
{
    if (text == nullptr)
        return nullptr;
    const UINT page = resolved(code_page);
    if (page == CP_UTF8)
        return utf8_to_wide(text);
    if (const zel::text::CodePageTable *table = zel::text::single_byte_table(page))
        return table_to_wide(*table, text);
    return platform_to_wide(text, page);
}

// The longest text converted to UTF-8 on the stack before its block.
constexpr size_t kStagedUnits = 1024;

// UTF-8 in a block of exactly its size, zero-filled first when asked, so
// that the text is written nowhere else.
char *wide_to_utf8(const WCHAR *text, Marks marks, BlockFill fill)
{
    const zel::text::TextMeasure measure = measure_units(text);
    const size_t length = measure.length;
    if (measure.ascii) { // the same bytes, and no mark among them
        char *utf8 = allocate_units<char>(length + 1);
        if (utf8 != nullptr) {
            zel::text::narrow(utf8, text, length);
            utf8[length] = 0;
        }
        return utf8;
    }
    // Text without a mark has none to drop, and its blocks need not look for one.
    const bool drop = marks == Marks::Dropped && measure.marks;
    if (fill == BlockFill::None && length <= kStagedUnits) {
        // A short text is converted once, onto the stack (a unit makes at
        // most 3 bytes, a pair 4 for its two), and copied into its exact
        // block: no pass to size it first.  Not for the zero-filled block,
        // whose text is written nowhere else.
        char staged[3 * kStagedUnits];
        const size_t bytes = zel::text::kernels().utf16_to_utf8(text, length, drop, staged, sizeof staged);
        char *utf8 = allocate_units<char>(bytes + 1);
        if (utf8 != nullptr) {
            zel::text::kernels().copy_bytes(utf8, staged, bytes);
            utf8[bytes] = 0;
        }
        return utf8;
    }
    const size_t bytes = zel::text::kernels().utf8_size(text, length, drop);
    char *utf8 = allocate_units<char>(bytes + 1);
    if (utf8 == nullptr)
        return nullptr;
    if (fill == BlockFill::Zeros)
        memset(utf8, 0, bytes + 1);
    zel::text::kernels().utf16_to_utf8(text, length, drop, utf8, bytes);
    utf8[bytes] = 0;
    return utf8;
}

char *platform_to_narrow(const WCHAR *text, UINT code_page)
{
    const int bytes = platform.WideCharToMultiByte(code_page, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return nullptr;
    char *narrow = allocate_units<char>(size_t(bytes));
    if (narrow == nullptr)
        return nullptr;
    if (platform.WideCharToMultiByte(code_page, 0, text, -1, narrow, bytes, nullptr, nullptr) == 0) {
        zel::release(narrow);
        return nullptr;
    }
    return narrow;
}

// Byte-order marks are dropped where the caller names UTF-8 itself.
char *to_narrow(const WCHAR *text, UINT code_page, BlockFill fill = BlockFill::None)
{
    if (text == nullptr)
        return nullptr;
    const UINT page = resolved(code_page);
    if (page == CP_UTF8)
        return wide_to_utf8(text, code_page == CP_UTF8 && fill == BlockFill::None ? Marks::Dropped : Marks::Kept,
                            fill);
    if (const zel::text::CodePageTable *table = zel::text::single_byte_table(page)) {
        const size_t length = measure_units(text).length;
        char *narrow = allocate_units<char>(length + 1);
        if (narrow == nullptr)
            return nullptr;
        if (zel::text::utf16_to_bytes<Path::Blocks>(table->from_utf16, text, length, narrow)) {
            narrow[length] = 0;
            return narrow;
        }
        zel::release(narrow); // a character with no byte of its own (a pair, say): the platform's
    }
    return platform_to_narrow(text, page);
}

char *code_page_to_utf8(const char *text, UINT code_page)
{
    if (text == nullptr)
        return nullptr;
    if (const zel::text::CodePageTable *table = zel::text::single_byte_table(resolved(code_page))) {
        // Straight from the bytes; refused text widened as the conversion to
        // UTF-16 widens it.
        const zel::text::TextMeasure measure = measure_units(text);
        const size_t length = measure.length;
        if (measure.ascii && table->to_utf16.ascii_is_itself) {
            char *utf8 = allocate_units<char>(length + 1);
            if (utf8 != nullptr)
                memcpy(utf8, text, length + 1);
            return utf8;
        }
        const zel::text::ByteMap *map = &table->to_utf16;
        size_t bytes = zel::text::bytes_utf8_size<Path::Blocks>(*map, text, length);
        if (bytes == kNoCount) {
            map = &zel::text::widening_map();
            bytes = zel::text::bytes_utf8_size<Path::Blocks>(*map, text, length);
        }
        char *utf8 = allocate_units<char>(bytes + 1);
        if (utf8 == nullptr)
            return nullptr;
        zel::text::bytes_to_utf8<Path::Blocks>(*map, text, length, utf8, bytes);
        utf8[bytes] = 0;
        return utf8;
    }
    WCHAR *wide = to_utf16(text, code_page);
    if (wide == nullptr)
        return nullptr;
    char *utf8 = to_narrow(wide, CP_UTF8);
    zel::release(wide);
    return utf8;
}

} // namespace
} // namespace zel::text

WCHAR *char_to_utf16(const char *text, UINT code_page) { return zel::text::to_utf16(text, code_page); }

WCHAR *ansi_to_utf16(const char *text) { return zel::text::to_utf16(text, CP_ACP); }

WCHAR *oem_to_utf16(const char *text) { return zel::text::to_utf16(text, CP_OEMCP); }

WCHAR *utf8_to_utf16(const char *text) { return zel::text::to_utf16(text, CP_UTF8); }

char *utf16_to_char(const WCHAR *text, UINT code_page) { return zel::text::to_narrow(text, code_page); }

char *utf16_to_utf8(const WCHAR *text) { return zel::text::to_narrow(text, CP_UTF8); }

char *ansi_to_utf8(const char *text) { return zel::text::code_page_to_utf8(text, CP_ACP); }

char *oem_to_utf8(const char *text) { return zel::text::code_page_to_utf8(text, CP_OEMCP); }

char *secure_utf16_to_utf8(const WCHAR *text)
{
    return zel::text::to_narrow(text, CP_UTF8, zel::text::BlockFill::Zeros);
}

void utf_free(void *text) { ZELFreeMemory(text); }

void utf_zero_free(char *text)
{
    if (text == nullptr)
        return;
    zel::text::wipe(text, strlen(text));
    zel::release(text);
}
