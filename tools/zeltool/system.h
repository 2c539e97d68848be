// zeltool's own seam over the platform: the console, files, directory
// listing and the registry reads the tool makes itself go through this one
// table, which defaults to the real functions, so that its unit tests can
// fail any of them.  The tool calls `system_calls.X` and never changes it.
#ifndef ZELTOOL_SYSTEM_H
#define ZELTOOL_SYSTEM_H

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace zeltool {

// A row per entry: X(name, result, parameters, default).
// clang-format off
#define ZELTOOL_SYSTEM_CALLS(X)                                                                                        \
    /* Standard handles and the console. */                                                                            \
    X(GetStdHandle, HANDLE, (DWORD which), ::GetStdHandle)                                                             \
    X(GetConsoleMode, BOOL, (HANDLE console, LPDWORD mode), ::GetConsoleMode)                                          \
    X(WriteConsoleW, BOOL, (HANDLE console, const VOID *text, DWORD units, LPDWORD written, LPVOID reserved),          \
                           ::WriteConsoleW)                                                                            \
    X(WriteFile, BOOL, (HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped),             \
                       ::WriteFile)                                                                                    \
    X(ReadFile, BOOL, (HANDLE file, LPVOID data, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped), ::ReadFile)      \
    X(PeekNamedPipe, BOOL, (HANDLE pipe, LPVOID data, DWORD bytes, LPDWORD read, LPDWORD available, LPDWORD left),     \
                           ::PeekNamedPipe)                                                                            \
    X(GetFileType, DWORD, (HANDLE file), ::GetFileType)                                                                \
    /* Files. */                                                                                                       \
    X(CreateFileW, HANDLE, (LPCWSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,                 \
                            DWORD disposition, DWORD attributes, HANDLE template_file), ::CreateFileW)                 \
    X(GetFileSizeEx, BOOL, (HANDLE file, PLARGE_INTEGER size), ::GetFileSizeEx)                                        \
    X(GetFileInformationByHandle, BOOL, (HANDLE file, LPBY_HANDLE_FILE_INFORMATION information),                       \
                                        ::GetFileInformationByHandle)                                                  \
    X(GetFileAttributesW, DWORD, (LPCWSTR path), ::GetFileAttributesW)                                                 \
    X(GetFileAttributesExW, BOOL, (LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information),                    \
                                  ::GetFileAttributesExW)                                                              \
    X(CloseHandle, BOOL, (HANDLE object), ::CloseHandle)                                                               \
    X(FlushFileBuffers, BOOL, (HANDLE file), ::FlushFileBuffers)                                                       \
    X(MoveFileExW, BOOL, (LPCWSTR from, LPCWSTR to, DWORD flags), ::MoveFileExW)                                       \
    X(GetDiskFreeSpaceExW, BOOL, (LPCWSTR directory, PULARGE_INTEGER available, PULARGE_INTEGER total,                \
                                  PULARGE_INTEGER free), ::GetDiskFreeSpaceExW)                                        \
    /* Directory listing. */                                                                                           \
    X(FindFirstFileW, HANDLE, (LPCWSTR pattern, LPWIN32_FIND_DATAW found), ::FindFirstFileW)                           \
    X(FindNextFileW, BOOL, (HANDLE search, LPWIN32_FIND_DATAW found), ::FindNextFileW)                                 \
    X(FindClose, BOOL, (HANDLE search), ::FindClose)                                                                   \
    /* The registry reads the tool makes itself, to say where a value came from. */                                    \
    X(RegOpenKeyExW, LONG, (HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key), ::RegOpenKeyExW)        \
    X(RegQueryValueExW, LONG, (HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD bytes),    \
                              ::RegQueryValueExW)                                                                      \
    X(RegEnumKeyExW, LONG, (HKEY key, DWORD index, LPWSTR name, LPDWORD length, LPDWORD reserved, LPWSTR class_name,  \
                           LPDWORD class_length, PFILETIME written), ::RegEnumKeyExW)                                  \
    X(RegEnumValueW, LONG, (HKEY key, DWORD index, LPWSTR name, LPDWORD length, LPDWORD reserved, LPDWORD type,        \
                           LPBYTE data, LPDWORD bytes), ::RegEnumValueW)                                               \
    X(RegGetValueW, LONG, (HKEY key, LPCWSTR subkey, LPCWSTR name, DWORD flags, LPDWORD type, PVOID data,              \
                          LPDWORD bytes), ::RegGetValueW)                                                              \
    X(RegCloseKey, LONG, (HKEY key), ::RegCloseKey)                                                                    \
    /* The platform's two-digit-year window. */                                                                        \
    X(GetCalendarInfoW, int, (LCID locale, CALID calendar, CALTYPE type, LPWSTR data, int room, LPDWORD number),      \
                             ::GetCalendarInfoW)                                                                       \
    /* A record's local time to UTC, for a message's offset. */                                                        \
    X(TzSpecificLocalTimeToSystemTime, BOOL, (const TIME_ZONE_INFORMATION *zone, const SYSTEMTIME *local,              \
                                              LPSYSTEMTIME utc), ::TzSpecificLocalTimeToSystemTime)                    \
    /* The follower's pause between looks. */                                                                          \
    X(Sleep, void, (DWORD milliseconds), ::Sleep)                                                                      \
    /* Sockets, for sending logs to a collector. */                                                                    \
    X(WSAStartup, int, (WORD version, LPWSADATA data), ::WSAStartup)                                                   \
    X(GetAddrInfoW, INT, (PCWSTR host, PCWSTR service, const ADDRINFOW *hints, PADDRINFOW *found), ::GetAddrInfoW)     \
    X(FreeAddrInfoW, void, (PADDRINFOW found), ::FreeAddrInfoW)                                                        \
    X(socket, SOCKET, (int family, int type, int protocol), ::socket)                                                  \
    X(connect, int, (SOCKET socket, const sockaddr *address, int length), ::connect)                                   \
    X(send, int, (SOCKET socket, const char *data, int length, int flags), ::send)                                     \
    X(sendto, int, (SOCKET socket, const char *data, int length, int flags, const sockaddr *to, int to_length),       \
                   ::sendto)                                                                                         \
    X(recv, int, (SOCKET socket, char *data, int length, int flags), ::recv)                                           \
    X(WSAPoll, int, (LPWSAPOLLFD sockets, ULONG count, INT timeout), ::WSAPoll)                                        \
    X(select, int, (int count, fd_set *readable, fd_set *writable, fd_set *failed, timeval *timeout), ::select)        \
    X(getsockopt, int, (SOCKET socket, int level, int name, char *value, int *length), ::getsockopt)                   \
    X(setsockopt, int, (SOCKET socket, int level, int name, const char *value, int length), ::setsockopt)              \
    X(ioctlsocket, int, (SOCKET socket, long command, u_long *argument), ::ioctlsocket)                                \
    X(WSAIoctl, int, (SOCKET socket, DWORD code, LPVOID in, DWORD in_bytes, LPVOID out, DWORD out_bytes,               \
                      LPDWORD returned, LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completion),    \
                     ::WSAIoctl)                                                                                       \
    X(shutdown, int, (SOCKET socket, int how), ::shutdown)                                                             \
    X(closesocket, int, (SOCKET socket), ::closesocket)                                                                \
    X(WSAGetLastError, int, (), ::WSAGetLastError)
// clang-format on

struct SystemCalls {
#define ZELTOOL_SYSTEM_FIELD(name, result, parameters, fallback) result(WINAPI *name) parameters;
    ZELTOOL_SYSTEM_CALLS(ZELTOOL_SYSTEM_FIELD)
#undef ZELTOOL_SYSTEM_FIELD
};

extern SystemCalls system_calls;
extern const SystemCalls kSystemDefaults;

} // namespace zeltool

#endif
