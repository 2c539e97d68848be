// Listing the subkeys and value names of a key.  A list is an array of
// separately allocated names; the caller releases each entry and then the
// array with ZELRegBufferEnumFree.
#include <string.h>

#include <algorithm>

#include "frame/frame.h"
#include "platform/platform.h"
#include "registry/registry.h"
#include "zel.h"

namespace {

using zel::platform;

// Value names longer than this end a listing at that value.
constexpr DWORD kValueNameRoom = 261;

void release_names(char **names, DWORD count)
{
    for (DWORD i = 0; i < count; ++i)
        zel::release(names[i]);
    zel::release(names);
}

// The names of `count` values, in index order, as far as they can be read
// now; the key may have changed since they were counted.
DWORD list_value_names(HKEY key, char **names, DWORD count)
{
    char name[kValueNameRoom];
    for (DWORD j = 0; j < count; ++j) {
        DWORD length = kValueNameRoom;
        if (platform.RegEnumValueA(key, j, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return j;
        names[j] = static_cast<char *>(zel::allocate(length + 1));
        if (names[j] == nullptr)
            return j;
        memcpy(names[j], name, length + 1);
    }
    return count;
}

} // namespace

int ZELRegEnumKeys(RegistryHandle *handle, const char *subkey, char ***list, DWORD *count)
{
    if (handle == nullptr || list == nullptr || count == nullptr)
        return 0;
    HKEY key = zel::OpenHandleKey(*handle, subkey, false);
    if (key == nullptr)
        return 0;

    DWORD subkeys = 0, longest = 0;
    char **names = nullptr;
    DWORD filled = 0;
    bool listed = platform.RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longest, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    if (listed) {
        // A key without subkeys still gives an array for the caller to release.
        names = static_cast<char **>(zel::allocate(std::max<DWORD>(subkeys, 1) * sizeof(char *)));
        listed = names != nullptr;
    }
    for (; listed && filled < subkeys; ++filled) {
        names[filled] = static_cast<char *>(zel::allocate(size_t(longest) + 1));
        listed = names[filled] != nullptr &&
                 platform.RegEnumKeyA(key, filled, names[filled], longest + 1) == ERROR_SUCCESS;
    }
    platform.RegCloseKey(key);

    if (!listed) {
        if (names != nullptr)
            release_names(names, filled);
        return 0;
    }
    *list = names;
    *count = subkeys;
    return 1;
}

int ZELRegEnumValue(RegistryHandle *handle, const char *subkey, char ***list, DWORD *count)
{
    if (handle == nullptr || list == nullptr || count == nullptr)
        return 0;
    HKEY key = zel::OpenHandleKey(*handle, subkey, false);
    *count = 0;
    *list = nullptr;
    if (key == nullptr)
        return 0;

    // Count first, then list; one key serves both walks.
    char name[kValueNameRoom];
    DWORD values = 0;
    for (DWORD length = kValueNameRoom;
         platform.RegEnumValueA(key, values, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         length = kValueNameRoom)
        ++values;

    char **names = values != 0 ? static_cast<char **>(zel::allocate(values * sizeof(char *))) : nullptr;
    const DWORD listed = names != nullptr ? list_value_names(key, names, values) : 0;
    platform.RegCloseKey(key);
    if (names == nullptr)
        return 0;
    *list = names;
    *count = listed;
    return 1;
}

void ZELRegBufferEnumFree(void *block)
{
    if (block != nullptr)
        zel::release(block);
}
