// Committed pages (one unless asked for more) between two no-access pages:
// data placed at the very end (or start) of them faults on any read past its
// last (or before its first) byte.
#ifndef ZEL_TEST_GUARD_PAGE_H
#define ZEL_TEST_GUARD_PAGE_H

#include <windows.h>
#include <string.h>

namespace zel::test {

class GuardedPage {
public:
    explicit GuardedPage(size_t pages = 1)
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        guard_ = system.dwPageSize;
        size_ = pages * guard_;
        base_ = static_cast<char *>(VirtualAlloc(nullptr, size_ + 2 * guard_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (base_ != nullptr && !(VirtualProtect(base_, guard_, PAGE_NOACCESS, &old) &&
                                  VirtualProtect(base_ + guard_ + size_, guard_, PAGE_NOACCESS, &old))) {
            VirtualFree(base_, 0, MEM_RELEASE);
            base_ = nullptr;
        }
    }
    ~GuardedPage()
    {
        if (base_ != nullptr)
            VirtualFree(base_, 0, MEM_RELEASE);
    }
    GuardedPage(const GuardedPage &) = delete;
    GuardedPage &operator=(const GuardedPage &) = delete;

    bool ready() const { return base_ != nullptr; }
    // The first committed byte, and the first no-access byte after them.
    char *begin() const { return base_ + guard_; }
    char *end() const { return base_ + guard_ + size_; }

    // Copies `count` items so that they end `gap` bytes before the no-access
    // page, fills the gap with `filler`, and returns the copy.
    template <class T> T *place_at_end(const T *items, size_t count, size_t gap = 0, char filler = 'x') const
    {
        memset(end() - gap, filler, gap);
        char *at = end() - gap - count * sizeof(T);
        memcpy(at, items, count * sizeof(T));
        return reinterpret_cast<T *>(at);
    }
    // Copies `count` items to the first byte of the page and returns the copy.
    template <class T> T *place_at_start(const T *items, size_t count) const
    {
        memcpy(begin(), items, count * sizeof(T));
        return reinterpret_cast<T *>(begin());
    }

private:
    char *base_ = nullptr;
    size_t guard_ = 0, size_ = 0; // a page, and the committed bytes
};

} // namespace zel::test

#endif
