// Memory whose last usable byte is the last byte of a committed page, followed
// by a no-access page: a read or write one element too far faults at once.
#ifndef ZEL_TEST_GUARD_PAGE_H
#define ZEL_TEST_GUARD_PAGE_H

#include <windows.h>
#include <string.h>

#include <string_view>

namespace zel::test {

template <class Char> class GuardedBuffer {
public:
    // `count` elements, filled from `content` (as many as given) or zeroed.
    explicit GuardedBuffer(size_t count, std::basic_string_view<Char> content = {}) : count_(count)
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const size_t bytes = count * sizeof(Char), page = system.dwPageSize;
        const size_t usable = (bytes + page - 1) / page * page;
        base_ = static_cast<char *>(VirtualAlloc(nullptr, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(base_ + usable, page, PAGE_NOACCESS, &old);
        data_ = reinterpret_cast<Char *>(base_ + usable - bytes);
        memset(data_, 0, bytes);
        memcpy(data_, content.data(), (content.size() < count ? content.size() : count) * sizeof(Char));
    }
    // A terminated string that ends at the guard page.
    static GuardedBuffer string(std::basic_string_view<Char> text)
    {
        return GuardedBuffer(text.size() + 1, text);
    }
    ~GuardedBuffer()
    {
        if (base_ != nullptr)
            VirtualFree(base_, 0, MEM_RELEASE);
    }
    GuardedBuffer(GuardedBuffer &&other) noexcept : base_(other.base_), data_(other.data_), count_(other.count_)
    {
        other.base_ = nullptr;
    }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    Char *data() { return data_; }
    size_t size() const { return count_; }

private:
    char *base_ = nullptr;
    Char *data_ = nullptr;
    size_t count_ = 0;
};

} // namespace zel::test

#endif
