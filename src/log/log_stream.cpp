// Every open of a log file: the look at its size, the rotation to the
// secondary file at the limit, and the append of one record.  Only two files
// exist per log.
//
// No writer removes or overwrites what another wrote, however long it is
// held still between its steps: appends go through handles that may only
// append, so each write lands at the end of the file as it is when the write
// is carried out; every writer writes its record and any repair of it under
// one exclusion; only the mutex's owner rotates, and it moves the very file
// it measured; a failed write is cut off only when nobody can have written
// after it.
#include <string.h>

#include "base/memory.h"
#include "log/log.h"
#include "platform/platform.h"

namespace zel {

namespace {

// A point `wait` milliseconds ahead on the monotonic clock.
class Deadline {
public:
    explicit Deadline(DWORD wait = kLogWait) : end_(platform.GetTickCount64() + wait) {}
    bool passed() const { return platform.GetTickCount64() >= end_; }

private:
    ULONGLONG end_;
};

constexpr wchar_t kByteOrderMark = 0xFEFF;
constexpr int64_t kMarkBytes = sizeof kByteOrderMark;

// Appending without FILE_WRITE_DATA: the platform ignores any position and
// writes at the end of file.  Reading is there for the byte-range lock,
// which a handle without it cannot take.
constexpr DWORD kAppendAccess = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Writers share the file with each other and with readers, and let a
// rotation move it while they hold it: what they append then goes with it
// to the secondary name, which no rotation replaces while it is open.
constexpr DWORD kWriterSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool size_of(HANDLE file, int64_t &size)
{
    LARGE_INTEGER found;
    if (!platform.GetFileSizeEx(file, &found))
        return false;
    size = found.QuadPart;
    return true;
}

int64_t size_of(const BY_HANDLE_FILE_INFORMATION &information)
{
    return int64_t((uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
}

bool same_file(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// Opens the current file for appending, creating it when it is missing.  A
// writer that finds it held without that sharing (a backup, a scanner, a
// rotation under way) tries again until the deadline.
LogStream open_file(const char *path, bool owned, bool &created)
{
    LogStream stream;
    stream.path = path;
    stream.owned = owned;
    const Deadline deadline;
    for (;;) {
        stream.file = platform.CreateFileA(path, kAppendAccess, kWriterSharing, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (stream) {
            created = error != ERROR_ALREADY_EXISTS;
            return stream;
        }
        if (error != ERROR_SHARING_VIOLATION || deadline.passed())
            return stream;
        platform.Sleep(1);
    }
}

// The exclusion every writer appends under, the mutex's owner as much as a
// writer whose wait for it timed out: a lock on one byte far past any end of
// file.  An append is one step on Windows, but an emulation may read the size
// and write there in two, and a record's repair must follow its fragment
// with nothing between.  The lock goes with its handle, also when its
// process dies, and like the mutex it is waited for until the deadline at
// most.  Then the writer takes the byte before it, which only writers past
// that deadline use: past a stuck holder they are as many as expired
// together, and take turns.  That turn is waited for briefly, then the
// writer goes ahead without it, at the end all the same.
OVERLAPPED lock_byte(DWORD offset)
{
    OVERLAPPED byte = {};
    byte.Offset = offset;
    byte.OffsetHigh = 0x7FFFFFFF;
    return byte;
}

constexpr DWORD kExclusionByte = 0xFFFFFFFE, kLateByte = 0xFFFFFFFD;

bool take(HANDLE file, DWORD offset, const Deadline &deadline)
{
    OVERLAPPED byte = lock_byte(offset);
    while (!platform.LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &byte)) {
        if (GetLastError() != ERROR_LOCK_VIOLATION || deadline.passed())
            return false;
        platform.Sleep(1);
    }
    return true;
}

void give_back(HANDLE file, DWORD offset)
{
    OVERLAPPED byte = lock_byte(offset);
    platform.UnlockFileEx(file, 0, 1, 0, &byte);
}

void lock(LogStream &stream)
{
    stream.locked = take(stream.file, kExclusionByte, Deadline());
    if (!stream.locked)
        stream.late = take(stream.file, kLateByte, Deadline(kLateWait));
}

bool write_all(HANDLE file, const void *data, DWORD bytes, DWORD &written)
{
    written = 0;
    return platform.WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

// A file begins with the byte-order mark, written by whoever finds it
// without one under the exclusion: empty, or holding the first byte of a
// mark that was cut short (a size limit), which gets the second.  Files only
// grow through a writer's handle, so the size is read again only when the
// one from the open was too small: writers past their deadline may have
// written the mark since.  False when the mark cannot be made whole (a
// single byte that begins no mark, a failed write); nothing is written
// after it then.
bool mark_if_empty(LogStream &stream)
{
    if (stream.size >= kMarkBytes)
        return true;
    if (!size_of(stream.file, stream.size))
        return false;
    const char *mark = reinterpret_cast<const char *>(&kByteOrderMark);
    if (stream.size == 1) {
        char first = 0;
        DWORD read = 0;
        OVERLAPPED at = {};
        if (!platform.ReadFile(stream.file, &first, 1, &read, &at) || read != 1 || first != mark[0])
            return false;
    } else if (stream.size != 0) {
        return true;
    }
    DWORD written = 0;
    const DWORD missing = DWORD(kMarkBytes - stream.size);
    const bool whole = write_all(stream.file, mark + stream.size, missing, written);
    stream.size += written;
    return whole;
}

// Whether a look finds the file due for rotation: at its limit, and holding
// more than its mark, for a file without a record is no generation to keep.
bool due(const LogHandle &log, int64_t size) { return size >= log.maxSize && size > kMarkBytes; }

// The current file becomes the secondary one, replacing it, when it is at
// its limit: measured and moved through one handle, which keeps anyone else
// from moving the file in between, so that a file measured by nobody is
// never moved.  When the move fails (a reader holds one of the files without
// sharing its deletion) both files stay as they are and the next look tries
// again.
void rotate(const LogHandle &log)
{
    HANDLE file = platform.CreateFileA(log.fileName, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    int64_t size = 0;
    if (size_of(file, size) && due(log, size)) {
        alignas(FILE_RENAME_INFO) BYTE buffer[sizeof(FILE_RENAME_INFO) + kLogNameRoom * sizeof(wchar_t)] = {};
        auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer);
        rename->ReplaceIfExists = TRUE;
        const int units =
            platform.MultiByteToWideChar(CP_ACP, 0, log.rolloverName, -1, rename->FileName, int(kLogNameRoom));
        if (units > 1) {
            rename->FileNameLength = DWORD(units - 1) * sizeof(wchar_t);
            platform.SetFileInformationByHandle(file, FileRenameInfo, rename, sizeof buffer);
        }
    }
    platform.CloseHandle(file);
}

// Cuts the file back to `start`, where the failed record began, if this
// writer can open it alone (nobody else has it open to write or move it,
// and nobody can while it is held) and finds it the same file at the size
// the fragment left.
bool cut_back(const char *path, const BY_HANDLE_FILE_INFORMATION &left, int64_t start)
{
    HANDLE alone = platform.CreateFileA(path, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (alone == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION found;
    bool cut = platform.GetFileInformationByHandle(alone, &found) && same_file(found, left) &&
               size_of(found) == size_of(left);
    if (cut) {
        FILE_END_OF_FILE_INFO end;
        end.EndOfFile.QuadPart = start;
        cut = platform.SetFileInformationByHandle(alone, FileEndOfFileInfo, &end, sizeof end);
    }
    platform.CloseHandle(alone);
    return cut;
}

// Ends the line that a fragment left open at the end of a file of `size`
// bytes, and keeps `size`: a zero byte first when the file is odd, so that
// what follows is aligned to whole units, then CR LF.  A file that ends with
// a line end, or holds nothing but its mark, needs nothing; telling costs one
// read of its last four bytes, made only when the line `may_be_open`.  False
// when the line stays open.
bool end_open_line(HANDLE file, int64_t &size, bool may_be_open = true)
{
    static const char kLineEnd[] = {0, '\r', 0, '\n', 0};
    const int odd = int(size % 2);
    if (odd == 0) {
        if (size <= kMarkBytes || !may_be_open)
            return true;
        char tail[4];
        DWORD read = 0;
        OVERLAPPED at = {};
        at.Offset = DWORD(size - 4);
        at.OffsetHigh = DWORD(uint64_t(size - 4) >> 32);
        if (!platform.ReadFile(file, tail, sizeof tail, &read, &at) || read != sizeof tail)
            return false;
        if (memcmp(tail, kLineEnd + 1, sizeof tail) == 0)
            return true;
    }
    DWORD written = 0;
    const bool ended = write_all(file, kLineEnd + 1 - odd, DWORD(4 + odd), written);
    size += written;
    return ended;
}

// A record whose write failed part of the way (a full disk, a size limit)
// left a fragment of `written` bytes at `start`.  Its line is ended at once,
// under the exclusion that the write had, so that no record can join it or
// follow it out of step.  Then the fragment is cut off again if nobody wrote
// after it and this writer can hold the file alone.  A line end that cannot
// be written is owed: the next writer ends the line before its record.
// True when the line was ended or the fragment cut off.
bool settle_fragment(LogStream &stream, int64_t start, DWORD written)
{
    int64_t size = 0;
    if (!size_of(stream.file, size))
        return false;
    const bool last = size == start + int64_t(written);
    const bool ended = end_open_line(stream.file, size);
    BY_HANDLE_FILE_INFORMATION left;
    const bool cut = last && platform.GetFileInformationByHandle(stream.file, &left) && size_of(left) == size;
    // Our own handle would keep us from holding the file alone.
    close_stream(stream);
    return (cut && cut_back(stream.path, left, start)) || ended;
}

// Whether a line may be open at the end of the file, for a writer that has
// counted itself in `openWrites`: always for a handle that has not yet read
// its file's end (what was left before any writer counted), and while any
// other write is counted, in any process.  A write is counted from before
// its look at the end until its line is known ended; one that leaves its
// line open (its writer killed, its line end refused) stays counted, and
// the end is read on every record after it until the count is gone with
// the last handle on the log.
bool may_be_open(const LogHandle &log) { return !log.endChecked || *log.openWrites != 1; }

// Opens the current file as open_file does, takes the exclusion and keeps
// the file's size in the stream; a file that cannot be measured is closed
// again.
LogStream open_locked(const char *path, bool owned, bool &created)
{
    LogStream stream = open_file(path, owned, created);
    if (!stream)
        return stream;
    lock(stream);
    if (!size_of(stream.file, stream.size))
        close_stream(stream);
    return stream;
}

void restart_counters(LogHandle &log)
{
    log.diskSize = 0;
    log.sizeEstimate = 0;
    log.lookThreshold = kLookThreshold;
}

} // namespace

LogStream OpenLogStream(LogHandle &log, bool at_open, bool owned)
{
    // The size is read through every open handle; it counts as a look (it
    // updates the counters and may rotate) except while this handle's
    // estimate runs ahead of the last look by at least the threshold and
    // stays within the limit: the file was found smaller than expected
    // (another handle rotated it).
    const bool look = log.sizeEstimate > log.maxSize || log.sizeEstimate - log.diskSize < log.lookThreshold;
    bool created = false, fresh = at_open;
    LogStream stream = open_locked(log.fileName, owned, created);
    if (!stream)
        return stream;

    if (look) {
        log.diskSize = stream.size;
        if (!due(log, stream.size)) {
            log.lookThreshold /= 2;
        } else if (owned) {
            close_stream(stream);
            rotate(log);
            stream = open_locked(log.fileName, owned, created);
            restart_counters(log);
            fresh = true;
            if (!stream)
                return stream;
        }
        // A writer whose wait timed out appends over the limit; the next
        // owner to look rotates.
    }

    if (!mark_if_empty(stream)) {
        close_stream(stream);
        return stream;
    }
    if (fresh && created)
        restart_counters(log);
    else if (log.diskSize == 0)
        log.sizeEstimate = log.diskSize = stream.size;
    return stream;
}

bool append_to_stream(LogHandle &log, LogStream &stream, const wchar_t *text, size_t units)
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
    // A line left open by a record that failed before (and whose writer could
    // not end it) is ended first, or this record would join it.  The size is
    // read again here: while this writer was held still since its open,
    // writers past their deadline may have appended, a fragment among them.
    InterlockedIncrement(log.openWrites);
    DWORD written = 0;
    const bool measured = size_of(stream.file, stream.size);
    const int64_t found = stream.size;
    const bool checking = may_be_open(log);
    const bool ended = measured && end_open_line(stream.file, stream.size, checking);
    if (ended && checking)
        log.endChecked = TRUE;
    const int64_t start = stream.size;
    bool whole = false;
    if (ended) {
        whole = write_all(stream.file, out, DWORD(stored * sizeof(wchar_t)), written);
        stream.size += written;
    }
    if (out != on_stack)
        release(out);
    // The write stays counted while this writer leaves a line open: part of
    // its record, or part of the line end of an earlier one.
    const bool left_open =
        written != 0 ? !whole && !settle_fragment(stream, start, written) : !ended && stream.size != found;
    if (!left_open)
        InterlockedDecrement(log.openWrites);
    return whole;
}

void close_stream(LogStream &stream)
{
    if (stream.locked)
        give_back(stream.file, kExclusionByte);
    if (stream.late)
        give_back(stream.file, kLateByte);
    if (stream)
        platform.CloseHandle(stream.file);
    stream.file = INVALID_HANDLE_VALUE;
    stream.locked = stream.late = false;
}

} // namespace zel
