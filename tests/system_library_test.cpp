// The trust service and the terminal services, loaded at first use from the
// system directory alone: what the load is asked for, that it happens once,
// and what the exports answer while the library cannot be loaded.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system_library.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::Swap;

struct Load {
    std::wstring name;
    HANDLE file;
    DWORD flags;
};
std::vector<Load> loads;
bool loads_fail = false;

HMODULE WINAPI watched_load(LPCWSTR name, HANDLE file, DWORD flags)
{
    loads.push_back({name, file, flags});
    if (!loads_fail)
        return LoadLibraryExW(name, file, flags);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

class SystemLibraries : public testing::Test {
protected:
    void SetUp() override
    {
        // As a fresh process finds them, whatever ran before in this one.
        for (zel::SystemLibrary *library : {&zel::wintrust_library, &zel::wtsapi32_library}) {
            library->once = INIT_ONCE{};
            library->module = nullptr;
        }
        loads.clear();
        loads_fail = false;
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        self_ = path;
    }

    std::wstring self_; // an unsigned file that exists
    Swap<decltype(platform.LoadSystemLibraryExW)> load_{platform.LoadSystemLibraryExW, watched_load};
    // An interactive session, where both session texts come from the query.
    Swap<decltype(platform.ProcessIdToSessionId)> session_{platform.ProcessIdToSessionId, [](DWORD, DWORD *session) -> BOOL {
        *session = 1;
        return TRUE;
    }};
};

TEST_F(SystemLibraries, AreLoadedOnceFromTheSystemDirectoryAlone)
{
    for (int round = 0; round < 2; ++round) {
        ZELFreeMemory(ZELGetSessionName());
        ZELFreeMemory(ZELTSGetClientName());
        EXPECT_EQ(ZELVerifySignature(self_.c_str(), 1), 0);
    }
    ASSERT_EQ(loads.size(), 2u) << "each library once, at its first use";
    EXPECT_EQ(loads[0].name, L"wtsapi32.dll");
    EXPECT_EQ(loads[1].name, L"wintrust.dll");
    for (const Load &load : loads) {
        EXPECT_EQ(load.file, nullptr);
        EXPECT_EQ(load.flags, DWORD(LOAD_LIBRARY_SEARCH_SYSTEM32));
    }
    EXPECT_NE(zel::system_function(zel::wintrust_library, "WinVerifyTrust"), nullptr);
    EXPECT_EQ(zel::system_function(zel::wintrust_library, "NoSuchFunction"), nullptr);
}

TEST_F(SystemLibraries, WhileOneCannotBeLoadedItsExportsFailAsDocumentedAndTheNextUseTriesAgain)
{
    loads_fail = true;
    EXPECT_EQ(zel::system_function(zel::wtsapi32_library, "WTSFreeMemory"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(ZELGetSessionName(), nullptr);
    EXPECT_EQ(ZELTSGetClientName(), nullptr) << "a failed query has no fallback";
    EXPECT_EQ(ZELVerifySignature(self_.c_str(), 1), 0) << "no service: no file is vouched for";

    loads_fail = false;
    const size_t failed = loads.size();
    EXPECT_GE(failed, 4u) << "every use tried the load";
    EXPECT_NE(zel::system_function(zel::wtsapi32_library, "WTSFreeMemory"), nullptr);
    EXPECT_NE(zel::system_function(zel::wintrust_library, "WinVerifyTrust"), nullptr);
    EXPECT_EQ(loads.size(), failed + 2);
}

} // namespace
