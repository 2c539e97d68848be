// Reading logs: records from a file's start, from its end, and as it grows.
#include "log_read.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string_view>

#include "tool.h"

namespace zeltool {

namespace {

constexpr DWORD kBlock = 64 * 1024; // bytes per read, even: the file is in 16-bit units
constexpr ULONGLONG kMarkSize = 2;  // FF FE
constexpr char kDatePattern[] = "00/00/00 00:00:00 ";
constexpr size_t kDateSize = sizeof kDatePattern - 1;
// The most lines one record takes.  Undated records in a dated log read as
// the lines of the record before them; past this many they stand as records
// of their own, so that neither reading direction holds a whole file.
constexpr size_t kRecordLines = 1000;

// Whether a line begins with the date and time the library writes.
template <class Text> bool has_date(const Text &line)
{
    if (line.size() < kDateSize)
        return false;
    for (size_t i = 0; i < kDateSize; ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (kDatePattern[i] == '0' ? !digit : line[i] != kDatePattern[i])
            return false;
    }
    return true;
}

// Whether a line begins with a writer's identity, "[module] Pid: N - Thid: N ",
// perhaps after a severity.
bool identity_leads(std::wstring_view line)
{
    size_t open = 0;
    if (!line.empty() && line[0] != L'[' && (open = line.find(L' ')) != std::wstring_view::npos)
        ++open;
    if (open >= line.size() || line[open] != L'[')
        return false;
    const size_t close = line.find(L"] Pid: ", open);
    if (close == std::wstring_view::npos)
        return false;
    size_t at = close + 7;
    const auto number = [&] {
        const size_t first = at;
        while (at < line.size() && line[at] >= L'0' && line[at] <= L'9')
            ++at;
        return at > first;
    };
    if (!number() || line.substr(at, 9) != L" - Thid: ")
        return false;
    at += 9;
    return number() && at < line.size() && line[at] == L' ';
}

// A line's text in UTF-8.  A NUL unit (a torn write, space never written)
// shows as U+FFFD instead of ending the text there.
std::string utf8_of(std::wstring line)
{
    std::replace(line.begin(), line.end(), L'\0', L'\xFFFD');
    return from_wide(line.c_str());
}

// In a log with dates, a line without one continues the record before it,
// unless it names its writer.
bool starts_record(const std::wstring &line) { return has_date(line) || identity_leads(line); }

HANDLE open_shared(const std::string &path, LogRead *result)
{
    // Writers keep writing and rotating while the file is read.
    HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *result = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? LogRead::Missing : LogRead::Failed;
    }
    return file;
}

struct File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~File()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// Up to `size` bytes at `offset`; false when the read fails.
bool read_at(HANDLE file, ULONGLONG offset, void *buffer, DWORD size, DWORD *got)
{
    OVERLAPPED at = {};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    *got = 0;
    return ReadFile(file, buffer, size, got, &at) || GetLastError() == ERROR_HANDLE_EOF;
}

ULONGLONG size_of(HANDLE file)
{
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    return ULONGLONG(size.QuadPart);
}

ULONGLONG identity_of(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return 0;
    return ULONGLONG(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
}

// A file begins with the mark, or is empty; anything else is no log of ours.
LogRead check_mark(HANDLE file)
{
    unsigned char mark[2];
    DWORD got = 0;
    if (!read_at(file, 0, mark, sizeof mark, &got))
        return LogRead::Failed;
    if (got == 0)
        return LogRead::Ok;
    return got == 2 && mark[0] == 0xFF && mark[1] == 0xFE ? LogRead::Ok : LogRead::NotUtf16;
}

// Whether the file's first line has a date, which decides how its lines form
// records.
bool first_line_dated(HANDLE file)
{
    wchar_t start[kDateSize];
    DWORD got = 0;
    return read_at(file, kMarkSize, start, sizeof start, &got) && has_date(std::wstring_view(start, got / 2));
}

void strip_cr(std::wstring &line)
{
    if (!line.empty() && line.back() == L'\r')
        line.pop_back();
}

// Lines in file order, gathered into records.
class Assembler {
public:
    Assembler(bool dated, const RecordSink &sink) : dated_(dated), sink_(sink) {}
    ~Assembler() { flush(); }
    void line(std::wstring &&line)
    {
        strip_cr(line);
        if (dated_ && has_record_ && lines_ < kRecordLines && !starts_record(line)) {
            record_ += L'\n';
            record_ += line;
            ++lines_;
            return;
        }
        flush();
        record_ = std::move(line);
        has_record_ = true;
        lines_ = 1;
    }
    void flush()
    {
        if (has_record_)
            sink_(parse_record(utf8_of(std::move(record_))));
        has_record_ = false;
        record_.clear();
    }

private:
    bool dated_;
    const RecordSink &sink_;
    std::wstring record_;
    bool has_record_ = false;
    size_t lines_ = 0;
};

// Reads from `offset` to `end` (or the file's end), the whole lines going to
// `assembler` and an unended last line kept in `partial`.
bool read_lines(HANDLE file, ULONGLONG *offset, ULONGLONG end, std::wstring *partial, Assembler &assembler)
{
    static_assert(kBlock % 2 == 0);
    std::vector<wchar_t> block(kBlock / 2);
    for (;;) {
        const DWORD wanted = DWORD(std::min<ULONGLONG>(kBlock, end > *offset ? end - *offset : 0));
        DWORD got = 0;
        if (wanted == 0)
            return true;
        if (!read_at(file, *offset, block.data(), wanted, &got))
            return false;
        got &= ~1u; // half a unit waits for its other byte
        if (got == 0)
            return true;
        *offset += got;
        const wchar_t *units = block.data(), *stop = units + got / 2;
        while (units < stop) {
            const wchar_t *feed = std::find(units, stop, L'\n');
            partial->append(units, feed);
            if (feed == stop)
                break;
            assembler.line(std::move(*partial));
            partial->clear();
            units = feed + 1;
        }
    }
}

bool equal_folded(const std::string &a, const std::string &b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

// The record's date and time in the order of time_bound's text.
std::string sortable_time(const LogRecord &record)
{
    // The library writes two-digit years, which this century holds.
    return "20" + record.date.substr(6, 2) + "-" + record.date.substr(0, 2) + "-" + record.date.substr(3, 2) + " " +
           record.time;
}

bool digits(const std::string &text, size_t at, size_t count, int *value)
{
    if (at + count > text.size())
        return false;
    *value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

LogRecord parse_record(std::string text)
{
    LogRecord record;
    std::string_view rest = text;
    if (has_date(rest)) {
        record.date = rest.substr(0, 8);
        record.time = rest.substr(9, 8);
        rest.remove_prefix(kDateSize);
    }
    // The identity, "[module] Pid: N - Thid: N ", on the record's first line,
    // after the severity and its space when there is one.
    const std::string_view first_line = rest.substr(0, rest.find('\n'));
    const size_t marker = first_line.find("] Pid: ");
    const size_t open = marker == std::string_view::npos ? marker : first_line.rfind('[', marker);
    bool identity = false;
    if (open != std::string_view::npos && (open == 0 || rest[open - 1] == ' ')) {
        long long pid = 0, thread = 0;
        int used = 0;
        const std::string after(rest.substr(marker + 2, 48));
        if (sscanf(after.c_str(), "Pid: %lld - Thid: %lld %n", &pid, &thread, &used) == 2 && used > 0 &&
            after[used - 1] == ' ') {
            identity = true;
            record.severity = open == 0 ? "" : std::string(rest.substr(0, open - 1));
            record.module = rest.substr(open + 1, marker - open - 1);
            record.pid = pid;
            record.thread = thread;
            record.message = rest.substr(marker + 2 + used);
        }
    }
    if (!identity) {
        // Without an identity a severity cannot be told from the message; the
        // suite writes its severities in capitals.
        const size_t space = first_line.find(' ');
        const std::string_view word = first_line.substr(0, space);
        const bool capitals = space != std::string_view::npos && !word.empty() && word.size() <= 16 &&
                              std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        record.severity = capitals ? std::string(word) : "";
        record.message = capitals ? rest.substr(space + 1) : rest;
    }
    record.text = std::move(text);
    return record;
}

bool LogFilter::matches(const LogRecord &record) const
{
    if (!severity.empty() && !equal_folded(record.severity, severity)) {
        // A severity that is not in capitals is still the record's first word.
        const std::string start = record.text.substr(record.date.empty() ? 0 : kDateSize, severity.size() + 1);
        if (!equal_folded(start, severity + " "))
            return false;
    }
    if (!module.empty() && !equal_folded(record.module, module))
        return false;
    if (pid && record.pid != *pid)
        return false;
    if (!grep.empty() && record.text.find(grep) == std::string::npos)
        return false;
    if (!since.empty() || !until.empty()) {
        if (record.date.empty())
            return false; // a record without a date is in no span of time
        const std::string when = sortable_time(record);
        if ((!since.empty() && when < since) || (!until.empty() && when > until))
            return false;
    }
    return true;
}

std::string time_bound(const std::string &text, bool upper)
{
    int year = 0, month = 0, day = 0, hour = upper ? 23 : 0, minute = upper ? 59 : 0, second = upper ? 59 : 0;
    size_t at = 0;
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-' && digits(text, 0, 4, &year) &&
        digits(text, 5, 2, &month) && digits(text, 8, 2, &day)) {
        at = 10;
    } else if (text.size() >= 8 && text[2] == '/' && text[5] == '/' && digits(text, 0, 2, &month) &&
               digits(text, 3, 2, &day) && digits(text, 6, 2, &year)) {
        year += 2000;
        at = 8;
    } else {
        return "";
    }
    if (at < text.size()) {
        if ((text[at] != ' ' && text[at] != 'T') || text.size() < at + 6 || text[at + 3] != ':' ||
            !digits(text, at + 1, 2, &hour) || !digits(text, at + 4, 2, &minute))
            return "";
        at += 6;
        if (at < text.size()) {
            if (text[at] != ':' || !digits(text, at + 1, 2, &second))
                return "";
            at += 3;
        }
        if (at != text.size())
            return "";
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return "";
    char bound[32];
    snprintf(bound, sizeof bound, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return bound;
}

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
    if ((result = check_mark(file.handle)) != LogRead::Ok)
        return result;
    Assembler assembler(first_line_dated(file.handle), sink);
    ULONGLONG offset = kMarkSize;
    std::wstring partial;
    if (!read_lines(file.handle, &offset, end, &partial, assembler))
        return LogRead::Failed;
    if (!partial.empty())
        assembler.line(std::move(partial));
    return LogRead::Ok;
}

LogRead read_last_records(const std::string &path, size_t count, const LogFilter &filter,
                          std::vector<LogRecord> *records, ULONGLONG end)
{
    LogRead result = LogRead::Ok;
    File file;
    if ((file.handle = open_shared(path, &result)) == INVALID_HANDLE_VALUE)
        return result;
    if ((result = check_mark(file.handle)) != LogRead::Ok || count == 0)
        return result;
    const bool dated = first_line_dated(file.handle);

    size_t kept = 0;
    std::vector<std::wstring> continuation; // lines after a record's first, newest first
    // A line, newest first: true once enough records are kept.
    const auto take = [&](std::wstring &&line) {
        strip_cr(line);
        if (dated && continuation.size() + 1 < kRecordLines && !starts_record(line)) {
            continuation.push_back(std::move(line));
            return false;
        }
        for (auto later = continuation.rbegin(); later != continuation.rend(); ++later)
            line += L'\n' + *later;
        continuation.clear();
        LogRecord record = parse_record(utf8_of(std::move(line)));
        if (filter.matches(record)) {
            records->push_back(std::move(record));
            ++kept;
        }
        return kept == count;
    };

    ULONGLONG position = std::min(size_of(file.handle), end) & ~1ull;
    std::wstring pending; // the start of the region read, not yet a whole line
    std::vector<wchar_t> block(kBlock / 2);
    bool last_piece = true; // what follows the file's last line feed
    while (position > kMarkSize) {
        const DWORD wanted = DWORD(std::min<ULONGLONG>(kBlock, position - kMarkSize));
        DWORD got = 0;
        position -= wanted;
        if (!read_at(file.handle, position, block.data(), wanted, &got) || got != wanted)
            return LogRead::Failed;
        pending.insert(0, block.data(), got / 2);
        for (size_t feed; (feed = pending.rfind(L'\n')) != std::wstring::npos;) {
            std::wstring line = pending.substr(feed + 1);
            pending.resize(feed);
            const bool ending = last_piece;
            last_piece = false;
            if (ending && line.empty())
                continue;
            if (take(std::move(line)))
                return LogRead::Ok;
        }
    }
    if (!last_piece || !pending.empty())
        take(std::move(pending)); // the file's first line
    return LogRead::Ok;
}

ULONGLONG LogFollower::start()
{
    LogRead result;
    File file;
    position_ = Position();
    if ((file.handle = open_shared(current_, &result)) == INVALID_HANDLE_VALUE)
        return 0; // followed from its start once it appears
    position_.id = identity_of(file.handle);
    position_.offset = std::max(size_of(file.handle) & ~1ull, kMarkSize);
    position_.dated = first_line_dated(file.handle);
    position_.known = size_of(file.handle) > kMarkSize;
    return position_.offset;
}

void LogFollower::read_from(HANDLE file, Position &position, const RecordSink &sink, bool flush)
{
    if (position.offset < kMarkSize) {
        if (size_of(file) < kMarkSize)
            return;
        position.offset = kMarkSize;
    }
    if (!position.known && size_of(file) > kMarkSize) {
        position.dated = first_line_dated(file);
        position.known = true;
    }
    Assembler assembler(position.dated, sink);
    read_lines(file, &position.offset, ~0ull, &position.partial, assembler);
    if (flush && !position.partial.empty()) {
        // A line is written whole; one without its end is the rest of a file
        // that will grow no more.
        assembler.line(std::move(position.partial));
        position.partial.clear();
    }
}

bool LogFollower::look(const RecordSink &sink)
{
    LogRead result;
    File file;
    if ((file.handle = open_shared(current_, &result)) == INVALID_HANDLE_VALUE)
        return true; // moved away, and the new file is not there yet
    const ULONGLONG identity = identity_of(file.handle), size = size_of(file.handle);
    bool whole = true;
    const bool rotated = identity != 0 ? position_.id != 0 && identity != position_.id : size < position_.offset;
    if (rotated) {
        File old;
        if ((old.handle = open_shared(secondary_, &result)) != INVALID_HANDLE_VALUE && identity != 0 &&
            identity_of(old.handle) == position_.id)
            read_from(old.handle, position_, sink, true);
        else
            whole = false;
        position_ = Position();
    } else if (size < position_.offset) {
        // A write that failed part of the way was cut off again.
        position_.offset = size & ~1ull;
        position_.partial.clear();
    }
    position_.id = identity;
    read_from(file.handle, position_, sink, false);
    return whole;
}

} // namespace zeltool
