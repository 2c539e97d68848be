// Opening and closing logs: the names of a log's two files and of its
// cross-process mutex, fixed for the life of the handle.
#include <string.h>

#include "frame/format.h"
#include "frame/frame.h"
#include "frame/path_parts.h"
#include "log/log.h"
#include "platform/platform.h"
#include "zel.h"

namespace zel {

namespace {

// How much of each part of a given name a log takes.
constexpr size_t kDirectoryRoom = 259, kBaseRoom = 255, kExtensionRoom = 255;

constexpr DWORD kMutexWait = 1000;

DWORD current_session()
{
    DWORD session = 0;
    return platform.ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : 0;
}

// A mutex shared by every process that logs under the same base name.  One
// that exists already, perhaps with a list that refuses us full access, is
// opened with just the rights the writers use.
HANDLE open_log_mutex(const char *name)
{
    if (HANDLE mutex = platform.CreateMutexA(nullptr, FALSE, name))
        return mutex;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED)
        return nullptr;
    return platform.OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, TRUE, name);
}

} // namespace

bool compose_log_names(const char *name, DWORD session, const char *log_directory, LogNames &names)
{
    const PathParts parts = split_path(name);
    if (parts.directory.size() > kDirectoryRoom || parts.base.size() > kBaseRoom ||
        parts.extension.size() > kExtensionRoom)
        return false;
    const std::string_view base = parts.base, extension = parts.extension;

    // Both names start with the log directory, or with the name's drive and
    // directory joined by a separator although the directory begins and ends
    // with one (C: and \logs\ give C:\\logs\\): the names the suite's logs
    // have always had.  Without a drive that join would turn the name into a
    // network path, so there the directory stands as given, and a bare file
    // name stays relative.
    char directory[kComposedNameRoom];
    const int directory_length =
        log_directory != nullptr ? format_bounded(directory, sizeof directory, "%s", log_directory)
        : parts.drive.empty()    ? format_bounded(directory, sizeof directory, "%.*s", int(parts.directory.size()),
                                                  parts.directory.data())
                                 : format_bounded(directory, sizeof directory, "%.*s\\%.*s", int(parts.drive.size()),
                                                  parts.drive.data(), int(parts.directory.size()),
                                                  parts.directory.data());
    const char *separator = directory_length > 0 ? "\\" : "";
    char session_suffix[16] = "";
    if (session != 0)
        format_bounded(session_suffix, sizeof session_suffix, "_%lu", session);

    return directory_length >= 0 &&
           format_bounded(names.current, sizeof names.current, "%s%s%.*s%s%.*s", directory, separator,
                          int(base.size()), base.data(), session_suffix, int(extension.size()), extension.data()) >= 0 &&
           format_bounded(names.rollover, sizeof names.rollover, "%s%s%.*s%s_01%.*s", directory, separator,
                          int(base.size()), base.data(), session_suffix, int(extension.size()), extension.data()) >= 0 &&
           // The base name ends at the last separator, so the mutex name holds
           // no backslash for the platform to read as a namespace.
           format_bounded(names.mutex, sizeof names.mutex, "zellog_%.*s", int(base.size()), base.data()) >= 0;
}

void ReleaseLogHandle(LogHandle *log)
{
    if (log->mutex != nullptr)
        CloseHandle(log->mutex);
    log->mutex = nullptr;
    release(log);
}

LogMutexWait::LogMutexWait(HANDLE mutex) : mutex_(mutex)
{
    // Abandoned by an owner that ended: ours now, as the next waiter's.
    const DWORD result = platform.WaitForSingleObject(mutex, kMutexWait);
    owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

LogMutexWait::~LogMutexWait()
{
    if (owned_)
        ReleaseMutex(mutex_);
}

} // namespace zel

int ZELLOGOpenFile(LogHandle **out, const char *name, DWORD max_size, int directory_mode)
{
    using namespace zel;
    initialise();
    if (out == nullptr)
        return kLogNullHandle;
    if (name == nullptr || name[0] == 0)
        return kLogNotOpened;

    const char *log_directory = nullptr;
    if (directory_mode != 0 && (log_directory = ZELGetenv("IVORNLOG")) == nullptr)
        return kLogNotOpened;
    LogNames names;
    if (!compose_log_names(name, current_session(), log_directory, names))
        return kLogNotOpened;

    auto *log = static_cast<LogHandle *>(allocate(sizeof(LogHandle)));
    if (log == nullptr)
        return kLogNotOpened;
    memset(log, 0, sizeof *log);
    strcpy_s(log->fileName, sizeof log->fileName, names.current);
    strcpy_s(log->rolloverName, sizeof log->rolloverName, names.rollover);
    log->maxSize = int64_t(max_size);
    log->lookThreshold = kLookThreshold;
    if ((log->mutex = open_log_mutex(names.mutex)) == nullptr) {
        ReleaseLogHandle(log);
        return kLogNoMutex;
    }

    // The first open creates the file, or rotates it when it is full already.
    bool opened = false;
    {
        LogMutexWait wait(log->mutex);
        LogStream stream = OpenLogStream(*log, true);
        opened = bool(stream);
        close_stream(stream);
    }
    if (!opened) {
        ReleaseLogHandle(log);
        return kLogNotOpened;
    }
    *out = log;
    return kLogDone;
}

int ZELLOGCloseFile(LogHandle *log)
{
    if (log == nullptr)
        return zel::kLogNullHandle;
    zel::ReleaseLogHandle(log);
    return 0;
}
