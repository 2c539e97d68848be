// Trusted loading: what the signature check hands to the platform's trust
// service, shared with the tests that stand in for that service.
#ifndef ZEL_LOADER_H
#define ZEL_LOADER_H

#include <windows.h>
#include <stddef.h>
#include <wintrust.h>

namespace zel {

// The trust service's request in its current layout, which ends with the
// signature settings; mingw's WINTRUST_DATA stops before that field.
struct TrustRequest {
    WINTRUST_DATA data;
    void *pSignatureSettings;
};
static_assert(sizeof(TrustRequest) == 88 && offsetof(TrustRequest, pSignatureSettings) == 80);
static_assert(sizeof(WINTRUST_FILE_INFO) == 32);

// A refusal message's room in UTF-16 units, terminator included; longer
// messages are cut to fit.
constexpr size_t kRefusalRoom = 520;

// The signature check of ZELVerifySignature on a file held from before the
// check: opened once with read sharing alone, so that nobody can write,
// rename or delete it, and handed to the trust service.  *held receives that
// handle, which the caller keeps until it has loaded the file and then
// closes; INVALID_HANDLE_VALUE when the file could not be opened, and then
// the service is asked by the path alone (a missing file keeps its answer).
int verify_held_file(const wchar_t *file, HANDLE *held);

// One dated line in VERIFYSIGN.LOG, formatted (UTF-16, %ws for names) and cut
// to kRefusalRoom.  A log that cannot be opened costs the line, nothing else.
void write_audit_line(const wchar_t *format, ...);

// Whether the module in memory was mapped from the held file itself, as the
// platform tells (NtAreMappedFilesTheSame on a view of the file), whatever
// either's content.  False too when the file cannot be mapped.
bool image_matches_file(HMODULE module, HANDLE file);

} // namespace zel

#endif
