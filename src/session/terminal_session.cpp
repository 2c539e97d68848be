// The terminal-services session of the calling process: its number, its
// window station, the client computer, and whether the system has terminal
// services at all.  Texts handed out are copies the caller releases with
// ZELFreeMemory; the platform's own buffers are released at once.
#include <string.h>

#include "base/memory.h"
#include "zel.h"

namespace {

// A NetBIOS computer name and its terminator.
constexpr DWORD kComputerNameRoom = 16;

// The session number of the calling process; false when the platform cannot
// tell.
bool current_session(DWORD *session)
{
    *session = 0xFFFFFFFF;
    return zel::platform.ProcessIdToSessionId(GetCurrentProcessId(), session) != 0;
}

// Session 0 is the services' session: no window station or client to name.
bool interactive_session(DWORD *session) { return current_session(session) && *session != 0; }

// A copy of one of the session's texts, or null when the query fails.
char *session_text(DWORD session, WTS_INFO_CLASS information)
{
    LPSTR text = nullptr;
    DWORD bytes = 0;
    char *copy = nullptr;
    if (zel::platform.WTSQuerySessionInformationA(WTS_CURRENT_SERVER_HANDLE, session, information, &text, &bytes) &&
        text != nullptr) {
        // Sized by the text itself, so that a byte count that disagrees with
        // it can neither cut off the terminator nor overrun the block.
        const size_t size = strlen(text) + 1;
        copy = static_cast<char *>(zel::allocate(size));
        if (copy != nullptr)
            memcpy(copy, text, size);
    }
    if (text != nullptr)
        zel::platform.WTSFreeMemory(text);
    return copy;
}

} // namespace

DWORD ZELGetSessionID(void)
{
    DWORD session;
    return current_session(&session) ? session : 0;
}

char *ZELGetSessionName(void)
{
    DWORD session;
    return interactive_session(&session) ? session_text(session, WTSWinStationName) : nullptr;
}

char *ZELTSGetClientName(void)
{
    DWORD session;
    if (interactive_session(&session)) {
        // A failed query is the answer; only an empty name (the machine's own
        // console) falls back to this computer's name.
        char *client = session_text(session, WTSClientName);
        if (client == nullptr || client[0] != 0)
            return client;
        zel::release(client);
    }

    auto *name = static_cast<char *>(zel::allocate(kComputerNameRoom));
    if (name == nullptr)
        return nullptr;
    DWORD size = kComputerNameRoom;
    if (!zel::platform.GetComputerNameA(name, &size)) {
        zel::release(name);
        return nullptr;
    }
    return name;
}

int ZELIsTSInstalled(void)
{
    OSVERSIONINFOEXA information = {};
    static_assert(sizeof information == 156);
    information.dwOSVersionInfoSize = sizeof information;
    information.wSuiteMask = VER_SUITE_TERMINAL;
    const DWORDLONG condition = VerSetConditionMask(0, VER_SUITENAME, VER_AND);
    return zel::platform.VerifyVersionInfoA(&information, VER_SUITENAME, condition);
}
