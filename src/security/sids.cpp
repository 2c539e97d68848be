#include "security/sids.h"

#include <string.h>

#include "base/memory.h"

namespace zel {

PSID NewWellKnownSid(WELL_KNOWN_SID_TYPE type, DWORD *error)
{
    // The C heap does not set the thread's last error when it runs out.
    PSID sid = allocate(SECURITY_MAX_SID_SIZE);
    if (sid == nullptr) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    DWORD size = SECURITY_MAX_SID_SIZE;
    if (!platform.CreateWellKnownSid(type, nullptr, sid, &size)) {
        *error = GetLastError();
        release(sid);
        return nullptr;
    }
    return sid;
}

bool AccountSidFromName(const wchar_t *name, PSID *sid, DWORD *error, SID_NAME_USE *use, wchar_t **domain_out)
{
    if (sid == nullptr)
        return false;
    *sid = nullptr;

    // The first call only asks for the sizes; anything but "buffer too small"
    // means there is no such account (or no answer).
    DWORD sid_size = 0, domain_size = 0;
    SID_NAME_USE name_use = SidTypeUnknown;
    platform.LookupAccountNameW(nullptr, name, nullptr, &sid_size, nullptr, &domain_size, &name_use);
    const DWORD code = GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER) {
        *error = code;
        return false;
    }

    PSID found = allocate(sid_size);
    auto *domain = static_cast<wchar_t *>(allocate(domain_size * sizeof(wchar_t)));
    if (found == nullptr || domain == nullptr) {
        release(found);
        release(domain);
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    memset(found, 0, sid_size);
    memset(domain, 0, domain_size * sizeof(wchar_t));

    bool valid = platform.LookupAccountNameW(nullptr, name, found, &sid_size, domain, &domain_size, &name_use);
    if (!valid)
        *error = GetLastError();
    else if (!IsValidSid(found)) {
        // IsValidSid leaves no error of its own.
        *error = ERROR_INVALID_SID;
        valid = false;
    }
    if (!valid) {
        release(domain);
        release(found);
        return false;
    }
    *sid = found;
    if (use != nullptr)
        *use = name_use;
    if (domain_out != nullptr)
        *domain_out = domain;
    else
        release(domain);
    return true;
}

LocalGroup LocalGroupSid(const wchar_t *name, PSID *sid, DWORD *error)
{
    SID_NAME_USE use = SidTypeUnknown;
    wchar_t *domain = nullptr;
    DWORD code = ERROR_SUCCESS;
    if (!AccountSidFromName(name, sid, &code, &use, &domain)) {
        *error = code;
        return code == ERROR_NONE_MAPPED ? LocalGroup::None : LocalGroup::Failed;
    }

    // The computer's own accounts carry its NetBIOS name as their domain.
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    LocalGroup found = LocalGroup::Found;
    if (!platform.GetComputerNameW(computer, &length)) {
        code = GetLastError();
        found = LocalGroup::Failed;
    } else if (use != SidTypeAlias || CompareStringOrdinal(domain, -1, computer, int(length), TRUE) != CSTR_EQUAL) {
        code = ERROR_NO_SUCH_ALIAS;
        found = LocalGroup::None;
    }
    release(domain);
    if (found != LocalGroup::Found) {
        release(*sid);
        *sid = nullptr;
        *error = code;
    }
    return found;
}

} // namespace zel
