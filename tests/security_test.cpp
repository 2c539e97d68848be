// Access control: the SIDs, and the list the permission functions hand the
// platform.  Wine stores no list on files or folders, so those are checked as
// the descriptor, list and owner captured at the seam; registry keys keep
// their list and are read back for real.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory.h"
#include "security/named_object.h"
#include "security/sids.h"
#include "support/host_facts.h"
#include "support/unix_command.h"
#include "support/allocator_log.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::Swap;

zel::test::AllocatorLog &heap() { return zel::test::AllocatorLog::current(); }

constexpr DWORD kUntouched = 0xC0FFEE;
constexpr wchar_t kServiceGroup[] = L"KV Service Accounts";
// Stands for the group on a machine that has it.
constexpr wchar_t kServiceGroupSid[] = L"S-1-5-21-1004336348-1177238915-682003330-1013";

std::wstring sid_text(PSID sid)
{
    LPWSTR text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text))
        return L"(none)";
    std::wstring result(text);
    LocalFree(text);
    return result;
}

std::wstring descriptor_text(PSECURITY_DESCRIPTOR descriptor)
{
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr))
        return L"(unreadable)";
    std::wstring result(text);
    LocalFree(text);
    return result;
}

std::wstring acl_text(PACL acl)
{
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    return descriptor_text(&descriptor);
}

// How the faked platform behaves, and what it saw.
enum class GroupLookup { Real, Found, SecondCallFails, InvalidSid };

struct FakePlatform {
    GroupLookup group = GroupLookup::Real;
    SID_NAME_USE group_use = SidTypeAlias;
    const wchar_t *group_domain = nullptr; // null: this computer's name
    const char *failing = nullptr;
    DWORD failing_code = 0;
    DWORD reparse_tag = 0; // the object named is a reparse point of this tag
    bool long_names_refused = false; // GetLongPathNameW fails with failing_code
    bool case_kept = false;          // GetLongPathNameW keeps a long name's case as given, as Windows does

    int lookups = 0;
    int writes = 0; // calls that changed an object
    std::vector<TRUSTEE_TYPE> trustee_types;
    bool entries_as_documented = true;
    std::vector<HLOCAL> local_live; // lists and descriptors not yet given to LocalFree

    struct FileCall {
        std::wstring path;
        SECURITY_INFORMATION information;
        std::wstring descriptor;
    };
    std::vector<FileCall> file_calls;
    struct NamedCall {
        std::wstring name;
        SE_OBJECT_TYPE type;
        SECURITY_INFORMATION information;
        std::wstring owner, dacl;
        bool group, sacl;
    };
    std::vector<NamedCall> named_calls;
};
FakePlatform fake;

bool fails(const char *step) { return fake.failing != nullptr && strcmp(fake.failing, step) == 0; }

BOOL fail_with_last_error()
{
    SetLastError(fake.failing_code);
    return FALSE;
}

BOOL WINAPI lookup_account(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sid_size, LPWSTR domain,
                           LPDWORD domain_size, PSID_NAME_USE use)
{
    ++fake.lookups;
    if (fake.group == GroupLookup::Real || system != nullptr || wcscmp(account, kServiceGroup) != 0)
        return LookupAccountNameW(system, account, sid, sid_size, domain, domain_size, use);

    PSID group = nullptr;
    ConvertStringSidToSidW(kServiceGroupSid, &group);
    const DWORD needed = GetLengthSid(group);
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD computer_length = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(computer, &computer_length);
    const std::wstring group_domain = fake.group_domain != nullptr ? fake.group_domain : computer;
    BOOL result = FALSE;
    if (sid == nullptr || *sid_size < needed || *domain_size < group_domain.size() + 1) {
        *sid_size = needed;
        *domain_size = DWORD(group_domain.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else if (fake.group == GroupLookup::SecondCallFails) {
        SetLastError(ERROR_TRUSTED_RELATIONSHIP_FAILURE);
    } else {
        if (fake.group == GroupLookup::Found)
            CopySid(*sid_size, sid, group);
        wcscpy(domain, group_domain.c_str());
        *domain_size = DWORD(group_domain.size());
        *use = fake.group_use;
        result = TRUE;
    }
    LocalFree(group);
    return result;
}

DWORD WINAPI set_entries(ULONG count, PEXPLICIT_ACCESS_A entries, PACL old_acl, PACL *new_acl)
{
    for (ULONG i = 0; i < count; ++i) {
        const EXPLICIT_ACCESS_A &entry = entries[i];
        fake.trustee_types.push_back(entry.Trustee.TrusteeType);
        fake.entries_as_documented = fake.entries_as_documented && entry.grfAccessMode == GRANT_ACCESS &&
                                     entry.Trustee.TrusteeForm == TRUSTEE_IS_SID &&
                                     entry.Trustee.pMultipleTrustee == nullptr &&
                                     entry.Trustee.MultipleTrusteeOperation == NO_MULTIPLE_TRUSTEE;
    }
    if (fails("SetEntriesInAclA"))
        return fake.failing_code;
    const DWORD code = SetEntriesInAclA(count, entries, old_acl, new_acl);
    if (code == ERROR_SUCCESS)
        fake.local_live.push_back(*new_acl);
    return code;
}

// The object behind a handle, by its final path in plain form.
std::wstring handle_path(HANDLE object)
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleW(object, path, DWORD(std::size(path)), 0);
    const std::wstring named(path, length < std::size(path) ? length : 0);
    return named.rfind(L"\\\\?\\", 0) == 0 ? named.substr(4) : named;
}

BOOL WINAPI set_file_security(HANDLE object, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor)
{
    fake.file_calls.push_back({handle_path(object), information, descriptor_text(descriptor)});
    if (fails("SetKernelObjectSecurity"))
        return fail_with_last_error();
    const BOOL written = SetKernelObjectSecurity(object, information, descriptor);
    fake.writes += written != FALSE;
    return written;
}

DWORD WINAPI set_named_security(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID owner,
                                PSID group, PACL dacl, PACL sacl)
{
    fake.named_calls.push_back(
        {name, type, information, sid_text(owner), acl_text(dacl), group != nullptr, sacl != nullptr});
    if (fails("SetNamedSecurityInfoW")) {
        SetLastError(0); // the code is the result alone
        return fake.failing_code;
    }
    const DWORD code = SetNamedSecurityInfoW(name, type, information, owner, group, dacl, sacl);
    fake.writes += code == ERROR_SUCCESS;
    return code;
}

DWORD WINAPI set_security(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID owner,
                          PSID group, PACL dacl, PACL sacl)
{
    fake.named_calls.push_back(
        {handle_path(object), type, information, sid_text(owner), acl_text(dacl), group != nullptr, sacl != nullptr});
    if (fails("SetSecurityInfo")) {
        SetLastError(0);
        return fake.failing_code;
    }
    const DWORD code = SetSecurityInfo(object, type, information, owner, group, dacl, sacl);
    fake.writes += code == ERROR_SUCCESS;
    return code;
}

// What the handle's file is, as the platform would report it: a reparse
// point of the tag set here (Wine reports none), or the platform's answer.
BOOL WINAPI file_information(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD bytes)
{
    if (fails("GetFileInformationByHandleEx"))
        return fail_with_last_error();
    const BOOL answered = GetFileInformationByHandleEx(file, kind, information, bytes);
    if (answered && kind == FileAttributeTagInfo && fake.reparse_tag != 0) {
        auto *tag = static_cast<FILE_ATTRIBUTE_TAG_INFO *>(information);
        tag->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        tag->ReparseTag = fake.reparse_tag;
    }
    return answered;
}

class SecurityTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake = {};
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"zel-security-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        file_ = folder_ + L"\\object.txt";
        HANDLE file = CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    void TearDown() override
    {
        DeleteFileW(file_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }

    // Every SID went back to the library's allocator, and every list and
    // descriptor to LocalFree.
    static void expect_everything_released()
    {
        EXPECT_TRUE(heap().live().empty()) << heap().live().size() << " blocks of the library's allocator left";
        EXPECT_TRUE(fake.local_live.empty()) << fake.local_live.size() << " lists or descriptors left";
    }

    std::wstring folder_, file_;

    static void reset()
    {
        fake = {};
        heap().reset();
    }

    zel::test::AllocatorLog allocator_;
    Swap<decltype(platform.LookupAccountNameW)> lookup_{platform.LookupAccountNameW, lookup_account};
    Swap<decltype(platform.SetEntriesInAclA)> entries_{platform.SetEntriesInAclA, set_entries};
    Swap<decltype(platform.LocalAlloc)> local_alloc_{platform.LocalAlloc, [](UINT flags, SIZE_T bytes) -> HLOCAL {
        if (fails("LocalAlloc")) {
            SetLastError(fake.failing_code);
            return nullptr;
        }
        HLOCAL block = LocalAlloc(flags, bytes);
        fake.local_live.push_back(block);
        return block;
    }};
    Swap<decltype(platform.LocalFree)> local_free_{platform.LocalFree, [](HLOCAL block) {
        const auto found = std::find(fake.local_live.begin(), fake.local_live.end(), block);
        if (found != fake.local_live.end())
            fake.local_live.erase(found);
        return LocalFree(block);
    }};
    Swap<decltype(platform.InitializeSecurityDescriptor)> init_descriptor_{
        platform.InitializeSecurityDescriptor, [](PSECURITY_DESCRIPTOR descriptor, DWORD revision) -> BOOL {
            return fails("InitializeSecurityDescriptor") ? fail_with_last_error()
                                                         : InitializeSecurityDescriptor(descriptor, revision);
        }};
    Swap<decltype(platform.SetSecurityDescriptorOwner)> set_owner_{
        platform.SetSecurityDescriptorOwner, [](PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted) -> BOOL {
            return fails("SetSecurityDescriptorOwner") ? fail_with_last_error()
                                                       : SetSecurityDescriptorOwner(descriptor, owner, defaulted);
        }};
    Swap<decltype(platform.GetComputerNameW)> computer_name_{
        platform.GetComputerNameW, [](LPWSTR buffer, LPDWORD size) -> BOOL {
            return fails("GetComputerNameW") ? fail_with_last_error() : GetComputerNameW(buffer, size);
        }};
    Swap<decltype(platform.SetSecurityDescriptorDacl)> set_dacl_{
        platform.SetSecurityDescriptorDacl,
        [](PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted) -> BOOL {
            return fails("SetSecurityDescriptorDacl") ? fail_with_last_error()
                                                      : SetSecurityDescriptorDacl(descriptor, present, dacl, defaulted);
        }};
    Swap<decltype(platform.SetKernelObjectSecurity)> file_security_{platform.SetKernelObjectSecurity,
                                                                   set_file_security};
    Swap<decltype(platform.SetSecurityInfo)> security_{platform.SetSecurityInfo, set_security};
    Swap<decltype(platform.GetLongPathNameW)> long_names_{
        platform.GetLongPathNameW, [](LPCWSTR name, LPWSTR path, DWORD room) -> DWORD {
            if (fake.long_names_refused)
                return DWORD(fail_with_last_error());
            if (!fake.case_kept)
                return GetLongPathNameW(name, path, room);
            const DWORD length = DWORD(wcslen(name));
            if (room <= length)
                return length + 1;
            wmemcpy(path, name, length + 1);
            return length;
        }};
    Swap<decltype(platform.GetFileInformationByHandleEx)> file_information_{platform.GetFileInformationByHandleEx,
                                                                            file_information};
    Swap<decltype(platform.SetNamedSecurityInfoW)> named_security_{platform.SetNamedSecurityInfoW,
                                                                   set_named_security};
};

const std::wstring kFixedEntries = L"D:(A;;GR;;;BO)(A;;GA;;;BA)";
const std::wstring kOwnerAndFixedEntries = L"O:BA" + kFixedEntries;
const std::wstring kInheritedEntries = L"D:(A;OICI;GR;;;BO)(A;OICI;GA;;;BA)";
const std::wstring kInheritedGroupEntry = std::wstring(L"(A;OICI;GA;;;") + kServiceGroupSid + L")";
const std::vector<TRUSTEE_TYPE> kFixedTrustees = {TRUSTEE_IS_WELL_KNOWN_GROUP, TRUSTEE_IS_WELL_KNOWN_GROUP};
const std::vector<TRUSTEE_TYPE> kGroupTrustees = {TRUSTEE_IS_WELL_KNOWN_GROUP, TRUSTEE_IS_WELL_KNOWN_GROUP,
                                                  TRUSTEE_IS_GROUP};

// ---- SIDs ------------------------------------------------------------------------

TEST_F(SecurityTest, WellKnownSidsAreBuiltInBlocksOfTheMaximumSize)
{
    const std::pair<WELL_KNOWN_SID_TYPE, const wchar_t *> cases[] = {
        {WinBuiltinBackupOperatorsSid, L"S-1-5-32-551"},
        {WinBuiltinAdministratorsSid, L"S-1-5-32-544"},
        {WinAuthenticatedUserSid, L"S-1-5-11"},
    };
    for (const auto &[type, text] : cases) {
        DWORD error = kUntouched;
        PSID sid = zel::NewWellKnownSid(type, &error);
        EXPECT_EQ(sid_text(sid), text);
        EXPECT_EQ(error, kUntouched);
        zel::release(sid);
    }
    EXPECT_EQ(heap().sizes, std::vector<size_t>(3, SECURITY_MAX_SID_SIZE));

    DWORD error = kUntouched;
    EXPECT_EQ(zel::NewWellKnownSid(static_cast<WELL_KNOWN_SID_TYPE>(-1), &error), nullptr);
    EXPECT_NE(error, kUntouched);
    EXPECT_NE(error, 0u);

    heap().refuse_only(1);
    EXPECT_EQ(zel::NewWellKnownSid(WinBuiltinAdministratorsSid, &error), nullptr);
    EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
    expect_everything_released();
}

TEST_F(SecurityTest, AccountLookupGivesTheSidOrTheFailuresCode)
{
    DWORD error = kUntouched;
    EXPECT_EQ(zel::AccountSidFromName(L"Administrators", nullptr, &error), 0);
    EXPECT_EQ(fake.lookups, 0);
    EXPECT_EQ(error, kUntouched);

    PSID sid = reinterpret_cast<PSID>(1);
    SID_NAME_USE use = SidTypeUnknown;
    ASSERT_EQ(zel::AccountSidFromName(L"Administrators", &sid, &error, &use), 1);
    EXPECT_EQ(sid_text(sid), L"S-1-5-32-544");
    EXPECT_EQ(use, SidTypeAlias);
    EXPECT_EQ(error, kUntouched);
    zel::release(sid);

    struct Case {
        const char *name;
        GroupLookup group;
        int failing_allocation;
        DWORD code;
    };
    const Case cases[] = {
        {"no such account", GroupLookup::Real, 0, ERROR_NONE_MAPPED},
        {"second lookup fails", GroupLookup::SecondCallFails, 0, ERROR_TRUSTED_RELATIONSHIP_FAILURE},
        {"invalid SID", GroupLookup::InvalidSid, 0, ERROR_INVALID_SID},
        {"no memory for the SID", GroupLookup::Found, 1, ERROR_NOT_ENOUGH_MEMORY},
        {"no memory for the domain", GroupLookup::Found, 2, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        fake.group = c.group;
        heap().refuse_only(c.failing_allocation);
        sid = reinterpret_cast<PSID>(1);
        error = kUntouched;
        EXPECT_EQ(zel::AccountSidFromName(kServiceGroup, &sid, &error), 0);
        EXPECT_EQ(sid, nullptr);
        EXPECT_EQ(error, c.code);
        expect_everything_released();
    }
}

// ---- ZELSetFilePermission --------------------------------------------------------

TEST_F(SecurityTest, FileGetsTheFixedListAndTheAdministratorsAsOwner)
{
    DWORD error = kUntouched;
    EXPECT_EQ(ZELSetFilePermission(file_.c_str(), &error), 0);
    EXPECT_EQ(error, DWORD(ERROR_NONE_MAPPED)) << "the test prefix has no such group";

    ASSERT_EQ(fake.file_calls.size(), 1u);
    // Owner and list in one write, the list exactly as built.
    EXPECT_EQ(fake.file_calls[0].path, file_);
    EXPECT_EQ(fake.file_calls[0].information,
              SECURITY_INFORMATION(OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION));
    EXPECT_EQ(fake.file_calls[0].descriptor, kOwnerAndFixedEntries);
    EXPECT_EQ(fake.trustee_types, kFixedTrustees);
    EXPECT_TRUE(fake.entries_as_documented);
    EXPECT_TRUE(fake.named_calls.empty());
    expect_everything_released();
}

TEST_F(SecurityTest, ThePresentGroupGetsTheThirdEntry)
{
    fake.group = GroupLookup::Found;
    DWORD error = kUntouched;
    EXPECT_EQ(ZELSetFilePermission(folder_.c_str(), &error), 0);
    EXPECT_EQ(error, kUntouched) << "a successful call leaves the caller's value";
    ASSERT_EQ(fake.file_calls.size(), 1u);
    EXPECT_EQ(fake.file_calls[0].descriptor, kOwnerAndFixedEntries + L"(A;;GA;;;" + kServiceGroupSid + L")");
    EXPECT_EQ(fake.trustee_types, kGroupTrustees);
    expect_everything_released();
}

// Only the computer's own local group: not a user or a group of that name,
// nor a group of the domain, which the lookup finds when the computer has
// none of its own.
TEST_F(SecurityTest, AnAccountOfTheGroupsNameThatIsNoLocalGroupGetsNoEntry)
{
    fake.group = GroupLookup::Found;
    const std::pair<SID_NAME_USE, const wchar_t *> cases[] = {
        {SidTypeUser, nullptr},
        {SidTypeGroup, nullptr},
        {SidTypeWellKnownGroup, nullptr},
        {SidTypeAlias, L"CORP"},
        {SidTypeAlias, L"BUILTIN"},
        {SidTypeGroup, L"CORP"},
    };
    for (const auto &[use, domain] : cases) {
        SCOPED_TRACE(testing::Message() << use << " " << (domain ? domain : L"(this computer)"));
        fake.group_use = use;
        fake.group_domain = domain;
        fake.file_calls.clear();
        fake.named_calls.clear();
        DWORD error = kUntouched;
        EXPECT_EQ(ZELSetFilePermission(file_.c_str(), &error), 0);
        EXPECT_EQ(error, DWORD(ERROR_NO_SUCH_ALIAS));
        ASSERT_EQ(fake.file_calls.size(), 1u);
        EXPECT_EQ(fake.file_calls[0].descriptor, kOwnerAndFixedEntries);

        error = kUntouched;
        EXPECT_EQ(ZELSetPermission(file_.c_str(), 1, 0, &error), 0);
        EXPECT_EQ(error, DWORD(ERROR_NO_SUCH_ALIAS));
        ASSERT_EQ(fake.named_calls.size(), 1u);
        EXPECT_EQ(fake.named_calls[0].dacl, kInheritedEntries);
    }
    expect_everything_released();

    // The computer's name in another case is still this computer.
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(computer, &length));
    const std::wstring lower = _wcslwr(computer);
    fake.group_use = SidTypeAlias;
    fake.group_domain = lower.c_str();
    fake.file_calls.clear();
    DWORD error = kUntouched;
    EXPECT_EQ(ZELSetFilePermission(file_.c_str(), &error), 0);
    EXPECT_EQ(error, kUntouched);
    ASSERT_EQ(fake.file_calls.size(), 1u);
    EXPECT_EQ(fake.file_calls[0].descriptor, kOwnerAndFixedEntries + L"(A;;GA;;;" + kServiceGroupSid + L")");
    expect_everything_released();
}

// Only a name that is not mapped means "no group"; a lookup that could not
// answer fails the call before anything is written, or the group's services
// would be shut out of the object while the caller heard it worked.
TEST_F(SecurityTest, AGroupLookupThatFailsWritesNothing)
{
    struct Case {
        const char *what;
        GroupLookup group;
        int failing_allocation; // the group's SID and domain come after the two built-in SIDs
        const char *failing;
        DWORD code;
    };
    const Case cases[] = {
        {"the domain cannot be asked", GroupLookup::SecondCallFails, 0, nullptr, ERROR_TRUSTED_RELATIONSHIP_FAILURE},
        {"invalid SID", GroupLookup::InvalidSid, 0, nullptr, ERROR_INVALID_SID},
        {"no memory for the SID", GroupLookup::Found, 3, nullptr, ERROR_NOT_ENOUGH_MEMORY},
        {"no memory for the domain", GroupLookup::Found, 4, nullptr, ERROR_NOT_ENOUGH_MEMORY},
        {"no computer name", GroupLookup::Found, 0, "GetComputerNameW", ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int authenticated_users : {-1, 0, 1}) {
            reset();
            fake.group = c.group;
            fake.failing = c.failing;
            fake.failing_code = c.code;
            heap().refuse_only(c.failing_allocation);
            DWORD error = kUntouched;
            const SHORT result = authenticated_users < 0 ? ZELSetFilePermission(file_.c_str(), &error)
                                                         : ZELSetPermission(file_.c_str(), 1, authenticated_users, &error);
            EXPECT_EQ(result, -1);
            EXPECT_EQ(error, c.code);
            EXPECT_TRUE(fake.file_calls.empty());
            EXPECT_TRUE(fake.named_calls.empty());
            expect_everything_released();
        }
    }
}

// ---- ZELSetPermission ------------------------------------------------------------

TEST_F(SecurityTest, KindSelectsTheObjectTypeOfAProtectedInheritableList)
{
    HKEY key = nullptr;
    const std::wstring subkey = L"Software\\zel-security-kinds-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);

    struct Case {
        int kind;
        std::wstring name;
        SE_OBJECT_TYPE type;
    };
    const Case cases[] = {
        {1, folder_, SE_FILE_OBJECT},
        {2, L"CURRENT_USER\\" + subkey, SE_REGISTRY_KEY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        fake.named_calls.clear();
        DWORD error = kUntouched;
        EXPECT_EQ(ZELSetPermission(c.name.c_str(), c.kind, 0, &error), 0);
        EXPECT_EQ(error, DWORD(ERROR_NONE_MAPPED));
        ASSERT_EQ(fake.named_calls.size(), 1u);
        const FakePlatform::NamedCall &call = fake.named_calls[0];
        EXPECT_EQ(call.name, c.name);
        EXPECT_EQ(call.type, c.type);
        EXPECT_EQ(call.information, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION);
        EXPECT_EQ(call.dacl, kInheritedEntries);
        EXPECT_EQ(call.owner, L"(none)");
        EXPECT_FALSE(call.group);
        EXPECT_FALSE(call.sacl);
    }
    EXPECT_TRUE(fake.file_calls.empty());
    expect_everything_released();
    RegDeleteKeyW(HKEY_CURRENT_USER, subkey.c_str());
}

// Any kind but a file-system object or a registry key is refused before
// anything is made or written (Wine would accept the unknown type and
// report success).
TEST_F(SecurityTest, AnInvalidKindIsRefusedAndWritesNothing)
{
    for (int kind : {0, 7, 3, -1}) {
        SCOPED_TRACE(kind);
        reset();
        DWORD error = kUntouched;
        EXPECT_EQ(ZELSetPermission(folder_.c_str(), kind, 1, &error), -1);
        EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_TRUE(fake.named_calls.empty());
        EXPECT_EQ(fake.writes, 0);
        EXPECT_EQ(fake.lookups, 0);
        EXPECT_TRUE(heap().allocated.empty()) << "no SID was made";
    }
}

TEST_F(SecurityTest, AuthenticatedUsersReadLastWithTheSameInheritance)
{
    fake.group = GroupLookup::Found;
    for (int flag : {1, 2, -1}) {
        SCOPED_TRACE(flag);
        fake.named_calls.clear();
        fake.trustee_types.clear();
        DWORD error = kUntouched;
        EXPECT_EQ(ZELSetPermission(folder_.c_str(), 1, flag, &error), 0);
        EXPECT_EQ(error, kUntouched);
        ASSERT_EQ(fake.named_calls.size(), 1u);
        EXPECT_EQ(fake.named_calls[0].dacl, kInheritedEntries + kInheritedGroupEntry + L"(A;OICI;GR;;;AU)");
        std::vector<TRUSTEE_TYPE> expected = kGroupTrustees;
        expected.push_back(TRUSTEE_IS_WELL_KNOWN_GROUP);
        EXPECT_EQ(fake.trustee_types, expected);
    }
    expect_everything_released();
}

// Wine keeps a registry key's entries (though not the protected flag).
TEST_F(SecurityTest, RegistryKeyListReadsBack)
{
    const std::wstring subkey = L"Software\\zel-security-key-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring name = L"CURRENT_USER\\" + subkey;
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);

        DWORD error = kUntouched;
        EXPECT_EQ(ZELSetPermission(name.c_str(), 2, flag, &error), 0);

        PSECURITY_DESCRIPTOR descriptor = nullptr;
        PACL dacl = nullptr;
        ASSERT_EQ(GetNamedSecurityInfoW(name.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &dacl, nullptr, &descriptor),
                  DWORD(ERROR_SUCCESS));
        const std::wstring text = descriptor_text(descriptor);
        LocalFree(descriptor);
        const std::wstring entries = text.substr(text.find(L'(')); // the list's flags are Wine's own
        EXPECT_EQ(L"D:" + entries, kInheritedEntries + (flag ? L"(A;OICI;GR;;;AU)" : L""));
        EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, subkey.c_str()), ERROR_SUCCESS);
    }
    expect_everything_released();
}

// ---- both ------------------------------------------------------------------------

TEST_F(SecurityTest, MissingObjectsGiveThePlatformsCode)
{
    const std::wstring missing_file = folder_ + L"\\missing.txt";
    const std::wstring missing_folder = folder_ + L"\\missing\\object.txt";
    for (const auto &[path, code] : {std::pair{missing_file, DWORD(ERROR_FILE_NOT_FOUND)},
                                     std::pair{missing_folder, DWORD(ERROR_PATH_NOT_FOUND)}}) {
        SCOPED_TRACE(testing::Message() << code);
        DWORD error = kUntouched;
        EXPECT_EQ(ZELSetFilePermission(path.c_str(), &error), -1);
        EXPECT_EQ(error, code);
        error = kUntouched;
        EXPECT_EQ(ZELSetPermission(path.c_str(), 1, 1, &error), -1);
        EXPECT_EQ(error, code);
    }
    EXPECT_TRUE(fake.named_calls.empty());
    EXPECT_TRUE(fake.file_calls.empty());
    expect_everything_released();
}

// Both calls change the object named and nothing a name leads on to.  A
// device is no file (NUL in any folder too).  A link or junction named is
// opened as itself and refused: Wine reports no reparse point for its Unix
// links, so the seam gives the tags Windows reports; other reparse points
// (deduplicated, cloud files) are ordinary files.  A link at an earlier
// component is a real Unix link of the prefix: the object's final path is
// not the name.
TEST_F(SecurityTest, ALinkOrADeviceIsRefusedByBothCalls)
{
    const std::wstring real = folder_ + L"\\real", link = folder_ + L"\\link";
    const std::wstring inner = real + L"\\inner.txt";
    // Wine keeps the lists written on the test's files and may then refuse
    // their removal, so under Wine the Unix side clears them.
    const auto clear = [&] {
        if (zel::test::under_wine())
            zel::test::unix_command(L"/bin/rm -rf " + zel::test::unix_path(link) + L" " + zel::test::unix_path(real));
        DeleteFileW(inner.c_str());
        RemoveDirectoryW(real.c_str());
    };
    clear(); // what a run of an earlier process of this number left
    ASSERT_TRUE(CreateDirectoryW(real.c_str(), nullptr)) << GetLastError();
    CloseHandle(CreateFileW(inner.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const bool unix_link = zel::test::under_wine() &&
                           zel::test::unix_command(L"/bin/ln -s real " + zel::test::unix_path(link)) &&
                           zel::test::exists(link + L"\\inner.txt");
    if (zel::test::under_wine()) {
        EXPECT_TRUE(unix_link) << "the prefix's Unix link was not made";
    }

    struct Case {
        const char *what;
        std::wstring name;
        DWORD tag;  // the reparse tag the seam reports for the object
        DWORD code; // 0: written
        bool case_kept = false; // the long form keeps the name's case (Wine's gives the object's)
    };
    std::vector<Case> cases = {
        {"the device NUL", L"NUL", 0, ERROR_BAD_FILE_TYPE},
        {"NUL in a folder", folder_ + L"\\NUL", 0, ERROR_BAD_FILE_TYPE},
        {"a symbolic link", file_, IO_REPARSE_TAG_SYMLINK, zel::kLinkInTheWay},
        {"a junction", folder_, IO_REPARSE_TAG_MOUNT_POINT, zel::kLinkInTheWay},
        {"a deduplicated file", file_, IO_REPARSE_TAG_DEDUP, 0},
        {"a plain file by a relative name with other separators and case", L"", 0, 0},
        {"a relative name whose case the long form keeps", L"REAL/INNER.TXT", 0, 0, true},
        {"a plain file in the device namespace", L"\\\\.\\" + file_, 0, 0},
        {"a plain file in the long namespace", L"\\\\?\\" + file_, 0, 0},
        {"a drive's root", file_.substr(0, 3), 0, 0},
    };
    if (unix_link) {
        cases.push_back({"a folder reached through a link", link + L"\\inner.txt", 0, zel::kLinkInTheWay});
    }
    // Short names are the same object.
    wchar_t short_name[MAX_PATH];
    const DWORD short_length = GetShortPathNameW(inner.c_str(), short_name, MAX_PATH);
    if (short_length != 0 && short_length < MAX_PATH && inner != short_name) {
        cases.push_back({"a short name", short_name, 0, 0});
    }
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
    cases[5].name = L"REAL/INNER.TXT";
    for (const Case &c : cases)
        for (int call = 0; call < 2; ++call) {
            SCOPED_TRACE(testing::Message() << c.what << (call == 0 ? ", file permission" : ", permission"));
            reset();
            fake.reparse_tag = c.tag;
            fake.long_names_refused = false;
            fake.case_kept = c.case_kept;
            DWORD error = kUntouched;
            const SHORT result = call == 0 ? ZELSetFilePermission(c.name.c_str(), &error)
                                           : ZELSetPermission(c.name.c_str(), 1, 0, &error);
            EXPECT_EQ(result, c.code == 0 ? 0 : -1);
            EXPECT_EQ(error, c.code == 0 ? DWORD(ERROR_NONE_MAPPED) : c.code);
            EXPECT_EQ(fake.file_calls.size() + fake.named_calls.size(), c.code == 0 ? 1u : 0u);
            expect_everything_released();
        }
    SetCurrentDirectoryW(current);

    // A caller who may pass a folder on the way but not list it cannot have
    // the name lengthened: it is compared as given.  Any other failure of
    // that call is the call's.
    for (const DWORD refusal : {DWORD(ERROR_ACCESS_DENIED), DWORD(ERROR_NOT_ENOUGH_MEMORY)}) {
        SCOPED_TRACE(refusal);
        reset();
        fake.long_names_refused = true;
        fake.failing_code = refusal;
        DWORD error = kUntouched;
        EXPECT_EQ(ZELSetPermission(inner.c_str(), 1, 0, &error), refusal == ERROR_ACCESS_DENIED ? 0 : -1);
        EXPECT_EQ(error, refusal == ERROR_ACCESS_DENIED ? DWORD(ERROR_NONE_MAPPED) : refusal);
        expect_everything_released();
    }
    clear();
}

TEST_F(SecurityTest, InvalidArgumentsChangeNothing)
{
    for (const wchar_t *name : {static_cast<const wchar_t *>(nullptr), L""}) {
        DWORD error = kUntouched;
        EXPECT_EQ(ZELSetFilePermission(name, &error), -2);
        EXPECT_EQ(error, 0u);
        error = kUntouched;
        EXPECT_EQ(ZELSetPermission(name, 1, 1, &error), -2);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(ZELSetFilePermission(name, nullptr), -2);
        EXPECT_EQ(ZELSetPermission(name, 2, 0, nullptr), -2);
    }
    EXPECT_EQ(ZELSetFilePermission(file_.c_str(), nullptr), -2);
    EXPECT_EQ(ZELSetPermission(file_.c_str(), 1, 0, nullptr), -2);

    EXPECT_TRUE(heap().allocated.empty());
    EXPECT_EQ(fake.lookups, 0);
    EXPECT_TRUE(fake.file_calls.empty());
    EXPECT_TRUE(fake.named_calls.empty());
}

struct FailingStep {
    const char *step;          // a seam entry, or null for an allocation
    int failing_allocation;
    DWORD code;
};

TEST_F(SecurityTest, EveryFailingStepGivesItsCodeAndReleasesEverything)
{
    static std::wstring target;
    target = file_;
    const FailingStep file_steps[] = {
        {nullptr, 1, ERROR_NOT_ENOUGH_MEMORY},         // Backup Operators
        {nullptr, 2, ERROR_NOT_ENOUGH_MEMORY},         // Administrators
        {"SetEntriesInAclA", 0, ERROR_INVALID_ACL},
        {"LocalAlloc", 0, ERROR_OUTOFMEMORY},
        {"InitializeSecurityDescriptor", 0, ERROR_INVALID_SECURITY_DESCR},
        {"SetSecurityDescriptorOwner", 0, ERROR_INVALID_SID},
        {"SetSecurityDescriptorDacl", 0, ERROR_BAD_DESCRIPTOR_FORMAT},
        {"GetFileInformationByHandleEx", 0, ERROR_INVALID_FUNCTION},
        {"SetKernelObjectSecurity", 0, ERROR_ACCESS_DENIED},
        // An administrator without elevation may not take ownership.
        {"SetKernelObjectSecurity", 0, ERROR_INVALID_OWNER},
    };
    const FailingStep permission_steps[] = {
        {nullptr, 1, ERROR_NOT_ENOUGH_MEMORY},
        {nullptr, 2, ERROR_NOT_ENOUGH_MEMORY},
        {nullptr, 3, ERROR_NOT_ENOUGH_MEMORY}, // Authenticated Users
        {"SetEntriesInAclA", 0, ERROR_INVALID_ACL},
        {"GetFileInformationByHandleEx", 0, ERROR_INVALID_FUNCTION},
        {"SetSecurityInfo", 0, ERROR_ACCESS_DENIED},
    };
    const auto run = [this](const FailingStep &step, auto call) {
        SCOPED_TRACE(step.step ? step.step : ("allocation " + std::to_string(step.failing_allocation)).c_str());
        reset();
        fake.failing = step.step;
        heap().refuse_only(step.failing_allocation);
        fake.failing_code = step.code;
        DWORD error = kUntouched;
        EXPECT_EQ(call(&error), -1);
        EXPECT_EQ(error, step.code);
        EXPECT_EQ(fake.writes, 0) << "a failed call leaves the object as it was";
        expect_everything_released();
    };
    for (const FailingStep &step : file_steps)
        run(step, [](DWORD *error) { return ZELSetFilePermission(target.c_str(), error); });
    for (const FailingStep &step : permission_steps)
        run(step, [](DWORD *error) { return ZELSetPermission(target.c_str(), 1, 1, error); });
}

} // namespace
