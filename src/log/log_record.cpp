// Log records: one line each, taken whole under the log's mutex: open,
// append, close.  Nothing is buffered between records, so a record is in the
// file system when its writer returns.
#include <stdarg.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#include "base/format.h"
#include "base/memory.h"
#include "lifecycle/lifecycle.h"
#include "log/log.h"
#include "zel.h"

namespace zel {

namespace {

constexpr size_t kFormattedMessageRoom = 512;

// The text of one record, built field by field.  Each field is formatted by
// the runtime's wide formatter, so narrow arguments (%S) are widened as the
// runtime's text streams widen them, and its count is what a stream write of
// the field would report: units, a line feed counted once.
class RecordText {
public:
    RecordText() = default;
    ~RecordText()
    {
        if (text_ != small_)
            release(text_);
    }
    RecordText(const RecordText &) = delete;
    RecordText &operator=(const RecordText &) = delete;

    // Appends one field and returns its count, or -1 (nothing appended) when
    // the runtime cannot format it.
    int append(const wchar_t *format, ...)
    {
        // Straight into the room left when the field fits there, as a
        // record's fields mostly do; measured first when it does not.
        va_list args;
        va_start(args, format);
        const int fitted = _vsnwprintf(text_ + length_, room_ - length_ - 1, format, args);
        va_end(args);
        if (fitted >= 0) {
            length_ += size_t(fitted);
            text_[length_] = 0;
            return fitted;
        }
        text_[length_] = 0;
        va_start(args, format);
        const int needed = _vscwprintf(format, args);
        va_end(args);
        if (needed < 0)
            return -1;
        if (!reserve(length_ + size_t(needed) + 1)) {
            lost_ = true;
            return needed;
        }
        va_start(args, format);
        _vsnwprintf(text_ + length_, size_t(needed) + 1, format, args);
        va_end(args);
        length_ += size_t(needed);
        return needed;
    }

    // Date and time as two readings of the clock, date first; a reading that
    // fails is left out with its space.
    int append_date_and_time()
    {
        wchar_t stamp[15];
        int counted = 0;
        if (platform.wstrdate_s(stamp, 15) == 0)
            counted += append(L"%s ", stamp);
        if (platform.wstrtime_s(stamp, 15) == 0)
            counted += append(L"%s ", stamp);
        return counted;
    }

    // False when memory ran out and the record is incomplete.
    bool complete() const { return !lost_; }
    const wchar_t *text() const { return text_; }
    size_t length() const { return length_; }

private:
    bool reserve(size_t units)
    {
        if (units <= room_)
            return true;
        const size_t room = units > 2 * room_ ? units : 2 * room_;
        auto *grown = static_cast<wchar_t *>(allocate(room * sizeof(wchar_t)));
        if (grown == nullptr)
            return false;
        memcpy(grown, text_, length_ * sizeof(wchar_t));
        if (text_ != small_)
            release(text_);
        text_ = grown;
        room_ = room;
        return true;
    }

    wchar_t small_[512];
    wchar_t *text_ = small_;
    size_t room_ = 512, length_ = 0;
    bool lost_ = false;
};

// Takes the mutex, opens the file, lets `fill` build the record and appends
// it; the handle's estimate grows by the fields' counts.
template <class Fill> int write_record(LogHandle &log, Fill fill)
{
    LogMutexWait wait(log.mutex);
    LogStream stream = OpenLogStream(log, false, wait.owned());
    if (!stream)
        return ZEL_LOG_FAILED;
    RecordText record;
    const int32_t counted = fill(record);
    const bool written = record.complete() && append_to_stream(log, stream, record.text(), record.length());
    log.sizeEstimate += counted;
    close_stream(stream);
    return written ? ZEL_LOG_DONE : ZEL_LOG_FAILED;
}

// A flag counts only when it is exactly 1.
bool set(int flag) { return flag == 1; }

} // namespace

int WriteLogRecord(LogHandle &log, const char *message, bool with_date, bool with_identity, const char *severity)
{
    return write_record(log, [&](RecordText &record) {
        int32_t counted = with_date ? record.append_date_and_time() : 0;
        if (severity != nullptr)
            counted += record.append(L"%S ", severity);
        if (with_identity)
            counted += record.append(L"[%S] Pid: %d - Thid: %d ", ModuleName, int(GetCurrentProcessId()),
                                     int(GetCurrentThreadId()));
        return counted + record.append(L"%S\n", message);
    });
}

int WriteLogRecordW(LogHandle &log, const wchar_t *message, bool with_date)
{
    return write_record(log, [&](RecordText &record) {
        const int32_t counted = with_date ? record.append_date_and_time() : 0;
        return counted + record.append(L"%s\n", message);
    });
}

namespace {

int write_formatted(LogHandle *log, const char *severity, const char *format, int date, int identity, va_list args)
{
    if (log == nullptr)
        return ZEL_LOG_NULL_HANDLE;
    // Longer output is cut to its first 511 characters.
    char message[kFormattedMessageRoom] = {};
    vformat_cut(message, sizeof message, format, args);
    return WriteLogRecord(*log, message, set(date), set(identity), severity);
}

} // namespace

} // namespace zel

int ZELLOGWrite(LogHandle *log, const char *message, int date, int identity)
{
    return log != nullptr ? zel::WriteLogRecord(*log, message, zel::set(date), zel::set(identity), nullptr)
                          : ZEL_LOG_NULL_HANDLE;
}

int ZELLOGWriteSev(LogHandle *log, const char *severity, const char *message, int date, int identity)
{
    return log != nullptr ? zel::WriteLogRecord(*log, message, zel::set(date), zel::set(identity), severity)
                          : ZEL_LOG_NULL_HANDLE;
}

int ZELLOGWriteStr(LogHandle *log, const char *message, int date)
{
    return log != nullptr ? zel::WriteLogRecord(*log, message, zel::set(date), false, nullptr) : ZEL_LOG_NULL_HANDLE;
}

int ZELLOGWriteStrSev(LogHandle *log, const char *severity, const char *message, int date)
{
    return log != nullptr ? zel::WriteLogRecord(*log, message, zel::set(date), false, severity) : ZEL_LOG_NULL_HANDLE;
}

int ZELLOGWriteStrW(LogHandle *log, const wchar_t *message, int date)
{
    return log != nullptr ? zel::WriteLogRecordW(*log, message, zel::set(date)) : ZEL_LOG_NULL_HANDLE;
}

int ZELLOGWriteEx(LogHandle *log, const char *format, int date, int identity, va_list args)
{
    return zel::write_formatted(log, nullptr, format, date, identity, args);
}

int ZELLOGWriteExSev(LogHandle *log, const char *severity, const char *format, int date, int identity, va_list args)
{
    return zel::write_formatted(log, severity, format, date, identity, args);
}
