// Listing the subkeys and value names of a key.  A list is an array of
// separately allocated names; the caller releases each entry and then the
// array with ZELRegBufferEnumFree.
#include <string.h>

#include <algorithm>

#include "base/memory.h"
#include "platform/platform.h"
#include "registry/registry.h"
#include "zel.h"

namespace {

// Value names longer than this many characters end a listing at that value.
constexpr DWORD kValueNameCharacters = 260;

// The platform counts names in characters, but the narrow calls need room
// for their bytes in the ANSI code page: up to three for a UTF-16 unit.
constexpr DWORD kAnsiBytesPerUnit = 3;
constexpr DWORD kValueNameBytes = kValueNameCharacters * kAnsiBytesPerUnit + 1;

void release_names(char **names, DWORD count)
{
    for (DWORD i = 0; i < count; ++i)
        zel::release(names[i]);
    zel::release(names);
}

char *copy_name(const char *name, size_t length)
{
    char *copy = static_cast<char *>(zel::allocate(length + 1));
    if (copy != nullptr)
        memcpy(copy, name, length + 1);
    return copy;
}

// The name of value `index` when it can be read and has at most
// kValueNameCharacters characters; `length` is its length in bytes.
bool read_value_name(HKEY key, DWORD index, char (&name)[kValueNameBytes], DWORD *length)
{
    *length = kValueNameBytes;
    if (zel::platform.RegEnumValueA(key, index, name, length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    if (*length <= kValueNameCharacters)
        return true;
    const int units = zel::platform.MultiByteToWideChar(zel::platform.GetACP(), 0, name, int(*length), nullptr, 0);
    return units > 0 && DWORD(units) <= kValueNameCharacters;
}

// The names of `count` values, in index order, as far as they can be read
// now; the key may have changed since they were counted.
DWORD list_value_names(HKEY key, char **names, DWORD count)
{
    char name[kValueNameBytes];
    DWORD length = 0;
    for (DWORD j = 0; j < count; ++j) {
        if (!read_value_name(key, j, name, &length) || (names[j] = copy_name(name, length)) == nullptr)
            return j;
    }
    return count;
}

} // namespace

int ZELRegEnumKeys(RegistryHandle *handle, const char *subkey, char ***list, DWORD *count)
{
    if (handle == nullptr || list == nullptr || count == nullptr)
        return ZEL_REG_FAILED;
    HKEY key = zel::OpenHandleKey(*handle, subkey, false);
    if (key == nullptr)
        return ZEL_REG_FAILED;

    DWORD subkeys = 0, longest = 0;
    char **names = nullptr;
    DWORD filled = 0;
    bool listed = zel::platform.RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longest, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    if (listed) {
        // A key without subkeys still gives an array for the caller to release.
        names = static_cast<char **>(zel::allocate(std::max<DWORD>(subkeys, 1) * sizeof(char *)));
        listed = names != nullptr;
    }
    // One buffer with room for the longest name's bytes; each name is then
    // kept in a block of its own length.
    const size_t room = size_t(longest) * kAnsiBytesPerUnit + 1;
    char *name = listed ? static_cast<char *>(zel::allocate(room)) : nullptr;
    listed = listed && name != nullptr;
    while (listed && filled < subkeys) {
        listed =
            zel::platform.RegEnumKeyA(key, filled, name, DWORD(std::min<size_t>(room, MAXDWORD))) == ERROR_SUCCESS &&
            (names[filled] = copy_name(name, strlen(name))) != nullptr;
        filled += listed ? 1 : 0;
    }
    zel::release(name);
    zel::platform.RegCloseKey(key);

    if (!listed) {
        if (names != nullptr)
            release_names(names, filled);
        return ZEL_REG_FAILED;
    }
    *list = names;
    *count = subkeys;
    return ZEL_REG_OK;
}

int ZELRegEnumValue(RegistryHandle *handle, const char *subkey, char ***list, DWORD *count)
{
    if (handle == nullptr || list == nullptr || count == nullptr)
        return ZEL_REG_FAILED;
    HKEY key = zel::OpenHandleKey(*handle, subkey, false);
    *count = 0;
    *list = nullptr;
    if (key == nullptr)
        return ZEL_REG_FAILED;

    // Count first, then list; one key serves both walks.
    char name[kValueNameBytes];
    DWORD values = 0, length = 0;
    while (read_value_name(key, values, name, &length))
        ++values;

    char **names = values != 0 ? static_cast<char **>(zel::allocate(values * sizeof(char *))) : nullptr;
    const DWORD listed = names != nullptr ? list_value_names(key, names, values) : 0;
    zel::platform.RegCloseKey(key);
    if (names == nullptr)
        return ZEL_REG_FAILED;
    *list = names;
    *count = listed;
    return ZEL_REG_OK;
}

void ZELRegBufferEnumFree(void *block)
{
    if (block != nullptr)
        zel::release(block);
}
