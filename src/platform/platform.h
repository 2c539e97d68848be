// The library's seam over the platform: every call that a test needs to fail
// or observe goes through this one table, which defaults to the real
// functions.  Tests swap an entry for the length of a test (see
// tests/support/seam.h); the library never changes it.
#ifndef ZEL_PLATFORM_H
#define ZEL_PLATFORM_H

#include <windows.h>
#include <aclapi.h>
#include <stddef.h>
#include <wintrust.h>
#include <wtsapi32.h>

namespace zel {

struct PlatformCalls {
    // The library's one allocator: every block handed to a caller comes from
    // here and is released through `release`.
    void *(*allocate)(size_t size);
    void (*release)(void *block);

    // Process attach and detach.
    void(WINAPI *InitializeCriticalSection)(LPCRITICAL_SECTION section);
    void(WINAPI *DeleteCriticalSection)(LPCRITICAL_SECTION section);
    HLOCAL(WINAPI *LocalAlloc)(UINT flags, SIZE_T bytes);
    HLOCAL(WINAPI *LocalFree)(HLOCAL block);
    BOOL(WINAPI *InitializeSecurityDescriptor)(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
    BOOL(WINAPI *SetSecurityDescriptorDacl)(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                                            BOOL defaulted);

    // The executable's identity.
    DWORD(WINAPI *GetModuleFileNameA)(HMODULE module, LPSTR path, DWORD room);

    // Registry: the calls that open, close and read keys, so that tests can
    // count keys left open and hand back data Wine never stores.
    LONG(WINAPI *RegOpenKeyExA)(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key);
    LONG(WINAPI *RegCreateKeyExA)(HKEY root, LPCSTR path, DWORD reserved, LPSTR class_name, DWORD options,
                                     REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY key,
                                     LPDWORD disposition);
    LONG(WINAPI *RegCloseKey)(HKEY key);
    LONG(WINAPI *RegQueryValueExA)(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                      LPDWORD bytes);
    LONG(WINAPI *RegQueryValueExW)(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                      LPDWORD bytes);
    LONG(WINAPI *RegEnumKeyA)(HKEY key, DWORD index, LPSTR name, DWORD room);
    LONG(WINAPI *RegQueryInfoKeyA)(HKEY key, LPSTR class_name, LPDWORD class_room, LPDWORD reserved,
                                   LPDWORD subkeys, LPDWORD longest_subkey, LPDWORD longest_class, LPDWORD values,
                                   LPDWORD longest_value_name, LPDWORD longest_value, LPDWORD descriptor_bytes,
                                   PFILETIME written);
    LONG(WINAPI *RegEnumValueA)(HKEY key, DWORD index, LPSTR name, LPDWORD length, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD bytes);
    LONG(WINAPI *RegSetValueExA)(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD bytes);
    LONG(WINAPI *RegSetValueExW)(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD bytes);
    LONG(WINAPI *RegDeleteKeyA)(HKEY key, LPCSTR subkey);
    LONG(WINAPI *RegDeleteValueA)(HKEY key, LPCSTR name);

    // Debug output: the finished line, whole.
    void(WINAPI *OutputDebugStringA)(LPCSTR text);
    void(WINAPI *OutputDebugStringW)(LPCWSTR text);

    // Access control: the account lookup and the calls that build and write
    // an object's list.
    BOOL(WINAPI *LookupAccountNameW)(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sid_size, LPWSTR domain,
                                     LPDWORD domain_size, PSID_NAME_USE use);
    DWORD(WINAPI *SetEntriesInAclA)(ULONG count, PEXPLICIT_ACCESS_A entries, PACL old_acl, PACL *new_acl);
    BOOL(WINAPI *SetFileSecurityW)(LPCWSTR path, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
    BOOL(WINAPI *CreateWellKnownSid)(WELL_KNOWN_SID_TYPE type, PSID domain, PSID sid, DWORD *size);
    DWORD(WINAPI *SetNamedSecurityInfoW)(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION information,
                                         PSID owner, PSID group, PACL dacl, PACL sacl);

    // Host and session: what the machine and the terminal services report.
    BOOL(WINAPI *ProcessIdToSessionId)(DWORD process, DWORD *session);
    BOOL(WINAPI *WTSQuerySessionInformationA)(HANDLE server, DWORD session, WTS_INFO_CLASS information,
                                              LPSTR *buffer, DWORD *bytes);
    void(WINAPI *WTSFreeMemory)(PVOID buffer);
    BOOL(WINAPI *GetComputerNameA)(LPSTR buffer, LPDWORD size);
    BOOL(WINAPI *VerifyVersionInfoA)(LPOSVERSIONINFOEXA information, DWORD type_mask, DWORDLONG condition_mask);

    // Log files: the named mutex, the open, the append, and the clock
    // readings of a record.
    HANDLE(WINAPI *CreateMutexA)(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name);
    HANDLE(WINAPI *OpenMutexA)(DWORD access, BOOL inherit, LPCSTR name);
    DWORD(WINAPI *WaitForSingleObject)(HANDLE object, DWORD milliseconds);
    HANDLE(WINAPI *CreateFileA)(LPCSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD attributes, HANDLE template_file);
    BOOL(WINAPI *WriteFile)(HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped);
    errno_t (*wstrdate_s)(wchar_t *buffer, size_t room);
    errno_t (*wstrtime_s)(wchar_t *buffer, size_t room);

    // Log files, continued: the rest of a log access's platform calls (the
    // look at the size, the rotation's move, the locks, the settling of a
    // failed write, the close), so that tests can hold a writer still at any
    // step of a record or fail it there, and the monotonic clock that every
    // wait and retry of a log access is timed by.
    BOOL(WINAPI *GetFileSizeEx)(HANDLE file, PLARGE_INTEGER size);
    BOOL(WINAPI *GetFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
    BOOL(WINAPI *SetFileInformationByHandle)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                             DWORD bytes);
    BOOL(WINAPI *ReadFile)(HANDLE file, LPVOID data, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped);
    BOOL(WINAPI *LockFileEx)(HANDLE file, DWORD flags, DWORD reserved, DWORD bytes_low, DWORD bytes_high,
                             LPOVERLAPPED region);
    BOOL(WINAPI *UnlockFileEx)(HANDLE file, DWORD reserved, DWORD bytes_low, DWORD bytes_high, LPOVERLAPPED region);
    BOOL(WINAPI *CloseHandle)(HANDLE object);
    void(WINAPI *Sleep)(DWORD milliseconds);
    ULONGLONG(WINAPI *GetTickCount64)();

    // Code-page conversions, and the system's code pages behind CP_ACP and
    // CP_OEMCP.
    UINT(WINAPI *GetACP)();
    UINT(WINAPI *GetOEMCP)();
    int(WINAPI *MultiByteToWideChar)(UINT code_page, DWORD flags, LPCCH text, int bytes, LPWSTR wide, int units);
    int(WINAPI *WideCharToMultiByte)(UINT code_page, DWORD flags, LPCWCH text, int units, LPSTR narrow, int bytes,
                                     LPCCH default_char, LPBOOL used_default);

    // Trusted loading: the trust service's answers, some of which Wine never
    // gives, and the load with the thread's error mode around it.
    LONG(WINAPI *WinVerifyTrust)(HWND window, GUID *action, LPVOID data);
    BOOL(WINAPI *SetThreadErrorMode)(DWORD mode, LPDWORD previous);
    HMODULE(WINAPI *LoadLibraryExW)(LPCWSTR name, HANDLE file, DWORD flags);
};

extern PlatformCalls platform;

} // namespace zel

#endif
