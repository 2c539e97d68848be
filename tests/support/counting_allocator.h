// Swaps the library's allocator, for the life of the object, for one that
// counts, can be made to fail, and knows the blocks not yet released.
#ifndef ZEL_TEST_COUNTING_ALLOCATOR_H
#define ZEL_TEST_COUNTING_ALLOCATOR_H

#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "support/seam.h"

namespace zel::test {

struct AllocatorLog {
    int allocations = 0;
    int failing_allocation = 0; // 1 for the first allocation, ...
    std::vector<size_t> sizes;
    std::vector<void *> live;
};
inline AllocatorLog allocator_log;

class CountingAllocator {
public:
    CountingAllocator() { allocator_log = {}; }

private:
    Swap<decltype(platform.allocate)> allocate_{platform.allocate, [](size_t size) -> void * {
        allocator_log.sizes.push_back(size);
        if (++allocator_log.allocations == allocator_log.failing_allocation)
            return nullptr;
        void *block = malloc(size);
        allocator_log.live.push_back(block);
        return block;
    }};
    Swap<decltype(platform.release)> release_{platform.release, [](void *block) {
        if (block != nullptr)
            allocator_log.live.erase(std::find(allocator_log.live.begin(), allocator_log.live.end(), block));
        free(block);
    }};
};

} // namespace zel::test

#endif
