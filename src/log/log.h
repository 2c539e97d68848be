// The record behind a log handle, and the internal routines every log file
// access goes through.
#ifndef ZEL_LOG_H
#define ZEL_LOG_H

#include <windows.h>
#include <stdint.h>

#include "log/log_names.h"
#include "zel.h"

namespace zel {

constexpr size_t kLogNameRoom = 261;        // the record's name fields
constexpr int64_t kLookThreshold = 0x100000;

// Every wait and retry of a log access ends after this many milliseconds,
// so that a writer stuck holding the mutex, the file or its lock delays the
// others by about a second and never blocks them.
constexpr DWORD kLogWait = 1000;
// Writers past the exclusion's deadline wait this long at most for each
// other: they write in turn, and each holds its turn for one record.
constexpr DWORD kLateWait = 100;

} // namespace zel

struct LogHandle {
    char fileName[zel::kLogNameRoom];     // the current file
    char rolloverName[zel::kLogNameRoom]; // the secondary file it becomes at rotation
    int64_t maxSize;                      // rotate at this many bytes
    int64_t diskSize;                     // what the last look at the file found
    int64_t sizeEstimate;                 // advanced by every record
    int64_t lookThreshold;                // how far the estimate may run ahead before a look
    HANDLE mutex;                         // the log's named mutex, shared by every process
    HANDLE writesSection;                 // the named section that holds `openWrites`
    volatile LONG *openWrites;            // writes, in every process, that may have left a line open
    volatile LONG endChecked;             // this handle has read its file's end once
};

namespace zel {

// An open log file, for appending only: the platform puts each write at the
// end of the file as it is then, whoever wrote last.  From the open to the
// close the writer holds the log's exclusion, when it had it by the deadline.
struct LogStream {
    HANDLE file = INVALID_HANDLE_VALUE;
    const char *path = nullptr;
    bool owned = false;   // the writer owns the log's mutex
    bool locked = false;  // the writer holds the exclusion
    bool late = false;    // past that deadline, it holds the late writers' turn
    int64_t size = 0;     // the file's size as this writer last found or left it
    explicit operator bool() const { return file != INVALID_HANDLE_VALUE; }
};

// Opens the current file for one access, under the exclusion, and keeps the
// handle's size fields.  When the look finds the file at its limit, a writer
// that owns the mutex (`owned`) rotates it first; one whose wait timed out
// appends all the same.  The caller has waited for the mutex, writes, and
// closes the stream.
LogStream OpenLogStream(LogHandle &log, bool at_open, bool owned);
// Appends UTF-16 text to the stream of `log`, each line feed stored as CR
// LF, with one write, after ending a line that an earlier failed record left
// open.  A write that fails part of the way leaves no line for the next
// record to continue; it may close the stream.
bool append_to_stream(LogHandle &log, LogStream &stream, const wchar_t *text, size_t units);
// Gives the exclusion back and closes the file.
void close_stream(LogStream &stream);

// Closes the mutex handle and the count and frees the record.
void ReleaseLogHandle(LogHandle *log);

// Holds the log's mutex for the life of the object, after a wait of at most
// one second: a stuck owner delays a writer, never blocks it.
class LogMutexWait {
public:
    explicit LogMutexWait(HANDLE mutex);
    ~LogMutexWait();
    LogMutexWait(const LogMutexWait &) = delete;
    LogMutexWait &operator=(const LogMutexWait &) = delete;

    // Whether the wait gave us the mutex, or only the second it waited.
    bool owned() const { return owned_; }

private:
    HANDLE mutex_;
    bool owned_;
};

// One record: date and time when asked, the severity when given, the
// writer's identity when asked (narrow messages only), then the message and
// a line feed.  0 written, 1 the file could not be opened or written.
int WriteLogRecord(LogHandle &log, const char *message, bool with_date, bool with_identity, const char *severity);
int WriteLogRecordW(LogHandle &log, const wchar_t *message, bool with_date);

} // namespace zel

#endif
