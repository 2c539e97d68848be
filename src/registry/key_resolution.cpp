// Resolution of a handle to an open key: the read fallback to the machine
// key and the step-by-step creation of the suite's key path for writes.
#include "base/format.h"
#include "platform/platform.h"
#include "registry/registry.h"

namespace zel {

namespace {

// Opens, or with `create` creates or opens, `path` below `parent`.
HKEY reach_key(HKEY parent, const char *path, bool create, REGSAM access, LONG *status = nullptr)
{
    HKEY key = nullptr;
    const LONG result =
        create ? platform.RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                          nullptr)
               : platform.RegOpenKeyExA(parent, path, 0, access, &key);
    if (status != nullptr)
        *status = result;
    return result == ERROR_SUCCESS ? key : nullptr;
}

HKEY open_key(HKEY parent, const char *path, REGSAM access) { return reach_key(parent, path, false, access); }
HKEY create_key(HKEY parent, const char *path, REGSAM access) { return reach_key(parent, path, true, access); }

// One level of the suite's key path.  The first two levels may be opened
// read-only when the caller may not write there (a machine key for a user
// without rights): the levels below must still be writable.
struct ChainStep {
    const char *name;
    bool create;
    bool read_only_retry;
};

HKEY take_step(HKEY parent, const ChainStep &step)
{
    LONG status = ERROR_SUCCESS;
    HKEY key = reach_key(parent, step.name, step.create, kKeyReadWrite, &status);
    if (key == nullptr && status == ERROR_ACCESS_DENIED && step.read_only_retry)
        key = reach_key(parent, step.name, step.create, kKeyReadOnly);
    return key;
}

} // namespace

bool compose_key_path(char (&path)[kRegistryNameRoom], const RegistryHandle &handle, const char *subkey)
{
    const int length = subkey != nullptr ? format_bounded(path, sizeof path, "%s\\%s", handle.key_path, subkey)
                                         : format_bounded(path, sizeof path, "%s", handle.key_path);
    return length >= 0;
}

HKEY CreateKeyChain(const RegistryHandle &handle)
{
    if (HKEY key = open_key(handle.root, handle.key_path, kKeyReadWrite))
        return key;
    // A caller's own key path is created as it stands.
    if (handle.caller_key_path)
        return create_key(handle.root, handle.key_path, kKeyReadWrite);

    const ChainStep steps[] = {
        {kSoftwareKey, false, true},
        {ZEL_COMPANY_KEY_NAME, true, true},
        {ZEL_PRODUCT_KEY_NAME, true, false},
        {handle.component, true, false}, // empty: the product key itself
    };
    HKEY key = handle.root;
    for (const ChainStep &step : steps) {
        HKEY next = take_step(key, step);
        if (key != handle.root)
            platform.RegCloseKey(key);
        if (next == nullptr)
            return nullptr;
        key = next;
    }
    return key;
}

HKEY OpenExistingKey(const RegistryHandle &handle, const char *subkey)
{
    char path[kRegistryNameRoom];
    if (handle.write_guard != 0 || !compose_key_path(path, handle, subkey))
        return nullptr;
    return open_key(handle.root, path, kKeyReadWrite);
}

HKEY OpenHandleKey(const RegistryHandle &handle, const char *subkey, bool write)
{
    if (handle.write_guard != 0 && write)
        return nullptr;
    char path[kRegistryNameRoom];
    if (!compose_key_path(path, handle, subkey))
        return nullptr;

    // Read and write access first, also for a read: a user key that exists
    // but may not be written is read from the machine instead.
    if (HKEY key = open_key(handle.root, path, kKeyReadWrite))
        return key;
    if (!write)
        return open_key(HKEY_LOCAL_MACHINE, path, kKeyReadOnly);

    HKEY parent = CreateKeyChain(handle);
    if (parent == nullptr)
        return nullptr;
    HKEY key = create_key(parent, subkey != nullptr ? subkey : "", kKeyReadWrite);
    platform.RegCloseKey(parent);
    return key;
}

} // namespace zel
