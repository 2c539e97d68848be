// The record behind a log handle, and the internal routines every log file
// access goes through.
#ifndef ZEL_LOG_H
#define ZEL_LOG_H

#include <windows.h>
#include <stdint.h>

#include "log/log_names.h"

namespace zel {

constexpr size_t kLogNameRoom = 261;        // the record's name fields
constexpr int64_t kLookThreshold = 0x100000;

// Results of the log exports.
constexpr int kLogDone = 0;
constexpr int kLogNotOpened = 1; // empty name, or the file cannot be opened or written
constexpr int kLogNoMutex = 5;
constexpr int kLogNullHandle = 10;

} // namespace zel

struct LogHandle {
    char fileName[zel::kLogNameRoom];     // the current file
    char rolloverName[zel::kLogNameRoom]; // the secondary file it becomes at rotation
    int64_t maxSize;                      // rotate at this many bytes
    int64_t diskSize;                     // what the last look at the file found
    int64_t sizeEstimate;                 // advanced by every record
    int64_t lookThreshold;                // how far the estimate may run ahead before a look
    HANDLE mutex;                         // the log's named mutex, shared by every process
};

namespace zel {

// An open log file: appends go to its end, whole.
struct LogStream {
    HANDLE file = INVALID_HANDLE_VALUE;
    explicit operator bool() const { return file != INVALID_HANDLE_VALUE; }
};

// Opens the current file for one access, rotating it first when a look finds
// it at its limit, and keeps the handle's size fields.  The caller holds the
// log's mutex (or has waited for it), writes, and closes the stream.
LogStream OpenLogStream(LogHandle &log, bool at_open);
// Appends UTF-16 text to the stream, each line feed stored as CR LF, with
// one write.
bool append_to_stream(const LogStream &stream, const wchar_t *text, size_t units);
void close_stream(LogStream &stream);

// Closes the mutex handle and frees the record.
void ReleaseLogHandle(LogHandle *log);

// Holds the log's mutex for the life of the object, after a wait of at most
// one second: a stuck owner delays a writer, never blocks it.
class LogMutexWait {
public:
    explicit LogMutexWait(HANDLE mutex);
    ~LogMutexWait();
    LogMutexWait(const LogMutexWait &) = delete;
    LogMutexWait &operator=(const LogMutexWait &) = delete;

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
