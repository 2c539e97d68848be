// Logs as the library writes them: UTF-16LE text that begins with FF FE, one
// record per write, each line ended by CR LF.  This is the one routine that
// splits such text into records, for every way the tool reads a log.
#ifndef ZELTOOL_LOG_SPLIT_H
#define ZELTOOL_LOG_SPLIT_H

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zeltool {

constexpr ULONGLONG kMarkSize = 2; // FF FE
// The most lines one record takes.  Undated lines in a dated log read as the
// lines of the record before them; past this many they begin a record of
// their own, so that no reading holds a whole file.
constexpr size_t kRecordLines = 1000;
// The most UTF-16 units of one record; a longer line is cut into pieces of
// this size, each a record.
constexpr size_t kRecordUnits = 256 * 1024;
// The units at the start of a line that decide whether it begins a record.
constexpr size_t kStartWindow = 512;

// A record: a line that begins with the date and time ("MM/DD/YY HH:MM:SS ")
// and the lines after it that do not, since a message may span lines; a line
// that begins with a writer's identity (after a severity, perhaps) starts a
// record too.  In a log whose first line has no date, every line is a record
// of its own.  A stretch of NUL units (space never written, a torn write) is
// a record of its own that says how long it is.
struct LogRecord {
    std::string text;       // as written, UTF-8, its lines joined by \n
    std::string date, time; // "MM/DD/YY" and "HH:MM:SS", empty without a date
    std::string severity;   // before the identity; without one, a first word in capitals
    std::string module;     // the identity's, empty without one
    long long pid = -1, thread = -1;
    std::string message;
    ULONGLONG damaged = 0; // bytes of a damaged stretch; 0 for text
};
LogRecord parse_record(std::string text);
LogRecord damaged_record(ULONGLONG bytes);

// Whether a line begins with the date and time the library writes.
bool has_date(std::wstring_view line);
// Whether a line of a dated log begins a record; only its first
// kStartWindow units are looked at.
bool starts_record(std::wstring_view line);

// A record with the byte offset just after it in its file.
using RecordSink = std::function<void(LogRecord &&, ULONGLONG end)>;

// Text fed in file order, split into records.  What it gives depends only on
// the text fed since it was made, so a reading that starts where a record
// starts splits as a reading from the file's start does.
class RecordSplitter {
public:
    explicit RecordSplitter(bool dated) : dated_(dated) {}
    // `units` are the file's from byte `offset` on.
    void feed(const wchar_t *units, size_t count, ULONGLONG offset, const RecordSink &sink);
    // The record held, given now (a follower that has read all there is);
    // a line not yet ended waits.
    void flush(const RecordSink &sink);
    // The end of the text at byte `end`: an unended line ends there.
    void finish(ULONGLONG end, const RecordSink &sink);

private:
    void add_text(const wchar_t *units, size_t count, ULONGLONG offset, const RecordSink &sink);
    void end_line(ULONGLONG end, bool line_feed, const RecordSink &sink);
    void add_line(std::wstring &&line, bool line_start, ULONGLONG end, const RecordSink &sink);
    void end_damage(ULONGLONG end, const RecordSink &sink);

    bool dated_;
    std::wstring line_;      // the line being read, up to a piece
    bool line_cut_ = false;  // pieces of this line were given already
    ULONGLONG zeros_ = 0;    // NUL units in the stretch being read
    std::wstring record_;
    bool has_record_ = false;
    size_t record_lines_ = 0;
    ULONGLONG record_end_ = 0;
};

// What `log show` keeps; an unset field lets every record through.
struct LogFilter {
    std::string severity, module, grep;
    std::optional<long long> pid;
    std::string since, until; // "YYYY-MM-DD HH:MM:SS", compared as text
    bool matches(const LogRecord &record) const;
};
// "YYYY-MM-DD[ HH:MM[:SS]]" (or with a T) or "MM/DD/YY[ HH:MM[:SS]]" as a
// bound: the missing fields of a lower bound are zero, of an upper bound
// their highest.  Empty when the text is no such date.
std::string time_bound(const std::string &text, bool upper);

} // namespace zeltool

#endif
