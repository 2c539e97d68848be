// zeltool log forward: each record of some logs sent as one syslog message to
// a collector, with a bookmark that a restart goes on from.
#include <stdio.h>

#include <atomic>
#include <deque>
#include <memory>

#include "base/path_parts.h"
#include "collector.h"
#include "forward_message.h"
#include "forward_state.h"
#include "log_read.h"
#include "system.h"
#include "tool.h"

namespace zeltool {

namespace {

constexpr ULONGLONG kBatchBytes = 256 * 1024; // of log read per batch; the records wait in the log
constexpr DWORD kPause = 100;                 // ms between looks at logs with nothing new
constexpr DWORD kFirstBackoff = 500, kLastBackoff = 30000; // ms, doubled after each failure

std::atomic<bool> stop_forwarding{false};
HANDLE forwarding_done = nullptr; // set once the bookmarks are saved, for a console being closed

BOOL WINAPI on_console_event(DWORD event)
{
    stop_forwarding = true;
    // A closing console ends the process once this returns: wait for the save.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(forwarding_done, 4500);
    return TRUE;
}

// The messages of one log read but not yet taken, in one buffer.
struct Batch {
    std::string bytes;
    struct Entry {
        size_t end;     // in bytes
        size_t file;    // in files
        ULONGLONG next; // the offset after the record in its file
    };
    std::vector<Entry> entries;
    std::vector<FileIdentity> files;
    size_t done = 0; // entries taken
    size_t sent = 0; // entries sent on the current connection, taken or not
    std::string_view message(size_t i) const
    {
        const size_t start = i == 0 ? 0 : entries[i - 1].end;
        return std::string_view(bytes).substr(start, entries[i].end - start);
    }
    // Forgets the messages taken, so that the buffer holds only those in
    // flight and those not yet sent.
    void drop_taken()
    {
        if (done == 0)
            return;
        const size_t cut = entries[done - 1].end;
        bytes.erase(0, cut);
        entries.erase(entries.begin(), entries.begin() + ptrdiff_t(done));
        for (Entry &entry : entries)
            entry.end -= cut;
        sent -= done;
        done = 0;
        // And the files that only those messages were in.
        const size_t first = entries.empty() ? files.size() : entries.front().file;
        files.erase(files.begin(), files.begin() + ptrdiff_t(first));
        for (Entry &entry : entries)
            entry.file -= first;
    }
};

struct Forwarded {
    std::string name;
    LogFiles files;
    LogFollower follower;
    MessageContext context;
    Bookmark mark;
    ULONGLONG lost_seen = 0, lost_bytes_seen = 0, sent = 0;
    Batch batch;
    // With --once, the current file and its end when forwarding began.
    bool start_end_known = false;
    FileIdentity start_file;
    ULONGLONG start_end = 0;
    Forwarded(std::string name_, LogFiles files_)
        : name(std::move(name_)), files(std::move(files_)), follower(files.current, files.secondary)
    {
    }
};

// A file's id and size; false when it cannot be opened.
bool file_end(const std::string &path, FileIdentity *identity, ULONGLONG *end)
{
    const HANDLE file = system_calls.CreateFileW(to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    LARGE_INTEGER size = {};
    const bool known = system_calls.GetFileInformationByHandle(file, &information) &&
                       system_calls.GetFileSizeEx(file, &size);
    system_calls.CloseHandle(file);
    if (!known)
        return false;
    identity->volume = information.dwVolumeSerialNumber;
    identity->index = ULONGLONG(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    *end = ULONGLONG(size.QuadPart);
    return true;
}

bool same_path(const std::string &a, const std::string &b)
{
    const std::wstring wa = to_wide(a), wb = to_wide(b);
    return CompareStringOrdinal(wa.data(), int(wa.size()), wb.data(), int(wb.size()), TRUE) == CSTR_EQUAL;
}

class Forwarder {
public:
    Forwarder(const Args &args, CollectorAddress address, std::string url)
        : url_(std::move(url)), once_(args.has("--once")), state_(args.value("--state")),
          collector_(make_collector(address))
    {
    }

    std::vector<std::unique_ptr<Forwarded>> logs;

    // The bookmarks of the state file, or a failure when it is damaged or
    // another set of logs': the file is then kept under a name of its own.
    bool resume()
    {
        if (state_.empty())
            return false;
        std::string text, why;
        const StateRead read = read_state_file(state_, &text);
        if (read == StateRead::Missing)
            return false;
        if (read == StateRead::Failed)
            throw Failure("the state file " + state_ + " cannot be read (" + error_text(GetLastError()) + ")");
        std::vector<Bookmark> marks;
        bool fits = parse_state(text, &marks, &why);
        // The same logs, in any order.
        std::vector<const Bookmark *> found(logs.size(), nullptr);
        for (size_t i = 0; fits && i < logs.size(); ++i)
            for (const Bookmark &mark : marks)
                if (same_path(mark.log, logs[i]->mark.log))
                    found[i] = &mark;
        for (size_t i = 0; fits && i < logs.size(); ++i)
            if (found[i] == nullptr || marks.size() != logs.size()) {
                fits = false;
                why = "it holds the bookmarks of other logs" +
                      (found[i] == nullptr ? " (none for " + logs[i]->mark.log + ")" : std::string());
            }
        if (!fits) {
            const std::string kept = keep_state_file(state_);
            throw Failure("the state file " + state_ + " cannot be used: " + why + "; " +
                          (kept.empty() ? "it is left as it is" : "it is kept as " + kept) +
                          ", and nothing was sent");
        }
        for (size_t i = 0; i < logs.size(); ++i) {
            Forwarded &log = *logs[i];
            log.mark = *found[i];
            log.mark.log = logs[i]->files.current;
            if (log.mark.offset == 0)
                log.follower.start_at_beginning();
            else
                log.follower.resume(log.mark.file, log.mark.offset);
        }
        return true;
    }

    // A state file that cannot be written at the start stops the command:
    // forwarding without one would send again what a restart cannot know
    // was sent.
    void save(bool at_start = false)
    {
        const std::string why = save_state();
        if (why.empty())
            return;
        if (once_ || at_start)
            throw Failure(why);
        warn(why + "; trying again after the next batch");
    }
    std::string save_state() const
    {
        if (state_.empty())
            return std::string();
        std::vector<Bookmark> marks;
        for (const auto &log : logs)
            marks.push_back(log->mark);
        std::string why;
        return write_state_file(state_, state_text(marks), &why) ? std::string() : why;
    }

    // Reads what a log gained, within a batch.
    void look(Forwarded &log, ULONGLONG budget)
    {
        Batch &batch = log.batch;
        log.follower.look(
            [&](LogRecord &&record, const FileIdentity &file, ULONGLONG end) {
                if (batch.files.empty() || !(batch.files.back().volume == file.volume &&
                                             batch.files.back().index == file.index &&
                                             batch.files.back().head == file.head))
                    batch.files.push_back(file);
                append_syslog_message(batch.bytes, record, log.context);
                batch.entries.push_back({batch.bytes.size(), batch.files.size() - 1, end});
            },
            [&](const std::string &warning) { warn(warning); }, budget);
        if (log.follower.lost_records() != log.lost_seen) {
            log.mark.lost += log.follower.lost_records() - log.lost_seen;
            log.lost_seen = log.follower.lost_records();
        }
        if (log.follower.lost_bytes() != log.lost_bytes_seen) {
            log.mark.lost_bytes += log.follower.lost_bytes() - log.lost_bytes_seen;
            log.lost_bytes_seen = log.follower.lost_bytes();
        }
    }

    // Sends what a log read beyond what was sent.  The collector is not
    // waited for: over RELP its answers come while later messages go out,
    // and a settle costs a round trip the answers' timing may stretch to
    // tens of milliseconds.  false when the command stops.
    bool deliver(Forwarded &log)
    {
        Batch &batch = log.batch;
        for (;;) {
            std::string why;
            bool ok = connected_ || connect(&why);
            for (; ok && batch.sent < batch.entries.size(); ++batch.sent) {
                ok = collector_->send(batch.message(batch.sent), &why);
                if (ok) {
                    if (in_flight_.empty() || in_flight_.back().log != &log)
                        in_flight_.push_back({&log, 0});
                    ++in_flight_.back().count;
                }
            }
            if (ok) {
                account();
                backoff_ = kFirstBackoff;
                return true;
            }
            if (!retry_after(why))
                return false;
        }
    }

    bool connect(std::string *why)
    {
        connected_ = collector_->connect(why);
        accounted_ = 0;
        return connected_;
    }

    // Moves each log's bookmark past the messages the collector has taken,
    // in the order they were sent, and saves the bookmarks when one moved.
    void account()
    {
        const size_t taken = collector_->taken();
        bool moved = false;
        while (accounted_ < taken && !in_flight_.empty()) {
            InFlight &front = in_flight_.front();
            const size_t count = std::min(front.count, taken - accounted_);
            Forwarded &log = *front.log;
            log.batch.done += count;
            log.sent += count;
            const Batch::Entry &last = log.batch.entries[log.batch.done - 1];
            log.mark.file = log.batch.files[last.file];
            log.mark.offset = last.next;
            accounted_ += count;
            front.count -= count;
            if (front.count == 0)
                in_flight_.pop_front();
            moved = true;
        }
        if (moved)
            save();
    }

    // After a failure: what the collector took is bookmarked, the rest is
    // sent again on the next connection, after a wait that doubles each
    // time.  false when the command stops (--once, or Ctrl+C meanwhile).
    bool retry_after(const std::string &why)
    {
        account();
        connected_ = false;
        in_flight_.clear();
        for (const auto &log : logs)
            log->batch.sent = log->batch.done;
        if (once_)
            throw Failure("the records cannot be sent to " + url_ + ": " + why);
        char wait[32];
        snprintf(wait, sizeof wait, "%.1f s", backoff_ / 1000.0);
        warn("the records cannot be sent to " + url_ + ": " + why + "; trying again in " + wait);
        for (DWORD waited = 0; waited < backoff_; waited += kPause) {
            if (stop_forwarding)
                return false;
            system_calls.Sleep(kPause);
            // Rotations while waiting are seen, and what they would remove
            // is counted, with nothing more read.
            for (const auto &log : logs)
                look(*log, 0);
        }
        backoff_ = std::min(backoff_ * 2, kLastBackoff);
        return true;
    }

    // Waits until the collector took everything sent; false when the
    // command stops.
    bool settle()
    {
        std::string why;
        if (in_flight_.empty() || collector_->settle(&why)) {
            account();
            return true;
        }
        return retry_after(why);
    }

    void run()
    {
        while (!stop_forwarding) {
            bool any = false;
            for (const auto &log : logs) {
                Batch &batch = log->batch;
                // More is read once all that was read is sent; the buffer
                // holds at most a batch beside the messages in flight.
                if (batch.sent == batch.entries.size()) {
                    batch.drop_taken();
                    look(*log, kBatchBytes);
                }
                if (batch.sent == batch.entries.size())
                    continue;
                any = true;
                if (!deliver(*log) || stop_forwarding)
                    return;
            }
            if (any)
                continue;
            // Nothing new: what is in flight is waited for, so that the
            // bookmarks reach the logs' ends while they are quiet.
            if (!in_flight_.empty()) {
                if (!settle())
                    return;
                continue;
            }
            if (once_) {
                // Done when a look finds nothing at all: a record longer
                // than a batch takes several looks, and one held as the last
                // of its file is given at a look that finds nothing new.
                bool more = false;
                for (const auto &log : logs) {
                    FileIdentity file_before, file_after;
                    ULONGLONG before = 0, after = 0;
                    log->follower.position(&file_before, &before);
                    look(*log, kBatchBytes);
                    log->follower.position(&file_after, &after);
                    more = more || log->batch.sent < log->batch.entries.size() || after != before ||
                           !file_after.same_id(file_before);
                }
                if (more)
                    continue;
                for (const auto &log : logs)
                    check_read_to_start_end(*log);
                return;
            }
            system_calls.Sleep(kPause);
        }
    }

    // The end each log's current file had when --once began, which it
    // must be read to.
    void note_start_ends()
    {
        for (const auto &log : logs)
            log->start_end_known = file_end(log->files.current, &log->start_file, &log->start_end);
    }

    // A log that --once could read no further than part way to the end it
    // had at the start fails the command rather than ending it as if all
    // were sent.
    void check_read_to_start_end(const Forwarded &log) const
    {
        FileIdentity now;
        ULONGLONG now_end = 0;
        // Rotated or removed since: the follower read on, or said what was lost.
        if (!log.start_end_known || !file_end(log.files.current, &now, &now_end) || !now.same_id(log.start_file))
            return;
        FileIdentity at;
        ULONGLONG offset = 0;
        log.follower.position(&at, &offset);
        const ULONGLONG end = std::min(log.start_end, now_end) & ~1ull; // shrunk: read again, and said
        if (at.same_id(log.start_file) && offset >= end)
            return;
        throw Failure("the log " + log.files.current + " could not be read past byte " + std::to_string(offset) +
                      " of the " + std::to_string(end) + " it held when forwarding began; what it holds beyond "
                      "was not sent");
    }

    // false when the bookmarks could not be saved.
    bool finish()
    {
        if (connected_) {
            // What was sent is waited for before the bookmarks are saved.
            std::string why;
            if (!in_flight_.empty() && !collector_->settle(&why))
                warn("the last records sent may not have reached " + url_ + ": " + why);
            account();
            collector_->close();
            account();
        }
        const std::string unsaved = save_state();
        for (const auto &log : logs)
            out("forwarded " + std::to_string(log->sent) + " records of " + log->files.current + " to " + url_ +
                (log->mark.lost != 0 ? "; " + std::to_string(log->mark.lost) +
                                           " records were lost to rotation before they were sent"
                                     : "") +
                (log->mark.lost_bytes != 0 ? "; at least " + std::to_string(log->mark.lost_bytes) +
                                                 " bytes of records that could not be counted were lost to rotation"
                                           : "") +
                "\n");
        // The stop is not clean when the bookmark is behind what was sent.
        // Said here rather than thrown: a closing console ends the process
        // as soon as the bookmarks are done with.
        if (unsaved.empty())
            return true;
        warn(unsaved + ", so a restart sends again what was sent since the last save");
        return false;
    }

private:
    static void warn(const std::string &text)
    {
        standard_output().flush();
        err("zeltool: " + text + "\n");
    }

    std::string url_;
    bool once_;
    std::string state_;
    std::unique_ptr<Collector> collector_;
    bool connected_ = false;
    // The messages sent and not yet taken, a run of one log's each, in the
    // order they were sent; `accounted_` of the collector's count are known.
    struct InFlight {
        Forwarded *log;
        size_t count;
    };
    std::deque<InFlight> in_flight_;
    size_t accounted_ = 0;
    DWORD backoff_ = kFirstBackoff;
};

int forward(const Args &args)
{
    if (args.positional.empty())
        throw UsageError("log forward takes one or more log names");
    if (!args.has("--to"))
        throw UsageError("log forward needs --to relp://HOST:PORT, tcp://HOST:PORT or udp://HOST:PORT");
    std::string why;
    const std::optional<CollectorAddress> address = parse_collector(args.value("--to"), &why);
    if (!address)
        throw UsageError(why);
    MessageContext context;
    if (args.has("--facility")) {
        const std::optional<int> facility = syslog_facility(args.value("--facility"));
        if (!facility)
            throw UsageError("--facility takes a facility's name (local0 to local7, user, daemon...) or number (0 "
                             "to 23), not '" + printable(args.value("--facility")) + "'");
        context.facility = *facility;
    }
    const std::string format = args.value("--format", "rfc5424");
    if (format != "rfc5424" && format != "json")
        throw UsageError("--format takes rfc5424 or json, not '" + printable(format) + "'");
    context.format = format == "json" ? MessageFormat::Json : MessageFormat::Rfc5424;
    if (args.has("--state") && args.value("--state").empty())
        throw UsageError("--state takes a file's path");
    context.hostname = computer_name();

    Forwarder forwarder(args, *address, args.value("--to"));
    const bool log_directory = args.has("--logdir");
    if (log_directory && ZELGetenv("IVORNLOG") == nullptr)
        throw Failure("IVORNLOG is not set, so there is no log directory");
    for (const std::string &name : args.positional) {
        narrow_log_name(name);
        LogFiles files;
        if (!log_files(name, log_directory, &files))
            throw Failure("the log name " + name + " is too long for the library's names");
        files.current = full_path(files.current);
        files.secondary = full_path(files.secondary);
        for (const auto &other : forwarder.logs)
            if (same_path(other->files.current, files.current))
                throw UsageError("the log " + name + " is named twice");
        auto log = std::make_unique<Forwarded>(name, files);
        log->mark.log = files.current;
        log->context = context;
        const zel::PathParts parts = zel::split_path(name);
        log->context.log_base = std::string(parts.base);
        append_json_string(log->context.file_json, files.current);
        forwarder.logs.push_back(std::move(log));
    }
    if (!forwarder.resume()) {
        // Where forwarding begins is saved at once, so that a restart before
        // the first batch goes on from there rather than from a later end.
        for (const auto &log : forwarder.logs) {
            if (args.has("--from-start"))
                log->follower.start_at_beginning();
            else
                log->follower.start();
            log->follower.position(&log->mark.file, &log->mark.offset);
        }
        forwarder.save(true);
    }

    if (args.has("--once"))
        forwarder.note_start_ends();
    forwarding_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    struct Done {
        ~Done() { SetEvent(forwarding_done); }
    } done;
    forwarder.run();
    const bool saved = forwarder.finish();
    standard_output().flush();
    return saved ? kSuccess : kFailed;
}

} // namespace

extern const Command kLogForwardCommand = {
    "log forward",
    "log forward NAME... --to relp://HOST:PORT|tcp://HOST:PORT|udp://HOST:PORT [--logdir] [--state FILE]\n"
    "                [--format rfc5424|json] [--facility F] [--from-start] [--once]",
    "send logs' records to a syslog collector",
    "Follows each log as log show --follow does, across rotations, and sends each record as one syslog\n"
    "message (RFC 5424) to the collector: over RELP, which acknowledges each message; over TCP, octet-counted\n"
    "(RFC 6587); or over UDP, a datagram each, cut past 2048 bytes and ended by [cut].  The header carries\n"
    "the record's severity (ERROR err, WARN warning, INFO info, DEBUG debug, anything else notice) in facility\n"
    "local0 or --facility's (a name or 0 to 23), its date and time with the machine's UTC offset then (- without\n"
    "a date), this computer's name, the record's module (or the log's base name), its Pid, and the log's base\n"
    "name as MSGID; in those fields every character but printable ASCII becomes _.  MSG is the record's\n"
    "message, its lines kept, as UTF-8 after a BOM; with --format json, @cee: and the record's fields as\n"
    "log show --json gives them.\n"
    "\n"
    "--state FILE keeps, as the collector takes the messages, the file and offset after the last record it\n"
    "took of each log; a restart goes on from there, so a clean stop sends nothing twice and a crash at most\n"
    "a batch and the messages in flight (over RELP up to 1024).  Without a state file, forwarding starts at each log's end, or at its start with\n"
    "--from-start.  A state file that is damaged or holds other logs stops the command (exit 1) and is kept\n"
    "as FILE.kept.  A collector that is down, refuses or closes is tried again, waiting from 0.5 s doubling\n"
    "to 30 s; records wait in the log meanwhile.  Records a rotation removed before they were sent are\n"
    "counted on standard error, in the state file and in the line printed at the end.  Ctrl+C or closing\n"
    "the console sends what was read, saves the state and exits 0 (1 when that last save fails); --once\n"
    "sends every record the logs held when it began and exits (1 when it cannot).  See docs/forwarding.md.",
    {{"--to", true},
     {"--logdir", false},
     {"--state", true},
     {"--format", true},
     {"--facility", true},
     {"--from-start", false},
     {"--once", false}},
    forward};

} // namespace zeltool
