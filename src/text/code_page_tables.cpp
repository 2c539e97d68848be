// The tables of single-byte code pages, read from the platform itself: each
// byte through its strict conversion, and every character back.  The
// platform's own functions are called, not the seam's: a table is kept for
// the process, so no answer faked for one test may end up in it.
#include <atomic>

#include "text/conversion.h"

namespace zel::text {

namespace {

// Code pages seen so far, with their tables (or kNone); filled under the
// lock, read without it.  A slot's code page is published after its table.
struct Slot {
    std::atomic<const CodePageTable *> table{nullptr};
    std::atomic<UINT> code_page{0};
};
constexpr size_t kSlots = 64;
Slot slots[kSlots];
SRWLOCK filling = SRWLOCK_INIT;

const CodePageTable kNone{};

// Aliases that name another code page, by thread, system or font.
bool is_alias(UINT code_page)
{
    return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_MACCP || code_page == CP_THREAD_ACP ||
           code_page == CP_SYMBOL;
}

// The table of `code_page` from the platform; kNone when the page is not
// single-byte, null when the platform gave no complete answer (or knows no
// such page: a caller's stray numbers take no slot).
const CodePageTable *read_table(UINT code_page)
{
    CPINFO info;
    if (!GetCPInfo(code_page, &info))
        return nullptr;
    if (info.MaxCharSize != 1)
        return &kNone;
    const HANDLE heap = GetProcessHeap();
    auto *table = static_cast<CodePageTable *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(CodePageTable)));
    auto *units = static_cast<WCHAR *>(HeapAlloc(heap, 0, 65536 * sizeof(WCHAR)));
    bool complete_answer = table != nullptr && units != nullptr;
    for (unsigned byte = 1; complete_answer && byte < 256; ++byte) {
        const char in = char(byte);
        WCHAR unit = 0;
        if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &in, 1, &unit, 1) == 1)
            table->to_utf16.units[byte] = unit;
        else if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
            table->to_utf16.refused[byte] = 1;
        else
            complete_answer = false;
    }
    if (complete_answer) {
        // Every character at once, each at its own place; surrogates stay 0
        // and so stay the platform's.
        for (unsigned unit = 0; unit < 65536; ++unit)
            units[unit] = (unit & 0xF800) == 0xD800 ? 0 : WCHAR(unit);
        auto *bytes = reinterpret_cast<char *>(table->from_utf16.bytes);
        complete_answer = WideCharToMultiByte(code_page, 0, units, 65536, bytes, 65536, nullptr, nullptr) == 65536;
    }
    if (units != nullptr)
        HeapFree(heap, 0, units);
    if (!complete_answer) {
        if (table != nullptr)
            HeapFree(heap, 0, table);
        return nullptr;
    }
    complete(table->to_utf16);
    table->from_utf16.ascii_is_itself = table->to_utf16.ascii_is_itself;
    for (unsigned byte = 0; byte < 0x80; ++byte)
        if (table->from_utf16.bytes[byte] != byte)
            table->from_utf16.ascii_is_itself = false;
    return table;
}

const CodePageTable *published(UINT code_page)
{
    for (Slot &slot : slots) {
        const UINT seen = slot.code_page.load(std::memory_order_acquire);
        if (seen == 0)
            return nullptr;
        if (seen == code_page)
            return slot.table.load(std::memory_order_relaxed);
    }
    return nullptr;
}

} // namespace

const CodePageTable *single_byte_table(UINT code_page)
{
    if (is_alias(code_page))
        return nullptr;
    const CodePageTable *table = published(code_page);
    if (table == nullptr) {
        AcquireSRWLockExclusive(&filling);
        table = published(code_page);
        if (table == nullptr && (table = read_table(code_page)) != nullptr) {
            Slot *free_slot = nullptr;
            for (Slot &slot : slots)
                if (slot.code_page.load(std::memory_order_relaxed) == 0) {
                    free_slot = &slot;
                    break;
                }
            if (free_slot != nullptr) {
                free_slot->table.store(table, std::memory_order_relaxed);
                free_slot->code_page.store(code_page, std::memory_order_release);
            } else if (table != &kNone) {
                // More code pages than slots: the later ones stay the platform's.
                HeapFree(GetProcessHeap(), 0, const_cast<CodePageTable *>(table));
                table = nullptr;
            }
        }
        ReleaseSRWLockExclusive(&filling);
    }
    return table == &kNone ? nullptr : table;
}

} // namespace zel::text
