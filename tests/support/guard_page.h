// One committed page between two no-access pages: data placed at the very end
// (or start) of it faults on any read past its last (or before its first) byte.
#ifndef ZEL_TEST_GUARD_PAGE_H
#define ZEL_TEST_GUARD_PAGE_H

#include <windows.h>
#include <string.h>

namespace zel::test {

class GuardedPage {
public:
    GuardedPage()
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        size_ = system.dwPageSize;
        base_ = static_cast<char *>(VirtualAlloc(nullptr, 3 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (base_ != nullptr && !(VirtualProtect(base_, size_, PAGE_NOACCESS, &old) &&
                                  VirtualProtect(base_ + 2 * size_, size_, PAGE_NOACCESS, &old))) {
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
    // The first byte of the committed page, and the first no-access byte after it.
    char *begin() const { return base_ + size_; }
    char *end() const { return base_ + 2 * size_; }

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
    size_t size_ = 0;
};

} // namespace zel::test

#endif
