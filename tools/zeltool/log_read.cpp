// Reading logs: records from a file's start, from its end, and as it grows.
#include "log_read.h"

#include <algorithm>
#include <deque>

#include "system.h"
#include "text.h"

namespace zeltool {

namespace {

constexpr DWORD kBlock = 64 * 1024;  // bytes per read, even: the file is in 16-bit units
constexpr DWORD kHeadBytes = 256;    // of a file's first line, that tell it from a file given its id later
constexpr DWORD kSeenBytes = 64;     // before a followed file's offset, that it must still hold to be read on

HANDLE open_shared(const std::string &path, LogRead *result)
{
    // Writers keep writing and rotating while the file is read.
    HANDLE file = system_calls.CreateFileW(to_wide(path).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *result = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? LogRead::Missing : LogRead::Failed;
    }
    return file;
}

struct File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    File() = default;
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    ~File()
    {
        if (handle != INVALID_HANDLE_VALUE)
            system_calls.CloseHandle(handle);
    }
};

// Up to `size` bytes at `offset`; false when the read fails.
bool read_at(HANDLE file, ULONGLONG offset, void *buffer, DWORD size, DWORD *got)
{
    OVERLAPPED at = {};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    *got = 0;
    return system_calls.ReadFile(file, buffer, size, got, &at) || GetLastError() == ERROR_HANDLE_EOF;
}

bool size_of(HANDLE file, ULONGLONG *size)
{
    LARGE_INTEGER found = {};
    if (!system_calls.GetFileSizeEx(file, &found))
        return false;
    *size = ULONGLONG(found.QuadPart);
    return true;
}

bool identity_of(HANDLE file, FileIdentity *identity)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!system_calls.GetFileInformationByHandle(file, &information))
        return false;
    identity->volume = information.dwVolumeSerialNumber;
    identity->index = ULONGLONG(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    char head[kHeadBytes];
    DWORD got = 0;
    if (!read_at(file, 0, head, sizeof head, &got))
        return false;
    // The first record's first line, or what there is of it yet.
    size_t end = 0;
    while (end + 1 < got && !(head[end] == '\n' && head[end + 1] == '\0'))
        end += 2;
    identity->head.assign(head, std::min<size_t>(got, end + 2));
    return true;
}

// The identity of the file at `path`; false when it cannot be opened or read.
bool identity_at(const std::string &path, FileIdentity *identity)
{
    LogRead result;
    File file;
    return (file.handle = open_shared(path, &result)) != INVALID_HANDLE_VALUE && identity_of(file.handle, identity);
}

// A file begins with the mark, or is empty; anything else is no log of ours.
LogRead mark_of(std::string_view start)
{
    if (start.empty())
        return LogRead::Ok;
    return start.size() >= 2 && start[0] == '\xFF' && start[1] == '\xFE' ? LogRead::Ok : LogRead::NotUtf16;
}

LogRead check_mark(HANDLE file)
{
    char mark[2];
    DWORD got = 0;
    if (!read_at(file, 0, mark, sizeof mark, &got))
        return LogRead::Failed;
    return mark_of(std::string_view(mark, got));
}

// Whether the file's first line has a date, which decides how its lines form
// records.
bool first_line_dated(HANDLE file)
{
    wchar_t start[32];
    DWORD got = 0;
    return read_at(file, kMarkSize, start, sizeof start, &got) && has_date(std::wstring_view(start, got / 2));
}

// Feeds the bytes from `*offset` to `end` (or the file's end) to the
// splitter, moving `*offset` on; false when a read fails.
bool feed_from(HANDLE file, ULONGLONG *offset, ULONGLONG end, RecordSplitter &splitter, const RecordSink &sink)
{
    static_assert(kBlock % 2 == 0);
    std::vector<wchar_t> block(kBlock / 2);
    while (*offset < end) {
        DWORD got = 0;
        if (!read_at(file, *offset, block.data(), DWORD(std::min<ULONGLONG>(kBlock, end - *offset)), &got))
            return false;
        got &= ~1u; // half a unit waits for its other byte
        if (got == 0)
            return true;
        splitter.feed(block.data(), got / 2, *offset, sink);
        *offset += got;
    }
    return true;
}

// The places, from the end back, where a reading from the file's start has
// given every record before and holds nothing: after a line feed whose next
// line begins a record, and at either end of a stretch of NULs.  A reading
// that starts at one splits what follows as the whole reading does.
class RecordStarts {
public:
    RecordStarts(HANDLE file, ULONGLONG end, bool dated) : file_(file), end_(end), dated_(dated), point_(end) {}

    // The next such place below the last one given, down to the first
    // record's start; false when a read fails.
    bool previous(ULONGLONG *point)
    {
        only_nuls_ = true;
        while (point_ > kMarkSize) {
            point_ -= 2;
            wchar_t right = 0, left = 0;
            if (!unit_at(point_, &right))
                return false;
            only_nuls_ = only_nuls_ && right == L'\0';
            if (point_ == kMarkSize)
                break;
            if (!unit_at(point_ - 2, &left))
                return false;
            if (left == L'\0' && right == L'\0') {
                // A run of NULs is crossed in one sweep of the block.
                size_t at = size_t(point_ - 2 - block_start_) / 2;
                while (at > 0 && block_[at - 1] == L'\0' && block_start_ + 2 * (at - 1) > kMarkSize)
                    --at;
                point_ = block_start_ + 2 * at + 2;
                continue;
            }
            bool start = (left == L'\0') != (right == L'\0');
            if (!start && left == L'\n') {
                if (!dated_) {
                    start = true;
                } else if (right != L'\0') {
                    std::wstring window;
                    if (!window_at(point_, &window))
                        return false;
                    start = starts_record(window);
                }
            }
            if (start) {
                *point = point_;
                return true;
            }
        }
        *point = kMarkSize;
        return true;
    }
    // Whether the stretch from the place last given to the one before holds
    // NULs only (a damaged stretch, whose record needs no second reading).
    bool only_nuls() const { return only_nuls_; }

private:
    bool load(ULONGLONG offset)
    {
        // The block that ends just past `offset`, so that going back reads
        // each byte once.
        const ULONGLONG top = std::min(end_, (offset + 2 + 1) & ~1ull);
        const ULONGLONG bottom = top > kMarkSize + kBlock ? top - kBlock : kMarkSize;
        DWORD got = 0;
        block_.resize((top - bottom) / 2);
        if (!read_at(file_, bottom, block_.data(), DWORD(top - bottom), &got) || got != top - bottom)
            return false;
        block_start_ = bottom;
        return true;
    }
    bool unit_at(ULONGLONG offset, wchar_t *unit)
    {
        if (offset < block_start_ || offset >= block_start_ + 2 * block_.size())
            if (!load(offset))
                return false;
        *unit = block_[(offset - block_start_) / 2];
        return true;
    }
    // The start of the line at `offset` as the splitter looks at it.
    bool window_at(ULONGLONG offset, std::wstring *window)
    {
        const size_t room = kStartWindow + 2;
        const ULONGLONG in_block = block_start_ + 2 * block_.size() - offset;
        if (in_block >= 2 * room || block_start_ + 2 * block_.size() == end_) {
            const size_t units = size_t(std::min<ULONGLONG>(room, in_block / 2));
            window->assign(block_.data() + (offset - block_start_) / 2, units);
        } else {
            window->resize(room);
            DWORD got = 0;
            const DWORD wanted = DWORD(std::min<ULONGLONG>(2 * room, end_ - offset));
            if (!read_at(file_, offset, window->data(), wanted, &got))
                return false;
            window->resize(got / 2);
        }
        const size_t stop = window->find_first_of(std::wstring_view(L"\n\0", 2));
        if (stop != std::wstring::npos) {
            const bool line_feed = (*window)[stop] == L'\n';
            window->resize(stop);
            if (line_feed && !window->empty() && window->back() == L'\r')
                window->pop_back();
        }
        return true;
    }

    HANDLE file_;
    ULONGLONG end_;
    bool dated_;
    ULONGLONG point_;
    bool only_nuls_ = false;
    std::vector<wchar_t> block_;
    ULONGLONG block_start_ = 0;
};

} // namespace

std::string describe(LogRead result, const std::string &path)
{
    switch (result) {
    case LogRead::Ok:
        return "";
    case LogRead::Missing:
        return "there is no log file " + path;
    case LogRead::NotUtf16:
        return path + " is not a log as the library writes it: it does not begin with the UTF-16 mark FF FE";
    case LogRead::Failed:
        break;
    }
    return path + " cannot be read";
}

LogRead check_log_file(const std::string &path)
{
    LogRead result = LogRead::Ok;
    File file;
    if ((file.handle = open_shared(path, &result)) == INVALID_HANDLE_VALUE)
        return result;
    return check_mark(file.handle);
}

LogRead read_records(const std::string &path, const RecordSink &sink, ULONGLONG end)
{
    LogRead result = LogRead::Ok;
    File file;
    if ((file.handle = open_shared(path, &result)) == INVALID_HANDLE_VALUE)
        return result;
    ULONGLONG size = 0;
    if ((result = check_mark(file.handle)) != LogRead::Ok)
        return result;
    if (!size_of(file.handle, &size))
        return LogRead::Failed;
    end = std::min(size, end) & ~1ull;
    RecordSplitter splitter(first_line_dated(file.handle));
    ULONGLONG offset = kMarkSize;
    if (!feed_from(file.handle, &offset, end, splitter, sink))
        return LogRead::Failed;
    splitter.finish(offset, sink);
    return LogRead::Ok;
}

LogRead read_last_records(const std::string &path, size_t count, const LogFilter &filter,
                          std::vector<LogRecord> *records, ULONGLONG end)
{
    LogRead result = LogRead::Ok;
    File file;
    if ((file.handle = open_shared(path, &result)) == INVALID_HANDLE_VALUE)
        return result;
    ULONGLONG size = 0;
    if ((result = check_mark(file.handle)) != LogRead::Ok || count == 0)
        return result;
    if (!size_of(file.handle, &size))
        return LogRead::Failed;
    end = std::min(size, end) & ~1ull;
    const bool dated = first_line_dated(file.handle);

    // Back from the end a stretch at a time, each stretch from one record's
    // start to the next read forward, keeping its last records.
    RecordStarts starts(file.handle, end, dated);
    size_t kept = 0;
    for (ULONGLONG stretch_end = end; kept < count && stretch_end > kMarkSize;) {
        ULONGLONG start = 0;
        if (!starts.previous(&start))
            return LogRead::Failed;
        const size_t wanted = count - kept;
        std::deque<LogRecord> last;
        RecordSplitter splitter(dated);
        const RecordSink keep = [&](LogRecord &&record, ULONGLONG) {
            if (!filter.matches(record))
                return;
            last.push_back(std::move(record));
            if (last.size() > wanted)
                last.pop_front();
        };
        ULONGLONG offset = start;
        if (starts.only_nuls()) {
            keep(damaged_record(stretch_end - start), stretch_end);
        } else {
            if (!feed_from(file.handle, &offset, stretch_end, splitter, keep) || offset != stretch_end)
                return LogRead::Failed;
            splitter.finish(offset, keep);
        }
        for (auto record = last.rbegin(); record != last.rend(); ++record)
            records->push_back(std::move(*record));
        kept += last.size();
        stretch_end = start;
    }
    return LogRead::Ok;
}

bool FileIdentity::same_id(const FileIdentity &other) const
{
    // Wine now and then gives the volume serial number as 0: it then tells
    // nothing, and the log's files are in one directory anyway.
    return (volume == other.volume || volume == 0 || other.volume == 0) && index == other.index;
}

bool FileIdentity::same_file(const FileIdentity &other) const
{
    const size_t common = std::min(head.size(), other.head.size());
    return same_id(other) && head.compare(0, common, other.head, 0, common) == 0;
}

ULONGLONG LogFollower::start()
{
    LogRead result;
    File file;
    followed_ = Followed();
    before_ = FileIdentity();
    // The secondary file there is already is none to show later.
    identity_at(secondary_, &before_);
    if ((file.handle = open_shared(current_, &result)) == INVALID_HANDLE_VALUE)
        return 0; // followed from its start once it appears
    ULONGLONG size = 0;
    FileIdentity identity;
    if (!identity_of(file.handle, &identity) || !size_of(file.handle, &size))
        return 0;
    begin(file.handle, identity);
    followed_.offset = std::max(size & ~1ull, kMarkSize);
    remember_seen(file.handle);
    return followed_.offset;
}

void LogFollower::start_at_beginning()
{
    followed_ = Followed();
    before_ = FileIdentity();
    FileIdentity secondary;
    if (identity_at(secondary_, &secondary) && mark_of(secondary.head) == LogRead::Ok)
        resume(secondary, kMarkSize);
}

void LogFollower::resume(const FileIdentity &file, ULONGLONG offset)
{
    followed_ = Followed();
    before_ = FileIdentity();
    followed_.known = true;
    followed_.file = file;
    followed_.offset = std::max(offset & ~1ull, kMarkSize);
    followed_.size = followed_.offset;
    followed_.dated_known = false;
}

void LogFollower::begin(HANDLE handle, const FileIdentity &file)
{
    followed_ = Followed();
    followed_.known = true;
    followed_.file = file;
    followed_.splitter = RecordSplitter(first_line_dated(handle));
}

void LogFollower::remember_seen(HANDLE handle)
{
    const ULONGLONG back = std::min<ULONGLONG>(kSeenBytes, followed_.offset - kMarkSize);
    followed_.seen.resize(size_t(back));
    DWORD got = 0;
    if (!read_at(handle, followed_.offset - back, followed_.seen.data(), DWORD(back), &got) || got != back)
        followed_.seen.clear();
}

bool LogFollower::still_holds(HANDLE handle) const
{
    const std::string &seen = followed_.seen;
    if (seen.empty())
        return true;
    std::string now(seen.size(), '\0');
    DWORD got = 0;
    return read_at(handle, followed_.offset - seen.size(), now.data(), DWORD(now.size()), &got) &&
           got == now.size() && now == seen;
}

bool LogFollower::read_on(HANDLE handle, bool to_end, const Sink &sink)
{
    ULONGLONG size = 0;
    if (!size_of(handle, &size))
        return false;
    followed_.size = size;
    // A file that had no first line when it was first seen decides now.
    if (!followed_.dated_known || (followed_.offset == kMarkSize && size > kMarkSize)) {
        followed_.splitter = RecordSplitter(first_line_dated(handle));
        followed_.dated_known = true;
    }
    const FileIdentity &file = followed_.file;
    const RecordSink each = [&](LogRecord &&record, ULONGLONG end) {
        if (followed_.unread && *followed_.unread > 0)
            --*followed_.unread;
        sink(std::move(record), file, end);
    };
    const ULONGLONG from = followed_.offset;
    const ULONGLONG stop = (size & ~1ull) - from > budget_ ? from + (budget_ & ~1ull) : size & ~1ull;
    if (stop > from)
        feed_from(handle, &followed_.offset, stop, followed_.splitter, each);
    budget_ -= std::min(budget_, followed_.offset - from);
    const bool at_end = followed_.offset >= (size & ~1ull);
    if (followed_.offset != from)
        remember_seen(handle);
    if (to_end && at_end)
        followed_.splitter.finish(followed_.offset, each);
    else if (followed_.offset == from && at_end)
        followed_.splitter.flush(each); // nothing came since the last look: the record held is whole
    else
        followed_.splitter.flush_finished(each);
    return at_end;
}

bool LogFollower::read_on_moved(HANDLE handle, bool to_end, const Sink &sink)
{
    if (read_on(handle, to_end, sink))
        return true;
    // The budget ended first: the rest is read at the next looks, and
    // counted now, while the file is there, in case the next rotation
    // removes it.
    if (!followed_.unread)
        count_unread(handle);
    return false;
}

void LogFollower::count_unread(HANDLE handle)
{
    // What a reading from here to the end would give, counted and dropped.
    RecordSplitter splitter = followed_.splitter;
    ULONGLONG offset = followed_.offset, count = 0;
    const RecordSink counted = [&](LogRecord &&, ULONGLONG) { ++count; };
    feed_from(handle, &offset, followed_.size & ~1ull, splitter, counted);
    splitter.finish(offset, counted);
    followed_.unread = count;
}

void LogFollower::flush_followed(const Sink &sink)
{
    const FileIdentity &file = followed_.file;
    followed_.splitter.flush([&](LogRecord &&record, ULONGLONG end) { sink(std::move(record), file, end); });
}

void LogFollower::end(const Sink &sink) { flush_followed(sink); }

void LogFollower::look(const Sink &sink, const Warning &warning, ULONGLONG budget)
{
    budget_ = budget;
    LogRead result = LogRead::Ok;
    File file;
    FileIdentity now;
    if ((file.handle = open_shared(current_, &result)) == INVALID_HANDLE_VALUE || !identity_of(file.handle, &now)) {
        if (result == LogRead::Missing && !followed_.known && !said_missing_) {
            said_missing_ = true;
            warning(describe(LogRead::Missing, current_) + " yet; waiting for it to appear");
        }
        // Moved aside, and the next file is not there yet (the library
        // makes it at the next record): the rest is read where it went.
        File old;
        FileIdentity secondary;
        if (result == LogRead::Missing && followed_.known &&
            (old.handle = open_shared(secondary_, &result)) != INVALID_HANDLE_VALUE &&
            identity_of(old.handle, &secondary) && secondary.same_file(followed_.file) && still_holds(old.handle))
            read_on_moved(old.handle, false, sink);
        return;
    }
    // A file in the log's place that is no log is said once, and a log
    // waited for; half a mark is a log being begun.
    const bool log = mark_of(now.head) == LogRead::Ok || now.head == "\xFF";
    const auto no_log = [&] { return describe(LogRead::NotUtf16, current_); };
    if (!log && refused_ && refused_->same_file(now))
        return;
    if (!followed_.known) {
        if (!log) {
            warning(no_log() + "; waiting for a log there");
            refused_ = now;
            return;
        }
        begin(file.handle, now);
        read_on(file.handle, false, sink);
        return;
    }
    const FileIdentity gone = followed_.file;
    const std::string read_at = std::to_string(followed_.offset);
    if (log && now.same_file(gone)) {
        ULONGLONG size = 0;
        if (!size_of(file.handle, &size))
            return;
        if (size < followed_.offset) {
            // An empty file, or its mark alone, lost nothing.
            if (followed_.offset == kMarkSize)
                return;
            flush_followed(sink);
            warning(current_ + " shrank from " + read_at + " to " + std::to_string(size) +
                    " bytes: what it held past byte " + read_at + ", if anything, was not shown; reading it again "
                    "from its start");
            begin(file.handle, now);
            read_on(file.handle, false, sink);
            return;
        }
        // Holding other bytes before the offset, it was written anew.
        if (still_holds(file.handle)) {
            if (now.head.size() > followed_.file.head.size())
                followed_.file.head = now.head;
            read_on(file.handle, false, sink);
            return;
        }
    }

    // Rotated: the rest of the file followed is the secondary file's.
    File old;
    FileIdentity secondary;
    const bool old_opens = (old.handle = open_shared(secondary_, &result)) != INVALID_HANDLE_VALUE &&
                           identity_of(old.handle, &secondary);
    if (old_opens && secondary.same_file(gone) && still_holds(old.handle)) {
        if (!read_on_moved(old.handle, true, sink))
            return; // the rest at the next looks
        if (!log)
            warning(no_log() + "; waiting for a log there");
    } else {
        // Only what was read whole is shown of the file followed.
        flush_followed(sink);
        const bool same_id = now.same_id(gone);
        // Past the offset, the file held at least what its last look found.
        const ULONGLONG unread_bytes = followed_.size > followed_.offset ? followed_.size - followed_.offset : 0;
        // Its records are counted once it was rotated away (it grew no
        // more); else only the bytes the last look found unread are known.
        std::string lost;
        if (followed_.unread) {
            lost_records_ += *followed_.unread;
            lost = ": " + std::to_string(*followed_.unread) + " records of it, never read, are lost";
        } else if (unread_bytes > 0) {
            lost_bytes_ += unread_bytes;
            lost = ": at least " + std::to_string(unread_bytes) + " bytes of it, never read, are lost";
        } else {
            lost = ": how much it gained after the last look, if anything, cannot be known";
        }
        warning((!log     ? no_log()
                 : same_id ? current_ + " was cut and written anew, or replaced by a file given its id"
                           : current_ + " was replaced, and the file followed is not " + secondary_ +
                                 " either (rotated more than once between two looks, or deleted)") +
                lost + ": what the file followed gained after byte " + read_at + " is not shown; " +
                (!log     ? "waiting for a log there"
                 : same_id ? "reading it again from its start"
                           : "reading " + current_ + " from its start"));
        // A secondary file made since following began, and not the one
        // followed, came in between: it is shown whole.
        if (old_opens && !secondary.same_file(before_)) {
            warning("reading " + secondary_ + ", which came in between, from its start");
            begin(old.handle, secondary);
            if (!read_on(old.handle, true, sink))
                return; // read on at the next looks, before the current file
        }
    }
    before_ = gone;
    if (!log) {
        refused_ = now;
        followed_ = Followed();
        return;
    }
    begin(file.handle, now);
    read_on(file.handle, false, sink);
}

} // namespace zeltool
