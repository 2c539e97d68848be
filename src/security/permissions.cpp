// The suite's fixed access-control list on files, folders and registry keys:
// read for the Backup Operators, full access for the Administrators and, where
// the machine has it, for the local group "KV Service Accounts".
#include "base/memory.h"
#include "security/named_object.h"
#include "security/sids.h"
#include "zel.h"

namespace {

constexpr wchar_t kServiceGroup[] = L"KV Service Accounts";
constexpr size_t kMaxEntries = 6;

// A SID from the library's allocator, released with the owner.
class OwnedSid {
public:
    OwnedSid() = default;
    ~OwnedSid() { zel::release(sid_); }
    OwnedSid(const OwnedSid &) = delete;
    OwnedSid &operator=(const OwnedSid &) = delete;
    void reset(PSID sid)
    {
        zel::release(sid_);
        sid_ = sid;
    }
    PSID get() const { return sid_; }
    PSID *out() { return &sid_; }

private:
    PSID sid_ = nullptr;
};

// A block the platform hands out for LocalFree, released with the owner.
template <class T> class LocalBlock {
public:
    LocalBlock() = default;
    explicit LocalBlock(T block) : block_(block) {}
    ~LocalBlock()
    {
        if (block_ != nullptr)
            zel::platform.LocalFree(block_);
    }
    LocalBlock(const LocalBlock &) = delete;
    LocalBlock &operator=(const LocalBlock &) = delete;
    T get() const { return block_; }
    T *out() { return &block_; }

private:
    T block_ = nullptr;
};

// For the calls that answer with their code rather than the last error.
bool succeeded(DWORD code, DWORD *error)
{
    if (code == ERROR_SUCCESS)
        return true;
    *error = code;
    return false;
}

// The entries of one list and the SIDs they point at, which live as long.
struct SuiteEntries {
    OwnedSid backup_operators, administrators, service_group, authenticated_users;
    EXPLICIT_ACCESS_A entries[kMaxEntries] = {};
    ULONG count = 0;
    DWORD inheritance;

    explicit SuiteEntries(DWORD inheritance) : inheritance(inheritance) {}

    void grant(PSID sid, TRUSTEE_TYPE type, DWORD permissions)
    {
        EXPLICIT_ACCESS_A &entry = entries[count++];
        entry.grfAccessPermissions = permissions;
        entry.grfAccessMode = GRANT_ACCESS;
        entry.grfInheritance = inheritance;
        entry.Trustee.pMultipleTrustee = nullptr;
        entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
        entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entry.Trustee.TrusteeType = type;
        entry.Trustee.ptstrName = static_cast<LPSTR>(sid);
    }

    // The fixed entries.  A built-in SID that cannot be made, or a group
    // lookup that fails, fails the call; a machine without the group leaves
    // the lookup's code in *error and the list shorter.
    bool add_fixed(DWORD *error)
    {
        backup_operators.reset(zel::NewWellKnownSid(WinBuiltinBackupOperatorsSid, error));
        if (backup_operators.get() == nullptr)
            return false;
        grant(backup_operators.get(), TRUSTEE_IS_WELL_KNOWN_GROUP, GENERIC_READ);

        administrators.reset(zel::NewWellKnownSid(WinBuiltinAdministratorsSid, error));
        if (administrators.get() == nullptr)
            return false;
        grant(administrators.get(), TRUSTEE_IS_WELL_KNOWN_GROUP, GENERIC_ALL);

        // Only the computer's own local group gets full access.  A lookup
        // that could not answer must not pass for a missing group: the list
        // written would shut the group's services out.
        switch (zel::LocalGroupSid(kServiceGroup, service_group.out(), error)) {
        case zel::LocalGroup::Found:
            grant(service_group.get(), TRUSTEE_IS_GROUP, GENERIC_ALL);
            return true;
        case zel::LocalGroup::None:
            return true;
        case zel::LocalGroup::Failed:
            return false;
        }
        return false;
    }

    bool build(LocalBlock<PACL> &acl, DWORD *error)
    {
        return succeeded(zel::platform.SetEntriesInAclA(count, entries, nullptr, acl.out()), error);
    }
};

// A null or empty name, or no out-parameter, is refused before anything is
// done; the code is cleared where there is one.
bool arguments_valid(const wchar_t *name, DWORD *error)
{
    if (name == nullptr || name[0] == 0) {
        if (error != nullptr)
            *error = 0;
        return false;
    }
    return error != nullptr;
}

// A file the library opened, closed with the owner.
class OpenObject {
public:
    OpenObject() = default;
    ~OpenObject()
    {
        if (object_ != INVALID_HANDLE_VALUE)
            CloseHandle(object_);
    }
    OpenObject(const OpenObject &) = delete;
    OpenObject &operator=(const OpenObject &) = delete;
    HANDLE get() const { return object_; }
    HANDLE *out() { return &object_; }

private:
    HANDLE object_ = INVALID_HANDLE_VALUE;
};

} // namespace

SHORT ZELSetFilePermission(const wchar_t *path, DWORD *error)
{
    if (!arguments_valid(path, error))
        return ZEL_PERMISSION_BAD_ARGUMENT;

    SuiteEntries list(NO_INHERITANCE);
    LocalBlock<PACL> acl;
    if (!list.add_fixed(error) || !list.build(acl, error))
        return ZEL_PERMISSION_FAILED;

    // Owner and list in one write, so that a refusal of either (an
    // administrator without elevation may not take ownership) leaves the file
    // as it was.  The object's own write sets the list exactly as built, with
    // nothing inherited merged in.
    LocalBlock<PSECURITY_DESCRIPTOR> descriptor(zel::platform.LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH));
    if (descriptor.get() == nullptr ||
        !zel::platform.InitializeSecurityDescriptor(descriptor.get(), SECURITY_DESCRIPTOR_REVISION) ||
        !zel::platform.SetSecurityDescriptorOwner(descriptor.get(), list.administrators.get(), FALSE) ||
        !zel::platform.SetSecurityDescriptorDacl(descriptor.get(), TRUE, acl.get(), FALSE)) {
        *error = GetLastError();
        return ZEL_PERMISSION_FAILED;
    }
    OpenObject file;
    if (!zel::open_named_object(path, WRITE_DAC | WRITE_OWNER, file.out(), error))
        return ZEL_PERMISSION_FAILED;
    if (!zel::platform.SetKernelObjectSecurity(file.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                               descriptor.get())) {
        *error = GetLastError();
        return ZEL_PERMISSION_FAILED;
    }
    return ZEL_PERMISSION_OK;
}

SHORT ZELSetPermission(const wchar_t *name, int kind, int authenticated_users, DWORD *error)
{
    if (!arguments_valid(name, error))
        return ZEL_PERMISSION_BAD_ARGUMENT;
    // Only files, folders and registry keys: any other kind is refused before
    // anything is made or written.
    if (kind != ZEL_OBJECT_FILE && kind != ZEL_OBJECT_REGISTRY_KEY) {
        *error = ERROR_INVALID_PARAMETER;
        return ZEL_PERMISSION_FAILED;
    }

    SuiteEntries list(SUB_CONTAINERS_AND_OBJECTS_INHERIT);
    if (!list.add_fixed(error))
        return ZEL_PERMISSION_FAILED;
    if (authenticated_users != 0) {
        // Readable for every signed-in user: the least access that serves callers
        // who need the object readable.
        list.authenticated_users.reset(zel::NewWellKnownSid(WinAuthenticatedUserSid, error));
        if (list.authenticated_users.get() == nullptr)
            return ZEL_PERMISSION_FAILED;
        list.grant(list.authenticated_users.get(), TRUSTEE_IS_WELL_KNOWN_GROUP, GENERIC_READ);
    }

    LocalBlock<PACL> acl;
    if (!list.build(acl, error))
        return ZEL_PERMISSION_FAILED;
    // Protected: entries inherited from the parent no longer apply.
    constexpr SECURITY_INFORMATION kProtectedList = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    if (kind == ZEL_OBJECT_REGISTRY_KEY)
        return succeeded(zel::platform.SetNamedSecurityInfoW(const_cast<LPWSTR>(name), SE_REGISTRY_KEY,
                                                             kProtectedList, nullptr, nullptr, acl.get(), nullptr),
                         error)
                   ? ZEL_PERMISSION_OK
                   : ZEL_PERMISSION_FAILED;
    // The platform reads the folder's present list to carry the new entries
    // down to what it contains.
    OpenObject object;
    if (!zel::open_named_object(name, WRITE_DAC | READ_CONTROL, object.out(), error))
        return ZEL_PERMISSION_FAILED;
    return succeeded(zel::platform.SetSecurityInfo(object.get(), SE_FILE_OBJECT, kProtectedList, nullptr, nullptr,
                                                   acl.get(), nullptr),
                     error)
               ? ZEL_PERMISSION_OK
               : ZEL_PERMISSION_FAILED;
}
