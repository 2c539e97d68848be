// Registry handles: records that name a key and hold no open key.  Making
// one never touches the registry; the value operations find out whether the
// key exists.
#include <string.h>

#include "base/format.h"
#include "base/memory.h"
#include "registry/registry.h"
#include "zel.h"

namespace zel {

namespace {

constexpr uint8_t kHandleTag = 3;

void start_record(RegistryHandle &handle, HKEY root, DWORD option)
{
    memset(&handle, 0, sizeof handle);
    handle.write_guard = 1;
    handle.tag = kHandleTag;
    handle.root = root;
    handle.option = option;
}

bool init_key_path_handle(RegistryHandle &handle, HKEY root, const char *key_path)
{
    start_record(handle, root, 0);
    if (key_path == nullptr || !fits_registry_name(key_path))
        return false;
    strcpy_s(handle.key_path, sizeof handle.key_path, key_path);
    handle.caller_key_path = true;
    handle.write_guard = 0;
    return true;
}

// A new record filled by `init`, or null when a name does not fit or memory
// runs out.
template <class Init> RegistryHandle *new_handle(Init init)
{
    auto *handle = static_cast<RegistryHandle *>(allocate(sizeof(RegistryHandle)));
    if (handle != nullptr && !init(*handle)) {
        release(handle);
        return nullptr;
    }
    return handle;
}

} // namespace

bool fits_registry_name(const char *text) { return strnlen(text, kRegistryNameRoom) < kRegistryNameRoom; }

bool init_component_handle(RegistryHandle &handle, const char *component, DWORD option, HKEY root)
{
    start_record(handle, root, option);
    // A component, even an empty one, is appended after a separator.
    const int length = component == nullptr
                           ? format_bounded(handle.key_path, sizeof handle.key_path, "%s\\%s\\%s", kSoftwareKey,
                                            ZEL_COMPANY_KEY_NAME, ZEL_PRODUCT_KEY_NAME)
                           : format_bounded(handle.key_path, sizeof handle.key_path, "%s\\%s\\%s\\%s", kSoftwareKey,
                                            ZEL_COMPANY_KEY_NAME, ZEL_PRODUCT_KEY_NAME, component);
    if (length < 0)
        return false;
    if (component != nullptr)
        strcpy_s(handle.component, sizeof handle.component, component);
    handle.write_guard = 0;
    return true;
}

} // namespace zel

RegistryHandle *ZELRegOpen0(const char *component)
{
    return zel::new_handle(
        [&](RegistryHandle &h) { return zel::init_component_handle(h, component, 0, HKEY_CURRENT_USER); });
}

RegistryHandle *ZELRegOpen(const char *component, DWORD option)
{
    return zel::new_handle(
        [&](RegistryHandle &h) { return zel::init_component_handle(h, component, option, HKEY_CURRENT_USER); });
}

RegistryHandle *ZELRegOpenConfig(const char *component, DWORD option)
{
    return zel::new_handle(
        [&](RegistryHandle &h) { return zel::init_component_handle(h, component, option, HKEY_LOCAL_MACHINE); });
}

RegistryHandle *ZELRegOpenKeyEx(const char *key_path)
{
    return zel::new_handle(
        [&](RegistryHandle &h) { return zel::init_key_path_handle(h, HKEY_LOCAL_MACHINE, key_path); });
}

RegistryHandle *ZELRegOpenKeyEx2(HKEY root, const char *key_path)
{
    return zel::new_handle([&](RegistryHandle &h) { return zel::init_key_path_handle(h, root, key_path); });
}

void ZELRegClose(RegistryHandle *handle)
{
    if (handle != nullptr)
        zel::release(handle);
}
