// Log files read as the library writes them: from the start, from the end,
// and as they grow.  Every reading splits records with RecordSplitter.
#ifndef ZELTOOL_LOG_READ_H
#define ZELTOOL_LOG_READ_H

#include <windows.h>

#include <functional>
#include <optional>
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
    // The same volume, where both are known (0 is none), and the same id.
    bool same_id(const FileIdentity &other) const;
    // The same file: the same id, and the one's first bytes begin the
    // other's (a file's head grows with it until it is whole).
    bool same_file(const FileIdentity &other) const;
};

// A log followed as it grows: each look reads what its current file gained
// since the last.  A file rotated meanwhile is read to its end as the
// secondary file, then the new file from its start.  A file that shrank or
// was replaced is read again from its start, and whenever the follower
// cannot show that it read every record it says so.  It holds no file open
// between looks, so rotation is never hindered.  A dated log's last record
// is held until the next begins, or until a look finds nothing new (its
// lines may come in more than one write), or its file's end is final.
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
    // Starts at the log's first record: the secondary file's, or the
    // current file's when there is no secondary.
    void start_at_beginning();
    // Starts after a record given before: at `offset` in `file`, which may be
    // the current file, the secondary, or gone (the log is then read from
    // its oldest file on, and the loss said).
    void resume(const FileIdentity &file, ULONGLONG offset);
    // Reads at most `budget` bytes further (a held record may still be
    // given with none); what is left is read at the next look.
    void look(const Sink &sink, const Warning &warning, ULONGLONG budget = ~0ull);
    // The file and the offset reading goes on from; offset 0 when no file
    // has been seen (the log is then read from its start).
    void position(FileIdentity *file, ULONGLONG *offset) const
    {
        *file = followed_.known ? followed_.file : FileIdentity();
        *offset = followed_.known ? followed_.offset : 0;
    }
    // What rotations removed before it was read: records where they could
    // be counted (the rest of a file rotated away once, while it was being
    // read), else the bytes the last look found unread (a file rotated away
    // twice between two looks).  A file gone after a look read it to its
    // end lost an unknown amount, counted in neither; its warning says so.
    ULONGLONG lost_records() const { return lost_records_; }
    ULONGLONG lost_bytes() const { return lost_bytes_; }
    // Following ends: the record held is given.
    void end(const Sink &sink);

private:
    struct Followed {
        bool known = false; // a file has been seen
        FileIdentity file;
        ULONGLONG offset = kMarkSize;
        std::string seen; // the last bytes before `offset`, which the file must still hold to be read on
        RecordSplitter splitter{true};
        bool dated_known = true; // false when resumed: the file found decides
        ULONGLONG size = 0;      // the file's size at the last look
        std::optional<ULONGLONG> unread; // records left in it, counted once it was rotated away
    };
    // Reads on within the budget; true when the file's end was reached.
    bool read_on(HANDLE handle, bool to_end, const Sink &sink);
    // Reads on in the file followed where a rotation moved it; false when
    // the budget ended first.
    bool read_on_moved(HANDLE handle, bool to_end, const Sink &sink);
    void count_unread(HANDLE handle);
    void begin(HANDLE handle, const FileIdentity &file);
    void remember_seen(HANDLE handle);
    bool still_holds(HANDLE handle) const;
    void flush_followed(const Sink &sink);

    std::string current_, secondary_;
    Followed followed_;
    FileIdentity before_;                 // the secondary file when following began, then the file followed before
    std::optional<FileIdentity> refused_; // the last file found in the log's place that is no log
    bool said_missing_ = false;
    ULONGLONG budget_ = ~0ull; // bytes the look in progress may still read
    ULONGLONG lost_records_ = 0, lost_bytes_ = 0;
};

} // namespace zeltool

#endif
