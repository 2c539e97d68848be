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

#include <type_traits>

namespace zel {

// The seam's entries, a row each: X(name, result, convention, parameters,
// default).  The table's fields, its defaults and each entry's name (for the
// tests' fault plans) are all made from this list, so an entry is one row.
// clang-format off
#define ZEL_PLATFORM_CALLS(X) \
    /* The library's one allocator: every block handed to a caller comes from                                          \
       here and is released through `release`. */                                                                      \
    X(allocate, void *, , (size_t size), crt_allocate)                                                                 \
    X(release, void, , (void *block), crt_release)                                                                     \
                                                                                                                       \
    /* Process attach and detach. */                                                                                   \
    X(InitializeCriticalSection, void, WINAPI, (LPCRITICAL_SECTION section), ::InitializeCriticalSection)              \
    X(DeleteCriticalSection, void, WINAPI, (LPCRITICAL_SECTION section), ::DeleteCriticalSection)                      \
    X(LocalAlloc, HLOCAL, WINAPI, (UINT flags, SIZE_T bytes), ::LocalAlloc)                                            \
    X(LocalFree, HLOCAL, WINAPI, (HLOCAL block), ::LocalFree)                                                          \
    X(InitializeSecurityDescriptor, BOOL, WINAPI, (PSECURITY_DESCRIPTOR descriptor, DWORD revision),                   \
                                                   ::InitializeSecurityDescriptor)                                     \
    X(SetSecurityDescriptorDacl, BOOL, WINAPI, (PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,              \
                                                BOOL defaulted), ::SetSecurityDescriptorDacl)                          \
                                                                                                                       \
    /* The executable's identity. */                                                                                   \
    X(GetModuleFileNameA, DWORD, WINAPI, (HMODULE module, LPSTR path, DWORD room), ::GetModuleFileNameA)               \
                                                                                                                       \
    /* Registry: the calls that open, close and read keys, so that tests can                                           \
       count keys left open and hand back data Wine never stores. */                                                   \
    X(RegOpenKeyExA, LONG, WINAPI, (HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key),                  \
                                    ::RegOpenKeyExA)                                                                   \
    X(RegCreateKeyExA, LONG, WINAPI, (HKEY root, LPCSTR path, DWORD reserved, LPSTR class_name, DWORD options,         \
                                      REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition),  \
                                      ::RegCreateKeyExA)                                                               \
    X(RegCloseKey, LONG, WINAPI, (HKEY key), ::RegCloseKey)                                                            \
    X(RegQueryValueExA, LONG, WINAPI, (HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,             \
                                       LPDWORD bytes), ::RegQueryValueExA)                                             \
    X(RegQueryValueExW, LONG, WINAPI, (HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,            \
                                       LPDWORD bytes), ::RegQueryValueExW)                                             \
    X(RegEnumKeyA, LONG, WINAPI, (HKEY key, DWORD index, LPSTR name, DWORD room), ::RegEnumKeyA)                       \
    X(RegQueryInfoKeyA, LONG, WINAPI, (HKEY key, LPSTR class_name, LPDWORD class_room, LPDWORD reserved,               \
                                       LPDWORD subkeys, LPDWORD longest_subkey, LPDWORD longest_class,                 \
                                       LPDWORD values, LPDWORD longest_value_name, LPDWORD longest_value,              \
                                       LPDWORD descriptor_bytes, PFILETIME written), ::RegQueryInfoKeyA)               \
    X(RegEnumValueA, LONG, WINAPI, (HKEY key, DWORD index, LPSTR name, LPDWORD length, LPDWORD reserved,               \
                                    LPDWORD type, LPBYTE data, LPDWORD bytes), ::RegEnumValueA)                        \
    X(RegSetValueExA, LONG, WINAPI, (HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data,              \
                                     DWORD bytes), ::RegSetValueExA)                                                   \
    X(RegSetValueExW, LONG, WINAPI, (HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE *data,             \
                                     DWORD bytes), ::RegSetValueExW)                                                   \
    X(RegDeleteKeyA, LONG, WINAPI, (HKEY key, LPCSTR subkey), ::RegDeleteKeyA)                                         \
    X(RegDeleteValueA, LONG, WINAPI, (HKEY key, LPCSTR name), ::RegDeleteValueA)                                       \
                                                                                                                       \
    /* Debug output: the finished line, whole. */                                                                      \
    X(OutputDebugStringA, void, WINAPI, (LPCSTR text), ::OutputDebugStringA)                                           \
    X(OutputDebugStringW, void, WINAPI, (LPCWSTR text), ::OutputDebugStringW)                                          \
                                                                                                                       \
    /* Access control: the account lookup and the calls that build and write                                           \
       an object's list. */                                                                                            \
    X(LookupAccountNameW, BOOL, WINAPI, (LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sid_size, LPWSTR domain,   \
                                         LPDWORD domain_size, PSID_NAME_USE use), ::LookupAccountNameW)                \
    X(SetEntriesInAclA, DWORD, WINAPI, (ULONG count, PEXPLICIT_ACCESS_A entries, PACL old_acl, PACL *new_acl),         \
                                        ::SetEntriesInAclA)                                                            \
    X(CreateWellKnownSid, BOOL, WINAPI, (WELL_KNOWN_SID_TYPE type, PSID domain, PSID sid, DWORD *size),                \
                                         ::CreateWellKnownSid)                                                         \
    X(SetNamedSecurityInfoW, DWORD, WINAPI, (LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION information,       \
                                             PSID owner, PSID group, PACL dacl, PACL sacl), ::SetNamedSecurityInfoW)   \
    X(SetSecurityDescriptorOwner, BOOL, WINAPI, (PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted),         \
                                                 ::SetSecurityDescriptorOwner)                                         \
    /* The handle-based writes of a file-system object's owner and list. */                                          \
    X(SetKernelObjectSecurity, BOOL, WINAPI, (HANDLE object, SECURITY_INFORMATION information,                         \
                                              PSECURITY_DESCRIPTOR descriptor), ::SetKernelObjectSecurity)             \
    X(SetSecurityInfo, DWORD, WINAPI, (HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION information,           \
                                       PSID owner, PSID group, PACL dacl, PACL sacl), ::SetSecurityInfo)               \
    /* The domain of the computer's own accounts. */                                                                   \
    X(GetComputerNameW, BOOL, WINAPI, (LPWSTR buffer, LPDWORD size), ::GetComputerNameW)                               \
                                                                                                                       \
    /* Host and session: what the machine and the terminal services report.                                            \
       The terminal services' calls default to the library's own loading of                                            \
       them from the system directory (platform/system_library.h). */                                                  \
    X(ProcessIdToSessionId, BOOL, WINAPI, (DWORD process, DWORD *session), ::ProcessIdToSessionId)                     \
    X(WTSQuerySessionInformationA, BOOL, WINAPI, (HANDLE server, DWORD session, WTS_INFO_CLASS information,            \
                                                  LPSTR *buffer, DWORD *bytes), first_WTSQuerySessionInformationA)     \
    X(WTSFreeMemory, void, WINAPI, (PVOID buffer), first_WTSFreeMemory)                                                \
    X(GetComputerNameA, BOOL, WINAPI, (LPSTR buffer, LPDWORD size), ::GetComputerNameA)                                \
    X(VerifyVersionInfoA, BOOL, WINAPI, (LPOSVERSIONINFOEXA information, DWORD type_mask, DWORDLONG condition_mask),   \
                                         ::VerifyVersionInfoA)                                                         \
                                                                                                                       \
    /* Log files: the named mutex and the count of writes that may leave a                                             \
       line open (its section is created below, with the loader's view),                                               \
       the look at its page and the case folding of its name, the open, the                                            \
       append, and the clock readings of a record. */                                                                  \
    X(CreateMutexA, HANDLE, WINAPI, (LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name), ::CreateMutexA)         \
    X(OpenMutexA, HANDLE, WINAPI, (DWORD access, BOOL inherit, LPCSTR name), ::OpenMutexA)                             \
    X(OpenFileMappingW, HANDLE, WINAPI, (DWORD access, BOOL inherit, LPCWSTR name), ::OpenFileMappingW)                \
    X(VirtualQuery, SIZE_T, WINAPI, (LPCVOID address, PMEMORY_BASIC_INFORMATION information, SIZE_T bytes),            \
                                     ::VirtualQuery)                                                                   \
    X(LCMapStringEx, int, WINAPI, (LPCWSTR locale, DWORD flags, LPCWSTR text, int units, LPWSTR mapped, int room,      \
                                   LPNLSVERSIONINFO version, LPVOID reserved, LPARAM sort_handle), ::LCMapStringEx)    \
    X(WaitForSingleObject, DWORD, WINAPI, (HANDLE object, DWORD milliseconds), ::WaitForSingleObject)                  \
    X(CreateFileA, HANDLE, WINAPI, (LPCSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,          \
                                    DWORD disposition, DWORD attributes, HANDLE template_file), ::CreateFileA)         \
    X(WriteFile, BOOL, WINAPI, (HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped),     \
                                ::WriteFile)                                                                           \
    X(wstrdate_s, errno_t, , (wchar_t *buffer, size_t room), ::_wstrdate_s)                                            \
    X(wstrtime_s, errno_t, , (wchar_t *buffer, size_t room), ::_wstrtime_s)                                            \
                                                                                                                       \
    /* Log files, continued: the rest of a log access's platform calls (the                                            \
       look at the size, the rotation's move, the locks, the settling of a                                             \
       failed write, the close), so that tests can hold a writer still at any                                          \
       step of a record or fail it there, and the monotonic clock that every                                           \
       wait and retry of a log access is timed by. */                                                                  \
    X(GetFileSizeEx, BOOL, WINAPI, (HANDLE file, PLARGE_INTEGER size), ::GetFileSizeEx)                                \
    X(GetFileInformationByHandle, BOOL, WINAPI, (HANDLE file, LPBY_HANDLE_FILE_INFORMATION information),               \
                                                 ::GetFileInformationByHandle)                                         \
    X(SetFileInformationByHandle, BOOL, WINAPI, (HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,      \
                                                 DWORD bytes), ::SetFileInformationByHandle)                           \
    X(ReadFile, BOOL, WINAPI, (HANDLE file, LPVOID data, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped),          \
                               ::ReadFile)                                                                             \
    X(LockFileEx, BOOL, WINAPI, (HANDLE file, DWORD flags, DWORD reserved, DWORD bytes_low, DWORD bytes_high,          \
                                 LPOVERLAPPED region), ::LockFileEx)                                                   \
    X(UnlockFileEx, BOOL, WINAPI, (HANDLE file, DWORD reserved, DWORD bytes_low, DWORD bytes_high,                     \
                                   LPOVERLAPPED region), ::UnlockFileEx)                                               \
    X(CloseHandle, BOOL, WINAPI, (HANDLE object), ::CloseHandle)                                                       \
    X(Sleep, void, WINAPI, (DWORD milliseconds), ::Sleep)                                                              \
    X(GetTickCount64, ULONGLONG, WINAPI, (), ::GetTickCount64)                                                         \
                                                                                                                       \
    /* Code-page conversions, and the system's code pages behind CP_ACP and                                            \
       CP_OEMCP. */                                                                                                    \
    X(GetACP, UINT, WINAPI, (), ::GetACP)                                                                              \
    X(GetOEMCP, UINT, WINAPI, (), ::GetOEMCP)                                                                          \
    X(MultiByteToWideChar, int, WINAPI, (UINT code_page, DWORD flags, LPCCH text, int bytes, LPWSTR wide, int units),  \
                                         ::MultiByteToWideChar)                                                        \
    X(WideCharToMultiByte, int, WINAPI, (UINT code_page, DWORD flags, LPCWCH text, int units, LPSTR narrow,            \
                                         int bytes, LPCCH default_char, LPBOOL used_default), ::WideCharToMultiByte)   \
                                                                                                                       \
    /* Trusted loading: the trust service's answers, some of which Wine never                                          \
       gives (it too is loaded at first use), and the load with the thread's                                           \
       error mode around it. */                                                                                        \
    X(WinVerifyTrust, LONG, WINAPI, (HWND window, GUID *action, LPVOID data), first_WinVerifyTrust)                    \
    X(SetThreadErrorMode, BOOL, WINAPI, (DWORD mode, LPDWORD previous), ::SetThreadErrorMode)                          \
    X(LoadLibraryExW, HMODULE, WINAPI, (LPCWSTR name, HANDLE file, DWORD flags), ::LoadLibraryExW)                     \
    X(GetModuleHandleExW, BOOL, WINAPI, (DWORD flags, LPCWSTR name, HMODULE *module), ::GetModuleHandleExW)           \
    /* Whether a module is the held file: a view of that file, and the                                                 \
       platform's answer whether the two were mapped from one file. */                                                 \
    X(CreateFileMappingW, HANDLE, WINAPI, (HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection,              \
                                           DWORD size_high, DWORD size_low, LPCWSTR name), ::CreateFileMappingW)       \
    X(MapViewOfFile, LPVOID, WINAPI, (HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,               \
                                      SIZE_T bytes), ::MapViewOfFile)                                                  \
    X(NtAreMappedFilesTheSame, LONG, NTAPI, (PVOID image, PVOID view), first_NtAreMappedFilesTheSame)                  \
                                                                                                                       \
    /* Files named by the caller and opened as themselves (the library file                                            \
       to check, an object to secure): the open, what the handle is, and the                                           \
       names the platform gives it.  Tests hand back what Wine never reports                                           \
       (junctions, links) and hold the caller's name still or move it. */                                              \
    X(CreateFileW, HANDLE, WINAPI, (LPCWSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,         \
                                    DWORD disposition, DWORD attributes, HANDLE template_file), ::CreateFileW)         \
    X(GetFileType, DWORD, WINAPI, (HANDLE file), ::GetFileType)                                                        \
    X(GetFileInformationByHandleEx, BOOL, WINAPI, (HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,    \
                                                   DWORD bytes), ::GetFileInformationByHandleEx)                       \
    X(GetFinalPathNameByHandleW, DWORD, WINAPI, (HANDLE file, LPWSTR path, DWORD room, DWORD flags),                   \
                                                 ::GetFinalPathNameByHandleW)                                          \
    X(GetFullPathNameW, DWORD, WINAPI, (LPCWSTR name, DWORD room, LPWSTR path, LPWSTR *file_part),                     \
                                        ::GetFullPathNameW)                                                            \
    X(GetLongPathNameW, DWORD, WINAPI, (LPCWSTR name, LPWSTR path, DWORD room), ::GetLongPathNameW)                    \
                                                                                                                       \
    /* The first use's load of a system library that is no known DLL, from                                             \
       the system directory alone (platform/system_library.h). */                                                      \
    X(LoadSystemLibraryExW, HMODULE, WINAPI, (LPCWSTR name, HANDLE file, DWORD flags), ::LoadLibraryExW)
// clang-format on

// Calls made past the seam, on purpose:
// - the thread's own state and identity, which cannot fail: GetLastError,
//   SetLastError, GetCurrentProcessId, GetCurrentThreadId;
// - the process's locks and one-time guards (critical sections, SRW locks,
//   InitOnceExecuteOnce): a test that failed them would test the platform;
// - the code-page tables' fill (GetCPInfo, MultiByteToWideChar,
//   WideCharToMultiByte, the process heap): a table lives as long as the
//   process, so a test's faked answers must never end up in one;
// - pure text rules of the ANSI code page (IsDBCSLeadByte, IsDBCSLeadByteEx);
// - releases that follow a call already through the seam (the log's
//   ReleaseMutex, its mutex's CloseHandle and its count's UnmapViewOfFile
//   and CloseHandle, the CloseHandle of a file the
//   library opened through CreateFileW, a view's UnmapViewOfFile and its
//   mapping's CloseHandle), and the steps that build a fixed
//   descriptor in memory (InitializeAcl, IsValidSid), which fail only on the
//   library's own error;
// - the stack guard's seeding, which runs before anything else in the
//   process could swap an entry, and GetProcAddress behind the system
//   libraries' own entry (LoadSystemLibraryExW), which tests fail instead,
//   and ntdll's module handle and the look-up in it, which is in every
//   process.

struct PlatformCalls {
#define ZEL_PLATFORM_FIELD(name, result, convention, parameters, fallback) result(convention *name) parameters;
    ZEL_PLATFORM_CALLS(ZEL_PLATFORM_FIELD)
#undef ZEL_PLATFORM_FIELD
};

extern PlatformCalls platform;
// The real functions, as `platform` starts.
extern const PlatformCalls kPlatformDefaults;

// The name of a seam entry, from its member: entry_name(&PlatformCalls::WriteFile)
// is "WriteFile"; null for a member that is no entry.
template <class Member> constexpr const char *entry_name(Member member)
{
#define ZEL_PLATFORM_NAME(name, result, convention, parameters, fallback)                                             \
    if constexpr (std::is_same_v<Member, decltype(&PlatformCalls::name)>)                                             \
        if (member == &PlatformCalls::name)                                                                            \
            return #name;
    ZEL_PLATFORM_CALLS(ZEL_PLATFORM_NAME)
#undef ZEL_PLATFORM_NAME
    return nullptr;
}

} // namespace zel

#endif
