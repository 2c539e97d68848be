// Release of the blocks the library hands out, and raw reads and writes of
// memory by address.  The caller vouches for every address and size.
#include <stdint.h>
#include <string.h>

#include "base/memory.h"
#include "zel.h"

namespace {

// The copy is defined as byte by byte from the lowest address upwards, so an
// overlapping copy to a higher address repeats the source's leading bytes.
// Where the ranges cannot interfere that way memmove gives the same bytes.
void copy_upwards(unsigned char *to, const unsigned char *from, DWORD count)
{
    if (count == 0)
        return;
    const uintptr_t t = reinterpret_cast<uintptr_t>(to), f = reinterpret_cast<uintptr_t>(from);
    if (t <= f || t - f >= count) {
        memmove(to, from, count);
        return;
    }
    volatile unsigned char *out = to; // keep the compiler from making it a memmove
    for (DWORD i = 0; i < count; ++i)
        out[i] = from[i];
}

} // namespace

void ZELFreeMemory(void *block)
{
    if (block != nullptr)
        zel::release(block);
}

int ZELReadInt(const void *address, int *result)
{
    memcpy(result, address, sizeof(int));
    return sizeof(int);
}

int ZELWriteInt(void *address, int value)
{
    memcpy(address, &value, sizeof(int));
    return sizeof(int);
}

DWORD ZELReadMem(const void *address, void *buffer, DWORD count)
{
    copy_upwards(static_cast<unsigned char *>(buffer), static_cast<const unsigned char *>(address), count);
    return count;
}

DWORD ZELWriteMem(void *address, const void *buffer, DWORD count)
{
    copy_upwards(static_cast<unsigned char *>(address), static_cast<const unsigned char *>(buffer), count);
    return count;
}
