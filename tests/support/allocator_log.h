// Records what goes through the library's allocator while the object lives,
// and refuses allocations on request.  New blocks are filled with 0xCD, so
// that a byte the library forgets to write shows.
#ifndef ZEL_TEST_ALLOCATOR_LOG_H
#define ZEL_TEST_ALLOCATOR_LOG_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "support/seam.h"

namespace zel::test {

class AllocatorLog {
public:
    AllocatorLog() { current_ = this; }
    ~AllocatorLog() { current_ = nullptr; }
    AllocatorLog(const AllocatorLog &) = delete;
    AllocatorLog &operator=(const AllocatorLog &) = delete;

    // Every allocation asked for (null where it was refused), its size, and
    // every block released, in order.
    std::vector<void *> allocated, released;
    std::vector<size_t> sizes;
    // Allocations from this index on (0: all of them) are refused, and the
    // one at refuse_at alone.
    size_t refuse_from = SIZE_MAX, refuse_at = SIZE_MAX;
    // Sees each block just before it is released.
    void (*before_release)(void *block) = nullptr;
    // Asked before each allocation; true refuses it.
    bool (*refuse_if)(size_t size) = nullptr;

    void exhaust() { refuse_from = 0; }
    // Refuses only the n-th allocation from now on (1: the next); 0 refuses none.
    void refuse_only(size_t n) { refuse_at = n == 0 ? SIZE_MAX : allocated.size() + n - 1; }
    // Forgets everything, refusals and the hook included.
    void reset()
    {
        clear();
        refuse_from = refuse_at = SIZE_MAX;
        before_release = nullptr;
        refuse_if = nullptr;
    }
    // The log in force, for code that cannot hold the object.
    static AllocatorLog &current() { return *current_; }
    // Forgets what was recorded; the refusal and the hook stay.
    void clear()
    {
        allocated.clear();
        released.clear();
        sizes.clear();
    }
    // Blocks allocated and not released.
    std::vector<void *> live() const
    {
        std::vector<void *> blocks;
        for (void *block : allocated)
            if (block != nullptr && std::count(released.begin(), released.end(), block) == 0)
                blocks.push_back(block);
        return blocks;
    }

private:
    static void *allocate(size_t size)
    {
        AllocatorLog &log = *current_;
        const size_t index = log.allocated.size();
        const bool refused = index >= log.refuse_from || index == log.refuse_at ||
                             (log.refuse_if != nullptr && log.refuse_if(size));
        void *block = refused ? nullptr : malloc(size);
        if (block != nullptr)
            memset(block, 0xCD, size);
        log.allocated.push_back(block);
        log.sizes.push_back(size);
        return block;
    }
    static void release(void *block)
    {
        AllocatorLog &log = *current_;
        if (log.before_release != nullptr)
            log.before_release(block);
        log.released.push_back(block);
        free(block);
    }

    inline static AllocatorLog *current_ = nullptr;
    Swap<decltype(platform.allocate)> allocate_{platform.allocate, allocate};
    Swap<decltype(platform.release)> release_{platform.release, release};
};

} // namespace zel::test

#endif
