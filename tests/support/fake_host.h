// A host and terminal-services session faked at the seam: Wine has one
// interactive session whose texts it cannot report, so session 0, the
// console, a remote client and the failures are reached this way.
#ifndef ZEL_TEST_FAKE_HOST_H
#define ZEL_TEST_FAKE_HOST_H

#include <windows.h>
#include <wtsapi32.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/seam.h"

namespace zel::test {

// How the faked host behaves, and what it saw.
struct FakeHost {
    bool session_known = true;
    DWORD session = 1;
    const char *station = "Console"; // null: the query fails
    const char *client = "";
    bool no_buffer = false;      // a query that succeeds without a text
    DWORD short_count = 0;       // nonzero: the byte count reported instead of the text's
    const char *computer = "HOST01";
    DWORD computer_error = 0;    // nonzero: GetComputerNameA fails with it
    DWORD computer_needed = 0;   // the size it then reports

    std::vector<DWORD> session_presets;
    std::vector<std::pair<DWORD, WTS_INFO_CLASS>> queries;
    std::vector<char *> platform_live; // the platform's buffers not yet freed
    std::vector<DWORD> computer_sizes;
};
inline FakeHost host;

inline BOOL WINAPI session_of(DWORD process, DWORD *session)
{
    EXPECT_EQ(process, GetCurrentProcessId());
    host.session_presets.push_back(*session);
    if (!host.session_known) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *session = host.session;
    return TRUE;
}

inline BOOL WINAPI query_session(HANDLE server, DWORD session, WTS_INFO_CLASS information, LPSTR *buffer, DWORD *bytes)
{
    EXPECT_EQ(server, WTS_CURRENT_SERVER_HANDLE);
    host.queries.push_back({session, information});
    const char *text = information == WTSWinStationName ? host.station
                       : information == WTSClientName   ? host.client
                                                        : nullptr;
    if (text == nullptr) {
        SetLastError(0); // as Wine fails these queries
        return FALSE;
    }
    if (host.no_buffer)
        return TRUE;
    *buffer = _strdup(text);
    *bytes = host.short_count != 0 ? host.short_count : DWORD(strlen(text) + 1);
    host.platform_live.push_back(*buffer);
    return TRUE;
}

inline void WINAPI free_platform_buffer(PVOID buffer)
{
    const auto found = std::find(host.platform_live.begin(), host.platform_live.end(), buffer);
    ASSERT_NE(found, host.platform_live.end()) << "not a buffer of the session query";
    host.platform_live.erase(found);
    free(buffer);
}

inline BOOL WINAPI computer_name(LPSTR buffer, LPDWORD size)
{
    host.computer_sizes.push_back(*size);
    const DWORD length = DWORD(strlen(host.computer));
    if (host.computer_error != 0 || *size < length + 1) {
        SetLastError(host.computer_error != 0 ? host.computer_error : ERROR_BUFFER_OVERFLOW);
        *size = host.computer_error != 0 ? host.computer_needed : length + 1;
        return FALSE;
    }
    memcpy(buffer, host.computer, length + 1);
    *size = length;
    return TRUE;
}

// Puts the fake in place of the four platform calls while it lives.
struct FakeHostCalls {
    Swap<decltype(platform.ProcessIdToSessionId)> session{platform.ProcessIdToSessionId, session_of};
    Swap<decltype(platform.WTSQuerySessionInformationA)> query{platform.WTSQuerySessionInformationA, query_session};
    Swap<decltype(platform.WTSFreeMemory)> free{platform.WTSFreeMemory, free_platform_buffer};
    Swap<decltype(platform.GetComputerNameA)> computer{platform.GetComputerNameA, computer_name};
};

} // namespace zel::test

#endif
