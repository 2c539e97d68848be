// A fixture that redirects the process's HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE to scratch keys of the test's own, with helpers to put
// and inspect values below them and to deny writes to a key for real.
#ifndef ZEL_TEST_SCRATCH_REGISTRY_H
#define ZEL_TEST_SCRATCH_REGISTRY_H

#include <windows.h>
#include <sddl.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zel.h"

namespace zel::test {

constexpr REGSAM k64 = KEY_WOW64_64KEY;
constexpr char kProduct[] = ZEL_PRODUCT_KEY;
// The key of the environment values below either root.
const std::string kEnvironment = kProduct + std::string("\\" ZEL_COMMON_COMPONENT "\\" ZEL_ENVIRONMENT_SUBKEY);

// A value as the registry holds it.
struct Stored {
    LONG status = ERROR_FILE_NOT_FOUND;
    DWORD type = 0;
    std::string data;
};

// The names of a list the enumerations returned, released as a caller does.
inline std::set<std::string> take_list(char **list, DWORD count)
{
    std::set<std::string> names;
    for (DWORD i = 0; i < count; ++i) {
        names.insert(list[i]);
        ZELRegBufferEnumFree(list[i]);
    }
    ZELRegBufferEnumFree(list);
    return names;
}

class ScratchRegistry : public testing::Test {
protected:
    void SetUp() override
    {
        scratch_ = "Software\\ZelTests\\" + std::to_string(GetCurrentProcessId()) + "_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name();
        user_ = create(HKEY_CURRENT_USER, scratch_ + "\\user\\SOFTWARE");
        machine_ = create(HKEY_CURRENT_USER, scratch_ + "\\machine\\SOFTWARE");
        RegCloseKey(user_);
        RegCloseKey(machine_);
        user_ = create(HKEY_CURRENT_USER, scratch_ + "\\user");
        machine_ = create(HKEY_CURRENT_USER, scratch_ + "\\machine");
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, user_), ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_), ERROR_SUCCESS);
    }

    void TearDown() override
    {
        for (auto &[root, path] : locked_)
            set_dacl(root, path, "D:(A;;KA;;;WD)");
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(user_);
        RegCloseKey(machine_);
        EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, scratch_.c_str()), ERROR_SUCCESS);
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ZelTests"); // the last test out removes the parent too
    }

    static HKEY create(HKEY root, const std::string &path)
    {
        // Another test's TearDown may remove the shared parent key while
        // this one creates below it: the creation is tried again.
        HKEY key = nullptr;
        LONG status = ERROR_KEY_DELETED;
        for (int tries = 0; status == ERROR_KEY_DELETED && tries < 100; ++tries)
            status = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | k64, nullptr, &key, nullptr);
        EXPECT_EQ(status, ERROR_SUCCESS) << path;
        return key;
    }

    static void put(HKEY root, const std::string &path, const char *name, DWORD type, const void *data, DWORD bytes)
    {
        HKEY key = create(root, path);
        EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE *>(data), bytes), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void put_string(HKEY root, const std::string &path, const char *name, const std::string &text,
                           DWORD type = REG_SZ)
    {
        put(root, path, name, type, text.c_str(), DWORD(text.size() + 1));
    }
    static void put_dword(HKEY root, const std::string &path, const char *name, DWORD value)
    {
        put(root, path, name, REG_DWORD, &value, sizeof value);
    }

    static Stored stored(HKEY root, const std::string &path, const char *name)
    {
        Stored value;
        HKEY key = nullptr;
        if ((value.status = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | k64, &key)) != ERROR_SUCCESS)
            return value;
        char data[1024];
        DWORD bytes = sizeof data;
        value.status = RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE *>(data), &bytes);
        if (value.status == ERROR_SUCCESS)
            value.data.assign(data, bytes);
        RegCloseKey(key);
        return value;
    }

    static bool exists(HKEY root, const std::string &path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | k64, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    static void set_dacl(HKEY root, const std::string &path, const char *sddl)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC | k64, &key), ERROR_SUCCESS) << path;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr));
        EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
        LocalFree(descriptor);
        RegCloseKey(key);
    }

    // Everyone may read the key and change its list, nobody may write to it:
    // an open for writing fails with access denied.
    void deny_writes(HKEY root, const std::string &path)
    {
        set_dacl(root, path, "D:P(A;;KRWD;;;WD)");
        locked_.push_back({root, path});
    }

    std::string scratch_;
    HKEY user_ = nullptr, machine_ = nullptr; // the scratch roots behind the predefined keys
    std::vector<std::pair<HKEY, std::string>> locked_;
};

} // namespace zel::test

#endif
