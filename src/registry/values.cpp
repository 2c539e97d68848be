// Integer and string values of a handle's key or of a subkey.  Every
// operation opens the key it needs and closes it before it returns.
#include <string.h>
#include <wchar.h>

#include <algorithm>

#include "base/memory.h"
#include "platform/platform.h"
#include "registry/registry.h"
#include "zel.h"

namespace {

// What differs between the narrow and the UTF-16 string operations.
template <class Char> struct Text;
template <> struct Text<char> {
    static LONG query(HKEY key, const char *name, DWORD *type, BYTE *data, DWORD *bytes)
    {
        return zel::platform.RegQueryValueExA(key, name, nullptr, type, data, bytes);
    }
    static LONG set(HKEY key, const char *name, const BYTE *data, DWORD bytes)
    {
        return zel::platform.RegSetValueExA(key, name, 0, REG_SZ, data, bytes);
    }
    static size_t length(const char *text, size_t room) { return strnlen(text, room); }
};
template <> struct Text<wchar_t> {
    static LONG query(HKEY key, const wchar_t *name, DWORD *type, BYTE *data, DWORD *bytes)
    {
        return zel::platform.RegQueryValueExW(key, name, nullptr, type, data, bytes);
    }
    static LONG set(HKEY key, const wchar_t *name, const BYTE *data, DWORD bytes)
    {
        return zel::platform.RegSetValueExW(key, name, 0, REG_SZ, data, bytes);
    }
    static size_t length(const wchar_t *text, size_t room) { return wcsnlen(text, room); }
};

// A value of at most four bytes, whatever its type; shorter data leaves the
// upper bytes zero, and longer data is no integer (the platform reports more
// data and nothing is read).
bool read_int(HKEY key, const char *name, int *value)
{
    DWORD data = 0, bytes = sizeof data;
    if (zel::platform.RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&data), &bytes) !=
        ERROR_SUCCESS)
        return false;
    *value = static_cast<int>(data);
    return true;
}

// Copies `units` units of registry data into `destination` of `room` units
// as one terminated string: up to the data's first terminator, or all of the
// data when it has none and there is room to terminate it.
template <class Char> bool copy_string_data(Char *destination, DWORD room, const Char *data, size_t units)
{
    const size_t length = std::find(data, data + units, Char(0)) - data;
    if (length >= room)
        return false;
    memcpy(destination, data, length * sizeof(Char));
    destination[length] = 0;
    return true;
}

template <class Char>
int get_string(const RegistryHandle *handle, const char *subkey, const Char *name, const Char *fallback,
               Char *destination, DWORD room)
{
    if (handle == nullptr || fallback == nullptr || destination == nullptr || room == 0)
        return ZEL_REG_FAILED;
    const size_t fallback_length = Text<Char>::length(fallback, room);
    if (fallback_length >= room)
        return ZEL_REG_FAILED;

    HKEY key = zel::OpenHandleKey(*handle, subkey, false);
    // Whatever does not deliver a value leaves the default in place.
    memmove(destination, fallback, (fallback_length + 1) * sizeof(Char));
    if (key == nullptr)
        return ZEL_REG_FAILED;

    const uint64_t room_bytes = uint64_t(room) * sizeof(Char);
    DWORD type = 0, bytes = 0;
    bool delivered = false;
    if (Text<Char>::query(key, name, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ &&
        bytes <= room_bytes) {
        // Read whole or not at all: a value that does not fit is not cut.
        BYTE *data = static_cast<BYTE *>(zel::allocate(std::max<DWORD>(bytes, sizeof(Char))));
        if (data != nullptr) {
            delivered = Text<Char>::query(key, name, &type, data, &bytes) == ERROR_SUCCESS && type == REG_SZ &&
                        copy_string_data(destination, room, reinterpret_cast<const Char *>(data),
                                         bytes / sizeof(Char));
            zel::release(data);
        }
    }
    zel::platform.RegCloseKey(key);
    return delivered ? ZEL_REG_OK : ZEL_REG_FAILED;
}

template <class Char> int set_string(const RegistryHandle *handle, const char *subkey, const Char *name, const Char *text)
{
    if (handle == nullptr || text == nullptr)
        return ZEL_REG_FAILED;
    const uint64_t bytes = (uint64_t(Text<Char>::length(text, SIZE_MAX)) + 1) * sizeof(Char);
    if (bytes > MAXDWORD)
        return ZEL_REG_FAILED;
    HKEY key = zel::OpenHandleKey(*handle, subkey, true);
    if (key == nullptr)
        return ZEL_REG_FAILED;
    const LONG status = Text<Char>::set(key, name, reinterpret_cast<const BYTE *>(text), DWORD(bytes));
    zel::platform.RegCloseKey(key);
    return status == ERROR_SUCCESS ? ZEL_REG_OK : ZEL_REG_FAILED;
}

} // namespace

int ZELRegGetInt(RegistryHandle *handle, const char *subkey, const char *name, int fallback)
{
    if (handle == nullptr)
        return 0;
    HKEY key = zel::OpenHandleKey(*handle, subkey, false);
    if (key == nullptr)
        return fallback;
    int value = fallback;
    read_int(key, name, &value);
    zel::platform.RegCloseKey(key);
    return value;
}

int ZELRegSetInt(RegistryHandle *handle, const char *subkey, const char *name, int value)
{
    if (handle == nullptr)
        return ZEL_REG_FAILED;
    HKEY key = zel::OpenHandleKey(*handle, subkey, true);
    if (key == nullptr)
        return ZEL_REG_FAILED;
    const DWORD data = static_cast<DWORD>(value);
    const LONG status =
        zel::platform.RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&data), sizeof data);
    zel::platform.RegCloseKey(key);
    return status == ERROR_SUCCESS ? ZEL_REG_OK : ZEL_REG_FAILED;
}

int ZELRegGetIntVec(RegistryHandle *handle, const char *subkey, const char *const *names, int *results, DWORD count)
{
    if (handle == nullptr || (count != 0 && (names == nullptr || results == nullptr)))
        return ZEL_REG_FAILED;
    HKEY key = zel::OpenHandleKey(*handle, subkey, false);
    if (key == nullptr)
        return ZEL_REG_FAILED;
    // A value that cannot be read keeps the caller's pre-filled default.
    for (DWORD i = 0; i < count; ++i)
        read_int(key, names[i], &results[i]);
    zel::platform.RegCloseKey(key);
    return ZEL_REG_OK;
}

int ZELRegGetString(RegistryHandle *handle, const char *subkey, const char *name, const char *fallback,
                    char *destination, DWORD room)
{
    return get_string(handle, subkey, name, fallback, destination, room);
}

int ZELRegGetStringW(RegistryHandle *handle, const char *subkey, const wchar_t *name, const wchar_t *fallback,
                     wchar_t *destination, DWORD room)
{
    return get_string(handle, subkey, name, fallback, destination, room);
}

int ZELRegSetString(RegistryHandle *handle, const char *subkey, const char *name, const char *text)
{
    return set_string(handle, subkey, name, text);
}

int ZELRegSetStringW(RegistryHandle *handle, const char *subkey, const wchar_t *name, const wchar_t *text)
{
    return set_string(handle, subkey, name, text);
}
