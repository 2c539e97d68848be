// The record behind a registry handle and the routines that resolve it to an
// open key.  Other subsystems build transient handles on the stack with
// init_component_handle and call the value operations on them directly.
#ifndef ZEL_REGISTRY_H
#define ZEL_REGISTRY_H

#include <windows.h>
#include <stdint.h>

#include "zel.h"

namespace zel {

// Every narrow name and path of a handle, terminator included.
constexpr size_t kRegistryNameRoom = 260;

// Always the 64-bit view of the registry.
constexpr REGSAM kKeyReadWrite = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY; // 0x2011F
constexpr REGSAM kKeyReadOnly = KEY_READ | KEY_WOW64_64KEY;              // 0x20119

constexpr char kSoftwareKey[] = "SOFTWARE";

} // namespace zel

// The write guard and the tag belong to the record as it has always been
// defined; they stay although no operation ever finds the guard set
// (every constructor clears it before it returns) or reads the tag.
struct RegistryHandle {
    char component[zel::kRegistryNameRoom]; // empty for handles made from a key path
    char key_path[zel::kRegistryNameRoom];  // relative to root
    HKEY root;
    int32_t write_guard; // not 0 while the record is being built: no opens for writing
    uint32_t option;     // kept for callers, consulted by no operation
    uint8_t tag;
    bool caller_key_path; // made from a caller's key path, which writes create as given
};

namespace zel {

// Fill `handle` as ZELRegOpen does (a component key below the product key,
// under `root`).  False when a name does not fit; the record is then unusable.
bool init_component_handle(RegistryHandle &handle, const char *component, DWORD option, HKEY root);

// The handle's key, plus `subkey` when not null, opened for reading and
// writing.  A failed read open falls back to the same path below
// HKEY_LOCAL_MACHINE, read-only; a failed write open creates the missing
// keys.  Null on failure; the caller closes a returned key.
HKEY OpenHandleKey(const RegistryHandle &handle, const char *subkey, bool write);

// The handle's key, plus `subkey` when not null, opened for reading and
// writing where it exists below the handle's root; nothing is created and the
// machine is not read instead.  For deletions.  Null on failure; the caller
// closes a returned key.
HKEY OpenExistingKey(const RegistryHandle &handle, const char *subkey);

// The handle's own key opened for reading and writing, created when missing.
// Null on failure; the caller closes a returned key.
HKEY CreateKeyChain(const RegistryHandle &handle);

// The handle's key path followed by a separator and `subkey` (when not
// null) into `path`; false when it does not fit.
bool compose_key_path(char (&path)[kRegistryNameRoom], const RegistryHandle &handle, const char *subkey);

// True when `text` is a name that fits kRegistryNameRoom with its terminator.
bool fits_registry_name(const char *text);

} // namespace zel

#endif
