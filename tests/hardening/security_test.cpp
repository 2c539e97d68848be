// The permission functions under faults and long names: every platform call
// and allocation of both functions failing once in turn, each with a code of
// its own that must come back in the out-parameter, and names read from the
// end of a no-access page.
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocator_log.h"
#include "support/fault_plan.h"
#include "support/fault_seam.h"
#include "support/guard_page.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::PlatformCalls;
using zel::test::FailingEntry;
using zel::test::FaultPlan;
using zel::test::Swap;

FaultPlan &plan() { return FaultPlan::current(); }

// The code each failing call leaves; the platform's own lookup of the
// missing group leaves 1332.
const std::map<std::string, DWORD> kCodes = {
    {"CreateWellKnownSid", ERROR_INVALID_PARAMETER},
    {"LookupAccountNameW", ERROR_TRUSTED_RELATIONSHIP_FAILURE},
    {"SetEntriesInAclA", ERROR_INVALID_ACL},
    {"LocalAlloc", ERROR_OUTOFMEMORY},
    {"InitializeSecurityDescriptor", ERROR_INVALID_SECURITY_DESCR},
    {"SetSecurityDescriptorOwner", ERROR_INVALID_SID},
    {"SetSecurityDescriptorDacl", ERROR_BAD_DESCRIPTOR_FORMAT},
    {"CreateFileW", ERROR_SHARING_VIOLATION},
    {"GetFileType", ERROR_INVALID_HANDLE},
    {"GetFileInformationByHandleEx", ERROR_INVALID_FUNCTION},
    {"GetFinalPathNameByHandleW", ERROR_NOT_ENOUGH_QUOTA},
    {"GetFullPathNameW", ERROR_FILENAME_EXCED_RANGE},
    {"GetLongPathNameW", ERROR_INVALID_NAME},
    {"SetKernelObjectSecurity", ERROR_ACCESS_DENIED},
    {"SetSecurityInfo", ERROR_PRIVILEGE_NOT_HELD},
    {"SetNamedSecurityInfoW", ERROR_INVALID_OWNER},
    {"allocate", ERROR_NOT_ENOUGH_MEMORY},
};

// Fails with the call's code when the plan says so.
bool fails(const char *call)
{
    if (!plan().fail(call))
        return false;
    SetLastError(kCodes.at(call));
    return true;
}

std::vector<HLOCAL> local_live; // lists and descriptors not yet given to LocalFree

class HardPermissions : public testing::Test {
protected:
    void SetUp() override
    {
        plan_.count_allocations(heap_);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        file_ = std::wstring(temp) + L"zel-hard-security-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        CloseHandle(CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    void TearDown() override { DeleteFileW(file_.c_str()); }

    std::wstring file_;
    FaultPlan plan_;
    zel::test::AllocatorLog heap_;
    FailingEntry<&PlatformCalls::CreateWellKnownSid> well_known_{FALSE, kCodes.at("CreateWellKnownSid")};
    FailingEntry<&PlatformCalls::LookupAccountNameW> lookup_{FALSE, kCodes.at("LookupAccountNameW")};
    Swap<decltype(platform.SetEntriesInAclA)> entries_{
        platform.SetEntriesInAclA, [](ULONG count, PEXPLICIT_ACCESS_A entries, PACL old_acl, PACL *new_acl) -> DWORD {
            if (plan().fail("SetEntriesInAclA"))
                return kCodes.at("SetEntriesInAclA");
            const DWORD code = SetEntriesInAclA(count, entries, old_acl, new_acl);
            if (code == ERROR_SUCCESS)
                local_live.push_back(*new_acl);
            return code;
        }};
    Swap<decltype(platform.LocalAlloc)> local_alloc_{platform.LocalAlloc, [](UINT flags, SIZE_T bytes) -> HLOCAL {
        if (fails("LocalAlloc"))
            return nullptr;
        HLOCAL block = LocalAlloc(flags, bytes);
        local_live.push_back(block);
        return block;
    }};
    Swap<decltype(platform.LocalFree)> local_free_{platform.LocalFree, [](HLOCAL block) {
        local_live.erase(std::remove(local_live.begin(), local_live.end(), block), local_live.end());
        return LocalFree(block);
    }};
    FailingEntry<&PlatformCalls::InitializeSecurityDescriptor> init_descriptor_{
        FALSE, kCodes.at("InitializeSecurityDescriptor")};
    FailingEntry<&PlatformCalls::SetSecurityDescriptorOwner> set_owner_{FALSE, kCodes.at("SetSecurityDescriptorOwner")};
    FailingEntry<&PlatformCalls::SetSecurityDescriptorDacl> set_dacl_{FALSE, kCodes.at("SetSecurityDescriptorDacl")};
    FailingEntry<&PlatformCalls::CreateFileW> open_{INVALID_HANDLE_VALUE, kCodes.at("CreateFileW")};
    FailingEntry<&PlatformCalls::GetFileType> file_type_{FILE_TYPE_UNKNOWN, kCodes.at("GetFileType")};
    FailingEntry<&PlatformCalls::GetFileInformationByHandleEx> file_information_{
        FALSE, kCodes.at("GetFileInformationByHandleEx")};
    FailingEntry<&PlatformCalls::GetFinalPathNameByHandleW> final_path_{0, kCodes.at("GetFinalPathNameByHandleW")};
    FailingEntry<&PlatformCalls::GetFullPathNameW> full_path_{0, kCodes.at("GetFullPathNameW")};
    FailingEntry<&PlatformCalls::GetLongPathNameW> long_path_{0, kCodes.at("GetLongPathNameW")};
    FailingEntry<&PlatformCalls::SetKernelObjectSecurity> file_security_{FALSE, kCodes.at("SetKernelObjectSecurity")};
    FailingEntry<&PlatformCalls::SetSecurityInfo> object_security_{kCodes.at("SetSecurityInfo")};
    // The writes' failure is their result, not the thread's error.
    FailingEntry<&PlatformCalls::SetNamedSecurityInfoW> named_security_{kCodes.at("SetNamedSecurityInfoW")};
};

TEST_F(HardPermissions, EveryFailingCallGivesItsCodeAndReleasesEverything)
{
    using Call = std::function<SHORT(const wchar_t *, DWORD *)>;
    const std::pair<const char *, Call> calls[] = {
        {"file", [](const wchar_t *path, DWORD *error) { return ZELSetFilePermission(path, error); }},
        {"object", [](const wchar_t *path, DWORD *error) { return ZELSetPermission(path, 1, 0, error); }},
        {"object, authenticated users", [](const wchar_t *path, DWORD *error) { return ZELSetPermission(path, 1, 1, error); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        plan_.each_call_in_turn([&] {
            heap_.clear();
            local_live.clear();
            DWORD error = 0xC0FFEE;
            const SHORT result = call(file_.c_str(), &error);
            const std::string &failed = plan_.failed();
            SCOPED_TRACE(failed);
            // Only the missing group (the platform's own 1332) is no failure;
            // a lookup that cannot answer fails the call like any other step.
            if (failed.empty()) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(error, DWORD(ERROR_NONE_MAPPED));
            } else {
                EXPECT_EQ(result, -1);
                EXPECT_EQ(error, kCodes.at(failed)) << "the failing step's own code";
            }
            EXPECT_TRUE(heap_.live().empty()) << "a SID was not released";
            EXPECT_TRUE(local_live.empty()) << "a list or descriptor was not released";
        });
    }
    RecordProperty("faults", int(plan_.injected));
}

// Names of every length up to what a page holds, read from its end: the
// platform refuses those that name nothing, with its code.
TEST_F(HardPermissions, LongNamesAreReadWithinTheirTerminator)
{
    zel::test::GuardedPage page;
    ASSERT_TRUE(page.ready());
    const std::wstring missing = L"C:\\zel-missing\\";
    for (size_t length : {missing.size() + 1, size_t(259), size_t(260), size_t(261), size_t(1000), size_t(2047)}) {
        SCOPED_TRACE(length);
        const std::wstring name = missing + std::wstring(length - missing.size(), L'n');
        const wchar_t *placed = page.place_at_end(name.c_str(), name.size() + 1);
        DWORD error = 0;
        EXPECT_EQ(ZELSetFilePermission(placed, &error), -1);
        EXPECT_NE(error, 0u);
        error = 0;
        EXPECT_EQ(ZELSetPermission(placed, 1, 1, &error), -1);
        EXPECT_NE(error, 0u);
        EXPECT_TRUE(heap_.live().empty());
        EXPECT_TRUE(local_live.empty());
    }
}

} // namespace
