// Log files read as the library writes them: from the start, from the end,
// and as they grow.  Every reading splits records with RecordSplitter.
#ifndef ZELTOOL_LOG_READ_H
#define ZELTOOL_LOG_READ_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "log_split.h"

namespace zeltool {

enum class LogRead {
    Ok,
    Missing,  // no such file
    NotUtf16, // does not begin with FF FE
    Failed,   // cannot be opened or read
};
std::string describe(LogRead result, const std::string &path);

// Whether the file can be read as a log: it begins with the mark, or is empty.
LogRead check_log_file(const std::string &path);

// Every record of a file, first to last, up to the byte `end`.
LogRead read_records(const std::string &path, const RecordSink &sink, ULONGLONG end = ~0ull);
// The last `count` records that pass the filter, up to the byte `end`, split
// as read_records splits them, added to `records` newest first.  The file is
// read back from the end only as far as those records reach; memory holds
// no more than them.
LogRead read_last_records(const std::string &path, size_t count, const LogFilter &filter,
                          std::vector<LogRecord> *records, ULONGLONG end = ~0ull);

// Which file a log file is: its volume, its id there, and its first bytes
// (its mark and first line, up to 256 bytes), since a file's id is given
// again to a file made after it is gone.
struct FileIdentity {
    DWORD volume = 0;
    ULONGLONG index = 0;
    std::string head;
    // The same file: the same volume and id, and the one's first bytes begin
    // the other's (a file's head grows with it until it is whole).
    bool same_file(const FileIdentity &other) const;
};

// A log followed as it grows: each look reads what its current file gained
// since the last.  A file rotated meanwhile is read to its end as the
// secondary file, then the new file from its start.  A file that shrank or
// was replaced is read again from its start, and whenever the follower
// cannot show that it read every record it says so.  It holds no file open
// between looks, so rotation is never hindered.
class LogFollower {
public:
    // Each record with the file it is in and the offset just after it.
    using Sink = std::function<void(LogRecord &&, const FileIdentity &file, ULONGLONG end)>;
    using Warning = std::function<void(const std::string &text)>;

    LogFollower(std::string current, std::string secondary) : current_(std::move(current)),
                                                              secondary_(std::move(secondary)) {}
    // Starts at the current file's end, and gives that offset (0 when there
    // is no file yet: it is then followed from its start).
    ULONGLONG start();
    void look(const Sink &sink, const Warning &warning);

private:
    struct Followed {
        bool known = false; // a file has been seen
        FileIdentity file;
        ULONGLONG offset = kMarkSize;
        RecordSplitter splitter{true};
    };
    void read_on(HANDLE handle, bool to_end, const Sink &sink);
    void begin(HANDLE handle, const FileIdentity &file);

    std::string current_, secondary_;
    Followed followed_;
    FileIdentity before_; // the secondary file when following began, then the file followed before
};

} // namespace zeltool

#endif
