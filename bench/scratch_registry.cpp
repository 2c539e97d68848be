/*
 * Builds a throwaway registry tree under the user's hive, points the process's HKEY_CURRENT_USER
 * at it, and fills it with environment strings and ten integers. The constructor works in a fixed
 * order: clear leftovers, create the scratch key, redirect, then write through the redirected
 * root. `ready_` turns true only when each of these writes succeeded. The destructor goes
 * backwards, lifting the redirection before it deletes the tree.
 */
#include "scratch_registry.h"

#include <string.h>

namespace zel::bench {

namespace {

constexpr char kScratch[] = "Software\\ZelBench";
// Asks for the 64-bit view, so a 32-bit process would reach the same keys.
constexpr REGSAM kAccess = KEY_ALL_ACCESS | KEY_WOW64_64KEY;

// The installation's environment values, as an installation sets them.
struct Value {
    const char *name, *text;
};
constexpr Value kEnvironment[] = {
    {ZEL_ENV_IVORNPATH, "C:\\Program Files\\Arventa\\Orvelle"},
    {ZEL_ENV_IVORNPATH32, "C:\\Program Files (x86)\\Arventa\\Orvelle"},
    {ZEL_ENV_IVORNCNF, "C:\\ProgramData\\Arventa\\Orvelle\\Config"},
    {ZEL_ENV_VORNHMI, "C:\\Program Files\\Arventa\\Orvelle\\HMI"},
    {ZEL_ENV_IVORNDATA, "C:\\ProgramData\\Arventa\\Orvelle\\Data"},
    {ZEL_ENV_IVORNLOG, "C:\\ProgramData\\Arventa\\Orvelle\\Log"},
    {ZEL_ENV_SLPCERT, "C:\\ProgramData\\Arventa\\Orvelle\\Certificates"},
    {ZEL_ENV_IVORNTEMP, "C:\\ProgramData\\Arventa\\Orvelle\\Temp"},
    {ZEL_ENV_KVSWEBPATH, "C:\\Program Files\\Arventa\\Orvelle\\WEB"},
};

HKEY create(HKEY root, const char *path)
{
    HKEY key = nullptr;
    return RegCreateKeyExA(root, path, 0, nullptr, 0, kAccess, nullptr, &key, nullptr) == ERROR_SUCCESS ? key
                                                                                                       : nullptr;
}

} // namespace

const char *const kValueNames[kValueCount] = {
    "Retries", "TimeoutMs", "PollPeriod", "QueueDepth", "TraceLevel",
    "Port", "Station", "BufferKiB", "KeepAlive", "MaxClients",
};

ScratchRegistry::ScratchRegistry()
{
    // Must precede the redirection, since the path is looked up in the user's real hive.
    RegDeleteTreeA(HKEY_CURRENT_USER, kScratch); // what a stopped run left
    root_ = create(HKEY_CURRENT_USER, kScratch);
    // From here on HKEY_CURRENT_USER means the scratch key. On failure `ready_` stays false and
    // the destructor still cleans up.
    if (root_ == nullptr || RegOverridePredefKey(HKEY_CURRENT_USER, root_) != ERROR_SUCCESS)
        return;
    HKEY environment = create(HKEY_CURRENT_USER, ZEL_PRODUCT_KEY "\\" ZEL_COMMON_COMPONENT "\\" ZEL_ENVIRONMENT_SUBKEY);
    HKEY values = create(HKEY_CURRENT_USER, kValuesPath);
    bool stored = environment != nullptr && values != nullptr;
    // After a first failure `stored` is false and the remaining writes are skipped. The size
    // passed counts the terminator, as REG_SZ data should.
    for (const Value &value : kEnvironment)
        stored = stored && RegSetValueExA(environment, value.name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.text),
                                          DWORD(strlen(value.text) + 1)) == ERROR_SUCCESS;
    for (int i = 0; i < kValueCount; ++i) {
        // "Retries" holds 100 and "MaxClients", the tenth, 109.
        const DWORD data = DWORD(100 + i);
        stored = stored && RegSetValueExA(values, kValueNames[i], 0, REG_DWORD, reinterpret_cast<const BYTE *>(&data),
                                          sizeof data) == ERROR_SUCCESS;
    }
    if (environment != nullptr)
        RegCloseKey(environment);
    if (values != nullptr)
        RegCloseKey(values);
    ready_ = stored;
}

ScratchRegistry::~ScratchRegistry()
{
    // A null key restores the real root; without this first, the deletion below would search
    // inside the scratch key itself.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (root_ != nullptr)
        RegCloseKey(root_);
    RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
}

} // namespace zel::bench
