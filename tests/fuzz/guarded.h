// Fuzz inputs placed so that the terminator is the last unit before a
// no-access page: a read past it faults.  The memory is mapped, not the
// heap's, so the block scans' reads before the text and up to the end of
// the terminator's block (which never leave the page) are no findings.
#ifndef ZEL_FUZZ_GUARDED_H
#define ZEL_FUZZ_GUARDED_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <string>

namespace zel::fuzz {

class Guarded {
public:
    static constexpr size_t kPage = 4096, kRoom = 64 * kPage;

    Guarded()
    {
        void *map = mmap(nullptr, kRoom + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED || mprotect(static_cast<char *>(map) + kRoom, kPage, PROT_NONE) != 0)
            abort();
        base_ = static_cast<char *>(map);
    }

    // `count` units and a terminator ending `gap` bytes before the page.
    template <class Char> Char *place(const Char *units, size_t count, size_t gap = 0)
    {
        const size_t bytes = (count + 1) * sizeof(Char) + gap;
        if (bytes > kRoom)
            abort();
        auto *at = reinterpret_cast<Char *>(base_ + kRoom - bytes);
        memcpy(at, units, count * sizeof(Char));
        at[count] = 0;
        memset(reinterpret_cast<char *>(at + count + 1), 0x5A, gap);
        return at;
    }

    // Room for `count` units that ends at the page.
    template <class Char> Char *room_at_end(size_t count)
    {
        return reinterpret_cast<Char *>(base_ + kRoom) - count;
    }

private:
    char *base_;
};

// Little-endian units from `bytes` bytes (an odd last byte left out), up to
// the first zero unit.
inline std::u16string units_of(const void *bytes, size_t size)
{
    std::u16string units(size / 2, u'\0');
    memcpy(units.data(), bytes, units.size() * 2);
    units.resize(std::char_traits<char16_t>::length(units.c_str()));
    return units;
}

// A character's UTF-16 form: one unit, or a pair above U+FFFF.
inline void append_utf16(std::u16string &units, unsigned value)
{
    if (value >= 0x10000) {
        units += char16_t(0xD800 + ((value - 0x10000) >> 10));
        units += char16_t(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
        units += char16_t(value);
    }
}

// Where a check fails, the fuzzer stops with the input kept.
#define ZEL_FUZZ_CHECK(condition)                                                                                 \
    do {                                                                                                          \
        if (!(condition)) {                                                                                       \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition);                                       \
            abort();                                                                                              \
        }                                                                                                         \
    } while (0)

} // namespace zel::fuzz

#endif
