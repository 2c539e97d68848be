// Opening and closing logs: the names of a log's two files and of its
// cross-process mutex, fixed for the life of the handle.
#include <string.h>

#include "base/memory.h"
#include "lifecycle/lifecycle.h"
#include "log/log.h"
#include "platform/platform.h"
#include "zel.h"

namespace zel {

namespace {

DWORD current_session()
{
    DWORD session = 0;
    return platform.ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : 0;
}

// The security of the log's named objects: every account may use them (wait
// for the mutex and give it back, map the count and change it), so that
// services of different accounts share a log whichever of them created an
// object first; nobody is granted the right to change its list or owner.
class SharedSecurity {
public:
    bool build(DWORD everyones_rights)
    {
        DWORD sid_size = sizeof everyone_;
        auto *acl = reinterpret_cast<PACL>(acl_);
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
        return platform.CreateWellKnownSid(WinWorldSid, nullptr, everyone_, &sid_size) &&
               InitializeAcl(acl, sizeof acl_, ACL_REVISION) &&
               AddAccessAllowedAce(acl, ACL_REVISION, everyones_rights, everyone_) &&
               platform.InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
               platform.SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
    }
    SECURITY_ATTRIBUTES *attributes() { return &attributes_; }

private:
    alignas(DWORD) BYTE everyone_[SECURITY_MAX_SID_SIZE];
    alignas(DWORD) BYTE acl_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
    SECURITY_DESCRIPTOR descriptor_;
    SECURITY_ATTRIBUTES attributes_;
};

// A mutex shared by every process that logs under the same base name.  One
// that exists already, perhaps with a list that refuses us full access, is
// opened with just the rights the writers use.
HANDLE open_log_mutex(const char *name)
{
    SharedSecurity security;
    if (!security.build(SYNCHRONIZE | MUTEX_MODIFY_STATE))
        return nullptr;
    if (HANDLE mutex = platform.CreateMutexA(security.attributes(), FALSE, name))
        return mutex;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED)
        return nullptr;
    return platform.OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, TRUE, name);
}

constexpr DWORD kCountRights = SECTION_QUERY | SECTION_MAP_READ | SECTION_MAP_WRITE;

// The count's name in UTF-16, as the file system reads the log's narrow
// name, and in upper case, as it folds names: writers who spell one log's
// name in different case share its file and so must share its count.
bool fold_count_name(const char *composed, wchar_t (&folded)[kComposedNameRoom])
{
    wchar_t wide[kComposedNameRoom];
    const int units = platform.MultiByteToWideChar(CP_ACP, 0, composed, -1, wide, int(kComposedNameRoom));
    return units > 0 && platform.LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide, units, folded,
                                               int(kComposedNameRoom), nullptr, nullptr, 0) == units;
}

// Whether the count's page is committed and writable.  Another process may
// have created the section with its pages reserved only, and the first
// increment would fault.
bool writable(const volatile LONG *count)
{
    MEMORY_BASIC_INFORMATION page = {};
    return platform.VirtualQuery(const_cast<const LONG *>(count), &page, sizeof page) == sizeof page &&
           page.State == MEM_COMMIT && (page.Protect & (PAGE_READWRITE | PAGE_EXECUTE_READWRITE)) != 0 &&
           (page.Protect & PAGE_GUARD) == 0;
}

// The count of writes that may have left a line open, shared like the mutex
// by every process that logs under the same base name, and created at zero
// by the first.  It lets a writer skip the read of the file's end while no
// write is outstanding.  One that exists already is opened with the rights
// the writers use; one whose page cannot be written is refused as a name
// another object holds.
bool open_log_writes(LogHandle &log, const char *composed)
{
    SharedSecurity security;
    wchar_t name[kComposedNameRoom];
    if (!security.build(kCountRights) || !fold_count_name(composed, name))
        return false;
    log.writesSection = platform.CreateFileMappingW(INVALID_HANDLE_VALUE, security.attributes(), PAGE_READWRITE, 0,
                                                    sizeof *log.openWrites, name);
    const DWORD error = GetLastError();
    if (log.writesSection == nullptr && error == ERROR_ACCESS_DENIED)
        log.writesSection = platform.OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
    if (log.writesSection == nullptr)
        return false;
    log.openWrites = static_cast<volatile LONG *>(
        platform.MapViewOfFile(log.writesSection, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof *log.openWrites));
    return log.openWrites != nullptr && writable(log.openWrites);
}

} // namespace

void ReleaseLogHandle(LogHandle *log)
{
    if (log->mutex != nullptr)
        CloseHandle(log->mutex);
    if (log->openWrites != nullptr)
        UnmapViewOfFile(const_cast<LONG *>(log->openWrites));
    if (log->writesSection != nullptr)
        CloseHandle(log->writesSection);
    log->mutex = log->writesSection = nullptr;
    log->openWrites = nullptr;
    release(log);
}

LogMutexWait::LogMutexWait(HANDLE mutex) : mutex_(mutex)
{
    // Abandoned by an owner that ended: ours now, as the next waiter's.
    const DWORD result = platform.WaitForSingleObject(mutex, kLogWait);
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
        return ZEL_LOG_NULL_HANDLE;
    if (name == nullptr || name[0] == 0)
        return ZEL_LOG_FAILED;

    const char *log_directory = nullptr;
    if (directory_mode != 0 && (log_directory = ZELGetenv("IVORNLOG")) == nullptr)
        return ZEL_LOG_FAILED;
    LogNames names;
    if (!compose_log_names(name, current_session(), log_directory, names))
        return ZEL_LOG_FAILED;

    auto *log = static_cast<LogHandle *>(allocate(sizeof(LogHandle)));
    if (log == nullptr)
        return ZEL_LOG_FAILED;
    memset(log, 0, sizeof *log);
    strcpy_s(log->fileName, sizeof log->fileName, names.current);
    strcpy_s(log->rolloverName, sizeof log->rolloverName, names.rollover);
    log->maxSize = int64_t(max_size);
    log->lookThreshold = kLookThreshold;
    if ((log->mutex = open_log_mutex(names.mutex)) == nullptr || !open_log_writes(*log, names.writes)) {
        ReleaseLogHandle(log);
        return ZEL_LOG_MUTEX_UNAVAILABLE;
    }

    // The first open creates the file, or rotates it when it is full already.
    bool opened = false;
    {
        LogMutexWait wait(log->mutex);
        LogStream stream = OpenLogStream(*log, true, wait.owned());
        opened = bool(stream);
        close_stream(stream);
    }
    if (!opened) {
        ReleaseLogHandle(log);
        return ZEL_LOG_FAILED;
    }
    *out = log;
    return ZEL_LOG_DONE;
}

int ZELLOGCloseFile(LogHandle *log)
{
    if (log == nullptr)
        return ZEL_LOG_NULL_HANDLE;
    zel::ReleaseLogHandle(log);
    return 0;
}
