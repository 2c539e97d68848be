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

// A writer has the file to itself for its one access (readers may share it):
// writers that passed the mutex together, its wait timed out, take turns
// here, so each appends its line whole (and can take back a line it could
// not write whole).  Opening for appending alone does not promise that
// everywhere.  A turn is short, so a writer that finds the
// file taken tries again for up to about a second, as long as it would have
// waited for the mutex.
constexpr DWORD kTurnTries = 1000;

LogStream open_file(const char *path, DWORD disposition)
{
    LogStream stream;
    for (DWORD tries = 0;; ++tries) {
        stream.file = platform.CreateFileA(path, FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                           FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (stream || GetLastError() != ERROR_SHARING_VIOLATION || tries == kTurnTries)
            return stream;
        Sleep(1);
    }
}

int64_t size_of(const LogStream &stream)
{
    LARGE_INTEGER size;
    return GetFileSizeEx(stream.file, &size) ? size.QuadPart : 0;
}

// Appends all of `data` at the end of the file or nothing: a write that
// fails part of the way (a full disk) is cut off again, so that the next
// line does not continue a torn one.
bool append(const LogStream &stream, const void *data, DWORD bytes)
{
    DWORD written = 0;
    LARGE_INTEGER end = {}, none = {};
    if (!SetFilePointerEx(stream.file, none, &end, FILE_END))
        return false;
    if (platform.WriteFile(stream.file, data, bytes, &written, nullptr) && written == bytes)
        return true;
    if (SetFilePointerEx(stream.file, end, nullptr, FILE_BEGIN))
        SetEndOfFile(stream.file);
    return false;
}

// A file that is empty when opened for writing begins with the byte-order
// mark; false when it cannot be written, and the file stays empty.
bool mark_if_empty(const LogStream &stream)
{
    return size_of(stream) != 0 || append(stream, &kByteOrderMark, sizeof kByteOrderMark);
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
    const bool whole = append(stream, out, DWORD(stored * sizeof(wchar_t)));
    if (out != on_stack)
        release(out);
    return whole;
}

void close_stream(LogStream &stream)
{
    if (stream)
        CloseHandle(stream.file);
    stream.file = INVALID_HANDLE_VALUE;
}

} // namespace zel
