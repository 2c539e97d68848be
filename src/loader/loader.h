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

} // namespace zel

#endif
