// Deleting keys and values.  The platform deletes only keys without subkeys
// of their own; such a deletion reports failure.  A deletion never creates:
// what is missing fails to be deleted.
#include <string.h>

#include "platform/platform.h"
#include "registry/registry.h"
#include "zel.h"

namespace {

// The handle's own key is the last element of its key path, deleted below
// its parent.  For a component handle that element is the component.
int delete_own_key(const RegistryHandle &handle)
{
    char parent[zel::kRegistryNameRoom];
    strcpy_s(parent, sizeof parent, handle.key_path);
    size_t end = strlen(parent);
    while (end > 0 && parent[end - 1] == '\\')
        parent[--end] = 0; // "SOFTWARE\Arventa\Orvelle\" names the product key
    char *separator = strrchr(parent, '\\');
    const char *leaf = separator != nullptr ? separator + 1 : parent;
    if (*leaf == 0)
        return ZEL_REG_FAILED;
    if (separator != nullptr)
        *separator = 0;

    HKEY key = nullptr;
    if (zel::platform.RegOpenKeyExA(handle.root, separator != nullptr ? parent : "", 0, zel::kKeyReadWrite, &key) !=
        ERROR_SUCCESS)
        return ZEL_REG_FAILED;
    const LONG status = zel::platform.RegDeleteKeyA(key, leaf);
    zel::platform.RegCloseKey(key);
    return status == ERROR_SUCCESS ? ZEL_REG_OK : ZEL_REG_FAILED;
}

} // namespace

int ZELRegDelete(RegistryHandle *handle, const char *subkey)
{
    if (handle == nullptr)
        return ZEL_REG_FAILED;
    if (subkey == nullptr)
        return delete_own_key(*handle);
    if (!zel::fits_registry_name(subkey))
        return ZEL_REG_FAILED;
    // A missing key has no subkey to delete; creating it would hide the
    // machine's key from this user's reads.
    HKEY key = zel::OpenExistingKey(*handle, nullptr);
    if (key == nullptr)
        return ZEL_REG_FAILED;
    const LONG status = zel::platform.RegDeleteKeyA(key, subkey);
    zel::platform.RegCloseKey(key);
    return status == ERROR_SUCCESS ? ZEL_REG_OK : ZEL_REG_FAILED;
}

int ZELRegDeleteKey(RegistryHandle *handle, const char *subkey, const char *name)
{
    if (handle == nullptr)
        return ZEL_REG_FAILED;
    if (name == nullptr)
        return ZELRegDelete(handle, subkey);
    HKEY key = zel::OpenExistingKey(*handle, subkey);
    if (key == nullptr)
        return ZEL_REG_FAILED;
    const LONG status = zel::platform.RegDeleteValueA(key, name);
    zel::platform.RegCloseKey(key);
    return status == ERROR_SUCCESS ? ZEL_REG_OK : ZEL_REG_FAILED;
}
