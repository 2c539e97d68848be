#include "log_split.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "text.h"

namespace zeltool {

namespace {

constexpr char kDatePattern[] = "00/00/00 00:00:00 ";
constexpr size_t kDateSize = sizeof kDatePattern - 1;

// Whether a line begins with the date and time the library writes.
template <class Text> bool dated_text(const Text &line)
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

bool has_date(std::wstring_view line) { return dated_text(line); }

bool starts_record(std::wstring_view line)
{
    line = line.substr(0, kStartWindow);
    return dated_text(line) || identity_leads(line);
}

LogRecord damaged_record(ULONGLONG bytes)
{
    LogRecord record;
    record.damaged = bytes;
    record.text = record.message = "[damaged: " + std::to_string(bytes) + " bytes of NUL]";
    return record;
}

void RecordSplitter::feed(const wchar_t *units, size_t count, ULONGLONG offset, const RecordSink &sink)
{
    const auto at = [&](size_t i) { return offset + 2 * ULONGLONG(i); };
    for (size_t i = 0; i < count;) {
        if (zeros_ != 0) {
            const size_t first = i;
            while (i < count && units[i] == L'\0')
                ++i;
            zeros_ += i - first;
            if (i == count)
                return;
            end_damage(at(i), sink);
        }
        size_t stop = i;
        while (stop < count && units[stop] != L'\n' && units[stop] != L'\0')
            ++stop;
        add_text(units + i, stop - i, at(i), sink);
        if (stop == count)
            return;
        if (units[stop] == L'\n') {
            end_line(at(stop + 1), true, sink);
        } else {
            // A stretch of NULs ends the line and the record before it.
            if (!line_.empty())
                end_line(at(stop), false, sink);
            line_cut_ = false;
            flush(sink);
            zeros_ = 1;
        }
        i = stop + 1;
    }
}

void RecordSplitter::add_text(const wchar_t *units, size_t count, ULONGLONG offset, const RecordSink &sink)
{
    while (count != 0) {
        const size_t taken = std::min(count, kRecordUnits - line_.size());
        line_.append(units, taken);
        units += taken;
        count -= taken;
        offset += 2 * ULONGLONG(taken);
        if (line_.size() < kRecordUnits)
            return;
        // A line too long for a record goes in pieces, never cut between a
        // CR and its line feed or inside a surrogate pair.
        const size_t keep = line_.back() == L'\r' || IS_HIGH_SURROGATE(line_.back()) ? 1 : 0;
        std::wstring rest = line_.substr(line_.size() - keep);
        line_.resize(line_.size() - keep);
        add_line(std::move(line_), !line_cut_, offset - 2 * keep, sink);
        line_ = std::move(rest);
        line_cut_ = true;
    }
}

void RecordSplitter::end_line(ULONGLONG end, bool line_feed, const RecordSink &sink)
{
    if (line_feed && !line_.empty() && line_.back() == L'\r')
        line_.pop_back();
    std::wstring line = std::move(line_);
    line_.clear();
    const bool line_start = !line_cut_;
    line_cut_ = false;
    // The last piece of a long line may be nothing at all.
    if (line.empty() && !line_start)
        return;
    add_line(std::move(line), line_start, end, sink);
}

void RecordSplitter::add_line(std::wstring &&line, bool line_start, ULONGLONG end, const RecordSink &sink)
{
    const bool starts = !dated_ || !has_record_ || record_lines_ >= kRecordLines ||
                        record_.size() + 1 + line.size() > kRecordUnits || (line_start && starts_record(line));
    if (starts) {
        flush(sink);
        record_ = std::move(line);
        has_record_ = true;
        record_lines_ = 1;
    } else {
        record_ += L'\n';
        record_ += line;
        ++record_lines_;
    }
    record_end_ = end;
}

void RecordSplitter::end_damage(ULONGLONG end, const RecordSink &sink)
{
    sink(damaged_record(2 * zeros_), end);
    zeros_ = 0;
}

void RecordSplitter::flush(const RecordSink &sink)
{
    if (!has_record_)
        return;
    has_record_ = false;
    sink(parse_record(from_wide(std::wstring_view(record_))), record_end_);
    record_.clear();
}

void RecordSplitter::finish(ULONGLONG end, const RecordSink &sink)
{
    if (zeros_ != 0)
        end_damage(end, sink);
    else if (!line_.empty())
        end_line(end, false, sink);
    line_cut_ = false;
    flush(sink);
}

LogRecord parse_record(std::string text)
{
    LogRecord record;
    std::string_view rest = text;
    if (dated_text(rest)) {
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

} // namespace zeltool
