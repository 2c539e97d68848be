// Logs read as the library writes them: UTF-16LE files that begin with FF FE,
// one record per write, each line ended by CR LF.
#ifndef ZELTOOL_LOG_READ_H
#define ZELTOOL_LOG_READ_H

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zeltool {

// A record: a line that begins with the date and time ("MM/DD/YY HH:MM:SS ")
// and the lines after it that do not, since a message may span lines; a line
// that begins with a writer's identity (after a severity, perhaps) starts a
// record too.  In a log whose first line has no date, every line is a record
// of its own.
struct LogRecord {
    std::string text;       // as written, UTF-8, its lines joined by \n
    std::string date, time; // "MM/DD/YY" and "HH:MM:SS", empty without a date
    std::string severity;   // before the identity; without one, a first word in capitals
    std::string module;     // the identity's, empty without one
    long long pid = -1, thread = -1;
    std::string message;
};
LogRecord parse_record(std::string text);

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

enum class LogRead {
    Ok,
    Missing,  // no such file
    NotUtf16, // does not begin with FF FE
    Failed,   // cannot be opened or read
};
std::string describe(LogRead result, const std::string &path);

// Whether the file can be read as a log: it begins with the mark, or is empty.
LogRead check_log_file(const std::string &path);

using RecordSink = std::function<void(LogRecord &&)>;

// Every record of a file, first to last, read in blocks up to the byte `end`.
LogRead read_records(const std::string &path, const RecordSink &sink, ULONGLONG end = ~0ull);
// The last `count` records that pass the filter, read backwards from the end
// in blocks from the byte `end` (or the file's end): memory is bounded by the
// records kept.  They are added to `records` newest first.
LogRead read_last_records(const std::string &path, size_t count, const LogFilter &filter,
                          std::vector<LogRecord> *records, ULONGLONG end = ~0ull);

// A log followed as it grows: each look reads what the current file gained
// since the last one.  When the file was rotated meanwhile, the rest of the
// old file is read from the secondary file first, then the new file from its
// start.  Holds no file open between looks, so rotation is never hindered.
class LogFollower {
public:
    LogFollower(std::string current, std::string secondary) : current_(std::move(current)),
                                                              secondary_(std::move(secondary)) {}
    // Starts at the current file's end, and gives that offset (0 when there
    // is no file yet: it is then followed from its start).
    ULONGLONG start();
    // Reads what was added; false when the file followed was replaced and
    // is not the secondary file either (rotated twice between two looks, or
    // deleted), so that what it gained last could not be read.
    bool look(const RecordSink &sink);

private:
    struct Position {
        ULONGLONG id = 0; // the file's identity on its volume
        ULONGLONG offset = 0;
        bool dated = false, known = false; // whether the file's records begin with a date
        std::wstring partial;              // a line not yet ended
    };
    static void read_from(HANDLE file, Position &position, const RecordSink &sink, bool flush);

    std::string current_, secondary_;
    Position position_;
};

} // namespace zeltool

#endif
