// A fixture for tests of the process-wide environment cache and the one-time
// initialisation: it insists on a fresh process (ctest runs one per test)
// and puts values into the scratch registry's Common\Environment key.
#ifndef ZEL_TEST_ENVIRONMENT_FIXTURE_H
#define ZEL_TEST_ENVIRONMENT_FIXTURE_H

#include <windows.h>
#include <string.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "environment/environment.h"
#include "lifecycle/lifecycle.h"
#include "support/scratch_registry.h"

namespace zel::test {

class EnvironmentFixture : public ScratchRegistry {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zel::InitializedFlag.load(), 0) << "this test needs a fresh process (ctest runs one per test)";
        for (size_t slot = 0; slot < size_t(zel::EnvSlot::Count); ++slot)
            ASSERT_FALSE(zel::env_slot<char>(zel::EnvSlot(slot)).ready) << "fresh process needed";
        ScratchRegistry::SetUp();
    }

    void set(const char *name, const std::string &value, HKEY root = nullptr)
    {
        put_string(root != nullptr ? root : user_, kEnvironment, name, value);
    }
    void set_wide(const wchar_t *name, const std::wstring &value)
    {
        HKEY key = create(user_, kEnvironment);
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
};

// Whether another thread can take ModuleLock right now.
inline bool module_lock_is_free()
{
    bool free = false;
    std::thread([&] {
        free = TryEnterCriticalSection(&zel::ModuleLock);
        if (free)
            LeaveCriticalSection(&zel::ModuleLock);
    }).join();
    return free;
}

// The directory of the running program, with its final separator.
inline std::string own_directory()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, strrchr(path, '\\') + 1);
}

} // namespace zel::test

#endif
