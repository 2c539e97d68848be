// Seam entries that fail as the platform fails when the fault plan in force
// says so, shared by the harnesses whose exports make these calls.  The
// registry's keys are counted, so that a test sees none left open.
#ifndef ZEL_TEST_FAULT_SEAM_H
#define ZEL_TEST_FAULT_SEAM_H

#include <windows.h>

#include "support/fault_plan.h"
#include "support/seam.h"

namespace zel::test {

// Opening, creating, closing and reading keys.
struct FailingRegistry {
    inline static int keys_open = 0;
    static LONG counted(LONG status)
    {
        keys_open += status == ERROR_SUCCESS;
        return status;
    }
    static bool fails(const char *call) { return FaultPlan::current().fail(call); }

    Swap<decltype(platform.RegOpenKeyExA)> open{
        platform.RegOpenKeyExA, [](HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key) -> LONG {
            return fails("RegOpenKeyExA") ? ERROR_ACCESS_DENIED : counted(RegOpenKeyExA(root, path, options, access, key));
        }};
    Swap<decltype(platform.RegCreateKeyExA)> create{
        platform.RegCreateKeyExA, [](HKEY root, LPCSTR path, DWORD reserved, LPSTR class_name, DWORD options,
                                     REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD how) -> LONG {
            return fails("RegCreateKeyExA")
                       ? ERROR_ACCESS_DENIED
                       : counted(RegCreateKeyExA(root, path, reserved, class_name, options, access, security, key, how));
        }};
    Swap<decltype(platform.RegCloseKey)> close{platform.RegCloseKey, [](HKEY key) -> LONG {
        --keys_open;
        return RegCloseKey(key);
    }};
    Swap<decltype(platform.RegQueryValueExA)> query{
        platform.RegQueryValueExA,
        [](HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD bytes) -> LONG {
            return fails("RegQueryValueExA") ? ERROR_ACCESS_DENIED
                                             : RegQueryValueExA(key, name, reserved, type, data, bytes);
        }};
    Swap<decltype(platform.RegQueryValueExW)> query_wide{
        platform.RegQueryValueExW,
        [](HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD bytes) -> LONG {
            return fails("RegQueryValueExW") ? ERROR_ACCESS_DENIED
                                             : RegQueryValueExW(key, name, reserved, type, data, bytes);
        }};
};

// The code-page conversions.
struct FailingConversions {
    Swap<decltype(platform.MultiByteToWideChar)> to_wide{
        platform.MultiByteToWideChar, [](UINT code_page, DWORD flags, LPCCH text, int bytes, LPWSTR wide, int units) -> int {
            if (!FaultPlan::current().fail("MultiByteToWideChar"))
                return MultiByteToWideChar(code_page, flags, text, bytes, wide, units);
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }};
    Swap<decltype(platform.WideCharToMultiByte)> to_narrow{
        platform.WideCharToMultiByte, [](UINT code_page, DWORD flags, LPCWCH text, int units, LPSTR narrow, int bytes,
                                         LPCCH default_char, LPBOOL used_default) -> int {
            if (!FaultPlan::current().fail("WideCharToMultiByte"))
                return WideCharToMultiByte(code_page, flags, text, units, narrow, bytes, default_char, used_default);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }};
};

} // namespace zel::test

#endif
