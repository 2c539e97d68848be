// A copy of a system library planted beside a program: it exports what the
// library and zeltool call of the real ones, answers nothing, and leaves a
// marker file NAME.dll.planted beside itself when it is loaded.
#include <windows.h>

#include <string>

extern "C" {

LONG WINAPI planted_trust(HWND, GUID *, LPVOID) { return ERROR_SUCCESS; }
BOOL WINAPI planted_session_query(HANDLE, DWORD, int, LPSTR *buffer, DWORD *bytes)
{
    *buffer = nullptr;
    *bytes = 0;
    return FALSE;
}
void WINAPI planted_free(PVOID) {}
DWORD WINAPI planted_version_size(LPCWSTR, LPDWORD) { return 0; }
BOOL WINAPI planted_version_info(LPCWSTR, DWORD, DWORD, LPVOID) { return FALSE; }
BOOL WINAPI planted_version_query(LPCVOID, LPCWSTR, LPVOID *, PUINT) { return FALSE; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
        const std::wstring marker = std::wstring(path, length) + L".planted";
        CloseHandle(CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    return TRUE;
}

} // extern "C"
