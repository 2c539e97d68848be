// The local computer's NetBIOS name, copied into the caller's buffer.
#include <string.h>

#include "base/memory.h"
#include "zel.h"

namespace {

// Far more than any computer name: the platform is never the one that is
// short of room, the caller's buffer is.
constexpr DWORD kNameRoom = 1024;

} // namespace

int ZELGetComputerName(char *buffer, DWORD *size)
{
    if (buffer == nullptr || size == nullptr)
        return 0;
    const DWORD capacity = *size;

    auto *name = static_cast<char *>(zel::allocate(kNameRoom + 1));
    if (name == nullptr) {
        *size = 0;
        return 0;
    }
    DWORD length = kNameRoom;
    if (!zel::platform.GetComputerNameA(name, &length)) {
        *size = GetLastError() == ERROR_BUFFER_OVERFLOW ? length : 0;
        zel::release(name);
        return 0;
    }

    // The size tells the name's length whether or not the name fits.
    *size = length;
    const bool fits = capacity >= length + 1;
    if (fits)
        memcpy(buffer, name, length + 1);
    zel::release(name);
    return fits ? 1 : 0;
}
