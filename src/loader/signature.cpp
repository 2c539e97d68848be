// Signature checks by the platform's trust service.  The answer is yes or
// no; every file that does not pass leaves one dated line saying why in
// VERIFYSIGN.LOG of the IVORNLOG directory.
#include <windows.h>
#include <stdarg.h>
#include <softpub.h>
#include <wintrust.h>

#include "base/format.h"
#include "loader/loader.h"
#include "log/log.h"
#include "platform/platform.h"
#include "zel.h"

namespace zel {

namespace {

struct Refusal {
    LONG status;
    // The row stands only when the last error, too, says the file carries
    // no signature (or none the service can read).
    bool unsigned_error_only;
    const wchar_t *message; // takes the file name
};

// In the order they are tried; a status not listed gets kOtherStatus.
constexpr Refusal kRefusals[] = {
    {TRUST_E_NOSIGNATURE, true, L"The file %ws is not signed."},
    {TRUST_E_NOSIGNATURE, false, L"An unknown error occurred trying to verify the signature of the %ws file."},
    {TRUST_E_EXPLICIT_DISTRUST, false,
     L"Error in verifying signature of file %ws: the signature is present, but specifically disallowed."},
    {TRUST_E_SUBJECT_NOT_TRUSTED, false,
     L"Error in verifying signature of file %ws: the signature is present, but not trusted."},
    {CRYPT_E_SECURITY_SETTINGS, false,
     L"Error in verifying signature of file %ws: the hash that represents the subject or the publisher was not "
     L"explicitly trusted by the admin."},
    {CRYPT_E_FILE_ERROR, false, L"An error occurred while reading file %ws."},
};
constexpr wchar_t kOtherStatus[] = L"Error 0x%x in verifying signature of file %ws."; // status, file name

bool says_unsigned(DWORD last_error)
{
    return last_error == DWORD(TRUST_E_NOSIGNATURE) || last_error == DWORD(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
           last_error == DWORD(TRUST_E_PROVIDER_UNKNOWN);
}

// Messages are UTF-16, so the file name reaches the log whole.  One too long
// for the room is cut, never between the halves of a surrogate pair.
void format_line(wchar_t (&message)[kRefusalRoom], const wchar_t *format, va_list args)
{
    const int written = vformat_cut(message, kRefusalRoom, format, args);
    if (written == int(kRefusalRoom - 1) && IS_HIGH_SURROGATE(message[written - 1]))
        message[written - 1] = 0;
}

void format_refusal(wchar_t (&message)[kRefusalRoom], const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    format_line(message, format, args);
    va_end(args);
}

// The line, as one dated record without identity or severity.
void log_line(const wchar_t *message)
{
    LogHandle *log = nullptr;
    ZELLOGOpenFile(&log, "VERIFYSIGN.LOG", 0x100000, ZEL_LOG_IN_LOG_DIRECTORY);
    if (log == nullptr)
        return;
    WriteLogRecordW(*log, message, true);
    ZELLOGCloseFile(log);
}

void describe_refusal(LONG status, DWORD last_error, const wchar_t *file, wchar_t (&message)[kRefusalRoom])
{
    for (const Refusal &row : kRefusals)
        if (row.status == status && (!row.unsigned_error_only || says_unsigned(last_error))) {
            format_refusal(message, row.message, file);
            return;
        }
    format_refusal(message, kOtherStatus, unsigned(status), file);
}

void log_refusal(LONG status, DWORD last_error, const wchar_t *file)
{
    wchar_t message[kRefusalRoom] = {};
    describe_refusal(status, last_error, file, message);
    log_line(message);
}

} // namespace

void write_audit_line(const wchar_t *format, ...)
{
    wchar_t message[kRefusalRoom] = {};
    va_list args;
    va_start(args, format);
    format_line(message, format, args);
    va_end(args);
    log_line(message);
}

int verify_held_file(const wchar_t *file, HANDLE *held)
{
    *held = INVALID_HANDLE_VALUE;
    if (file == nullptr)
        return ZEL_SIGNATURE_NOT_TRUSTED;
    *held = platform.CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    const DWORD open_error = *held == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (open_error != ERROR_SUCCESS && open_error != ERROR_FILE_NOT_FOUND && open_error != ERROR_PATH_NOT_FOUND) {
        // A file that exists but cannot be held (another handle may write,
        // move or delete it) could be swapped after a check by its path:
        // it is not trusted, and the line says why.  A missing file is left
        // to the service, which says so in its own words.
        log_refusal(HRESULT_FROM_WIN32(open_error), open_error, file);
        return ZEL_SIGNATURE_NOT_TRUSTED;
    }

    WINTRUST_FILE_INFO file_info = {};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = file;
    file_info.hFile = *held != INVALID_HANDLE_VALUE ? *held : nullptr;
    TrustRequest request = {};
    request.data.cbStruct = sizeof request;
    request.data.dwUIChoice = WTD_UI_NONE;
    request.data.fdwRevocationChecks = WTD_REVOKE_NONE;
    request.data.dwUnionChoice = WTD_CHOICE_FILE;
    request.data.pFile = &file_info;
    request.data.dwStateAction = WTD_STATEACTION_VERIFY;
    request.data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;

    const LONG status = platform.WinVerifyTrust(nullptr, &action, &request);
    const DWORD last_error = GetLastError();
    if (status != ERROR_SUCCESS)
        log_refusal(status, last_error, file);
    // The service keeps state from the verification until it is closed, on
    // every path.
    request.data.dwStateAction = WTD_STATEACTION_CLOSE;
    platform.WinVerifyTrust(nullptr, &action, &request);
    return status == ERROR_SUCCESS ? ZEL_SIGNATURE_TRUSTED : ZEL_SIGNATURE_NOT_TRUSTED;
}

} // namespace zel

int ZELVerifySignature(const wchar_t *file, int /*reserved*/)
{
    HANDLE held = INVALID_HANDLE_VALUE;
    const int trusted = zel::verify_held_file(file, &held);
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    return trusted;
}
