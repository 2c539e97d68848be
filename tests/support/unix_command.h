// Under Wine, a Unix command run from a test, for what only the Unix side
// can do: a symbolic link in the prefix's tree, made or re-pointed at the
// moment a test chooses (Wine's nearest stand-in for a junction).
#ifndef ZEL_TEST_UNIX_COMMAND_H
#define ZEL_TEST_UNIX_COMMAND_H

#include <windows.h>

#include <string>

namespace zel::test {

// The Unix path of a Windows path, quoted for the shell; empty when there is
// none (not under Wine).
inline std::wstring unix_path(const std::wstring &path)
{
    using ToUnix = char *(CDECL *)(LPCWSTR);
    const auto to_unix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char *unix_name = to_unix != nullptr ? to_unix(path.c_str()) : nullptr;
    if (unix_name == nullptr)
        return L"";
    std::wstring quoted = L"'";
    for (const char *c = unix_name; *c != 0; ++c)
        quoted += wchar_t(static_cast<unsigned char>(*c));
    HeapFree(GetProcessHeap(), 0, unix_name);
    return quoted + L"'";
}

// Runs `command` with /bin/sh and waits until it has ended (10 s at most).
// Wine starts Unix programs from CreateProcess, but their handle neither
// waits for them nor keeps their exit code, so the command leaves a mark
// when it ends, and its effect is for the caller to check.  False when it
// could not be run or did not end in time.
inline bool unix_command(const std::wstring &command)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring mark = std::wstring(temp) + L"zel-unix-command-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(GetTickCount64());
    std::wstring line = L"/bin/sh -c \"" + command + L"; touch " + unix_path(mark) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int waited = 0; waited < 1000; ++waited) {
        if (GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileW(mark.c_str());
            return true;
        }
        Sleep(10);
    }
    return false;
}

inline bool exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace zel::test

#endif
