// Security identifiers for the access-control lists: the built-in groups by
// well-known type, accounts by name.  Every SID comes from the library's
// allocator and is released with zel::release by whoever asked for it.
#ifndef ZEL_SECURITY_SIDS_H
#define ZEL_SECURITY_SIDS_H

#include <windows.h>

namespace zel {

// A new SID of the given well-known type (no domain), or null with the
// failure's code in *error.  error must not be null.
PSID NewWellKnownSid(WELL_KNOWN_SID_TYPE type, DWORD *error);

// Looks up an account on the local computer.  True with the new SID in *sid
// (its kind in *use and its domain, a block of the library's allocator that
// the caller releases, in *domain, when those are given); false with *sid
// null and the failure's code in *error (a missing account:
// ERROR_NONE_MAPPED).  A null sid gives false and changes nothing.  error
// must not be null.
bool AccountSidFromName(const wchar_t *name, PSID *sid, DWORD *error, SID_NAME_USE *use = nullptr,
                        wchar_t **domain = nullptr);

// What a look for the computer's own local group of a name found.
enum class LocalGroup {
    Found,   // *sid is the group's
    None,    // no such group: the name is not mapped, or names an account
             // that is no local group of this computer (*error says which)
    Failed,  // the lookup itself failed, with *error its code
};

// The SID of the local group of that name that this computer itself holds.
// An unqualified name may also resolve to a user, or to a group of a domain
// when the computer has none of its own, so the kind and the domain that the
// lookup reports are both checked.  error must not be null.
LocalGroup LocalGroupSid(const wchar_t *name, PSID *sid, DWORD *error);

} // namespace zel

#endif
