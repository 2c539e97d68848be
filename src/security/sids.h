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

// Looks up an account on the local computer.  1 with the new SID in *sid
// (and its kind in *use when use is given); 0 with *sid null and the failure's
// code in *error (a missing account: ERROR_NONE_MAPPED).  A null sid gives 0
// and changes nothing.  error must not be null.
int AccountSidFromName(const wchar_t *name, PSID *sid, DWORD *error, SID_NAME_USE *use = nullptr);

} // namespace zel

#endif
