// Every open of a log file: the look at its size, the rotation to the
// secondary file at the limit, and the stream that one record is appended
// through.  Only two files exist per log.
#include <string.h>

#include "frame/frame.h"
#include "log/log.h"
#include "platform/platform.h"

namespace zel {

namespace {

constexpr wchar_t kByteOrderMark = 0xFEFF;

struct Look {
    bool failed = false; // the size could not be read, for a reason other than absence
    bool absent = false;
    int64_t size = 0;
};

Look look_at(const char *path)
{
    Look look;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (platform.GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        look.size = int64_t((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        return look;
    }
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        look.absent = true;
        break;
    default:
        look.failed = true;
    }
    return look;
}

// The current file becomes the secondary one, replacing it in one step: when
// the move fails (a reader holds the current file) both files stay as they
// are and the next look tries again.
void rotate(const LogHandle &log) { platform.MoveFileExA(log.fileName, log.rolloverName, MOVEFILE_REPLACE_EXISTING); }

// Writers share the file with each other and with readers.  One that finds
// it held without that sharing (a backup, a scanner) tries again for up to
// about a second, as long as it would have waited for the mutex.
constexpr DWORD kOpenTries = 1000;

LogStream open_file(const char *path, DWORD disposition)
{
    LogStream stream;
    for (DWORD tries = 0;; ++tries) {
        stream.file = platform.CreateFileA(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (stream || GetLastError() != ERROR_SHARING_VIOLATION || tries == kOpenTries)
            return stream;
        platform.Sleep(1);
    }
}

int64_t size_of(const LogStream &stream)
{
    LARGE_INTEGER size;
    return platform.GetFileSizeEx(stream.file, &size) ? size.QuadPart : 0;
}

// Every append holds a lock on one byte far past any end of file, so that
// writers that passed the mutex together (its wait timed out) still append
// one after the other, each line whole: appending alone does not promise
// that everywhere.  The lock goes with its handle, also when its process
// dies.  Like the mutex it is waited for about a second at most: when its
// holder is stuck (a process suspended inside a record), the others take the
// next byte instead and again append one after the other, losing nothing.
constexpr DWORD kLockWait = 1000;
constexpr DWORD kLockSlots = 2;

class AppendLock {
public:
    explicit AppendLock(HANDLE file) : file_(file)
    {
        for (DWORD slot = 0; slot < kLockSlots && !locked_; ++slot)
            locked_ = lock(slot);
    }
    ~AppendLock()
    {
        if (locked_)
            platform.UnlockFileEx(file_, 0, 1, 0, &region_);
    }
    AppendLock(const AppendLock &) = delete;
    AppendLock &operator=(const AppendLock &) = delete;

    // Appends all of `data` at the end of the file or nothing: a write that
    // fails part of the way (a full disk) is cut off again, so that the next
    // line does not continue a torn one.
    bool append(const void *data, DWORD bytes) const
    {
        DWORD written = 0;
        LARGE_INTEGER end = {}, none = {};
        if (!platform.SetFilePointerEx(file_, none, &end, FILE_END))
            return false;
        if (platform.WriteFile(file_, data, bytes, &written, nullptr) && written == bytes)
            return true;
        if (locked_ && platform.SetFilePointerEx(file_, end, nullptr, FILE_BEGIN))
            platform.SetEndOfFile(file_);
        return false;
    }

private:
    bool lock(DWORD slot)
    {
        region_ = {};
        region_.Offset = 0xFFFFFFFE - slot;
        region_.OffsetHigh = 0x7FFFFFFF;
        const ULONGLONG deadline = platform.GetTickCount64() + kLockWait;
        while (!platform.LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region_)) {
            if (GetLastError() != ERROR_LOCK_VIOLATION || platform.GetTickCount64() >= deadline)
                return false;
            platform.Sleep(1);
        }
        return true;
    }

    HANDLE file_;
    OVERLAPPED region_;
    bool locked_ = false;
};

// A file that is empty when opened for writing begins with the byte-order
// mark; false when it cannot be written, and the file stays empty.
bool mark_if_empty(const LogStream &stream)
{
    if (size_of(stream) != 0)
        return true;
    // Another writer may have marked it meanwhile: look again under the lock.
    AppendLock lock(stream.file);
    return size_of(stream) != 0 || lock.append(&kByteOrderMark, sizeof kByteOrderMark);
}

void restart_counters(LogHandle &log)
{
    log.diskSize = 0;
    log.sizeEstimate = 0;
    log.lookThreshold = kLookThreshold;
}

} // namespace

LogStream OpenLogStream(LogHandle &log, bool at_open)
{
    // The look is skipped while this handle's estimate runs ahead of the last
    // look by at least the threshold and stays within the limit: the file was
    // found smaller than expected (another handle rotated it).
    bool fresh = at_open;
    if (log.sizeEstimate > log.maxSize || log.sizeEstimate - log.diskSize < log.lookThreshold) {
        const Look look = look_at(log.fileName);
        if (look.failed)
            return {};
        log.diskSize = look.absent ? 0 : look.size;
        if (log.diskSize >= log.maxSize) {
            // Without a current file there is nothing to take the secondary
            // file's place: it stays.
            if (!look.absent)
                rotate(log);
            restart_counters(log);
            fresh = true;
        } else {
            log.lookThreshold /= 2;
        }
    }

    if (fresh) {
        LogStream stream = open_file(log.fileName, CREATE_NEW);
        if (stream && !mark_if_empty(stream)) {
            close_stream(stream);
            return {};
        }
        if (stream) {
            restart_counters(log);
            return stream;
        }
    }
    LogStream stream = open_file(log.fileName, OPEN_ALWAYS);
    if (stream && !mark_if_empty(stream))
        close_stream(stream);
    if (!stream)
        return {};
    if (log.diskSize == 0)
        log.sizeEstimate = log.diskSize = size_of(stream);
    return stream;
}

bool append_to_stream(const LogStream &stream, const wchar_t *text, size_t units)
{
    // Each line feed is stored as CR LF, as a text stream stores it.
    size_t line_feeds = 0;
    for (size_t i = 0; i < units; ++i)
        line_feeds += text[i] == L'\n';
    const size_t stored = units + line_feeds;
    if (stored == 0)
        return true;
    if (stored > MAXDWORD / sizeof(wchar_t))
        return false;

    wchar_t on_stack[1024];
    wchar_t *out = stored <= 1024 ? on_stack : static_cast<wchar_t *>(allocate(stored * sizeof(wchar_t)));
    if (out == nullptr)
        return false;
    for (size_t i = 0, j = 0; i < units; ++i) {
        if (text[i] == L'\n')
            out[j++] = L'\r';
        out[j++] = text[i];
    }
    const bool whole = AppendLock(stream.file).append(out, DWORD(stored * sizeof(wchar_t)));
    if (out != on_stack)
        release(out);
    return whole;
}

void close_stream(LogStream &stream)
{
    if (stream)
        platform.CloseHandle(stream.file);
    stream.file = INVALID_HANDLE_VALUE;
}

} // namespace zel
