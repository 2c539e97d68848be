#include "scratch_registry.h"

#include <string.h>

namespace zel::bench {

namespace {

constexpr char kScratch[] = "Software\\ZelBench";
constexpr REGSAM kAccess = KEY_ALL_ACCESS | KEY_WOW64_64KEY;

// The installation's environment values, as an installation sets them.
struct Value {
    const char *name, *text;
};
constexpr Value kEnvironment[] = {
    {"IVORNPATH", "C:\\Program Files\\Arventa\\Orvelle"},
    {"IVORNPATH32", "C:\\Program Files (x86)\\Arventa\\Orvelle"},
    {"IVORNCNF", "C:\\ProgramData\\Arventa\\Orvelle\\Config"},
    {"VORNHMI", "C:\\Program Files\\Arventa\\Orvelle\\HMI"},
    {"IVORNDATA", "C:\\ProgramData\\Arventa\\Orvelle\\Data"},
    {"IVORNLOG", "C:\\ProgramData\\Arventa\\Orvelle\\Log"},
    {"SLPCERT", "C:\\ProgramData\\Arventa\\Orvelle\\Certificates"},
    {"IVORNTEMP", "C:\\ProgramData\\Arventa\\Orvelle\\Temp"},
    {"KVSWEBPATH", "C:\\Program Files\\Arventa\\Orvelle\\WEB"},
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
    RegDeleteTreeA(HKEY_CURRENT_USER, kScratch); // what a stopped run left
    root_ = create(HKEY_CURRENT_USER, kScratch);
    if (root_ == nullptr || RegOverridePredefKey(HKEY_CURRENT_USER, root_) != ERROR_SUCCESS)
        return;
    HKEY environment = create(HKEY_CURRENT_USER, "SOFTWARE\\Arventa\\Orvelle\\Common\\Environment");
    HKEY values = create(HKEY_CURRENT_USER, kValuesPath);
    bool stored = environment != nullptr && values != nullptr;
    for (const Value &value : kEnvironment)
        stored = stored && RegSetValueExA(environment, value.name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.text),
                                          DWORD(strlen(value.text) + 1)) == ERROR_SUCCESS;
    for (int i = 0; i < kValueCount; ++i) {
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
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (root_ != nullptr)
        RegCloseKey(root_);
    RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
}

} // namespace zel::bench
