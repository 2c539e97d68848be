// Where the suite runs: under Wine or on Windows, and in which session.  A
// test that relies on a fact only Wine shows skips itself elsewhere, saying
// which fact; names the library numbers by session use the real number.
#ifndef ZEL_TEST_HOST_FACTS_H
#define ZEL_TEST_HOST_FACTS_H

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace zel::test {

// Wine's ntdll exports wine_get_version; Windows' has no such name.
inline bool under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The session of this process, as the platform reports it (Wine: 1).
inline DWORD own_session()
{
    DWORD session = 0;
    return ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : 0;
}

// What the library puts before a log name's extension for this session:
// "_N", or nothing in session 0.
inline std::string session_suffix()
{
    const DWORD session = own_session();
    return session != 0 ? "_" + std::to_string(session) : "";
}

} // namespace zel::test

// Skips the rest of the test when not under Wine; `fact` says what only Wine
// does.
#define ZEL_SKIP_UNLESS_WINE(fact)                                                                                     \
    if (!zel::test::under_wine())                                                                                      \
    GTEST_SKIP() << "relies on a Wine-only fact: " << (fact)

#endif
