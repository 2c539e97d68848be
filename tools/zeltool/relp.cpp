// The RELP client: a session opened with `open`, messages sent as `syslog`
// commands in a window of unanswered ones, each answer matched to its
// transaction number, and the session ended with `close`.  The socket never
// blocks, so that every wait is bounded by the collector's patience.
#include "relp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <string>

#include "system.h"
#include "text.h"

namespace zeltool {

namespace {

// Frames are gathered up to this before they are written: one send carries
// hundreds of messages.
constexpr size_t kGatherBytes = 64 * 1024;
// The most an answer may carry: an open's offers, a refusal's words.
constexpr size_t kLargestAnswer = 64 * 1024;
// Of the collector's words, the most a reason quotes.
constexpr size_t kQuoted = 200;
constexpr char kOffers[] = "relp_version=0\nrelp_software=zeltool," ZELTOOL_VERSION "\ncommands=syslog";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where the run of characters that `fits` from `at` ends; npos once it is
// longer than `longest`.
size_t run_end(std::string_view bytes, size_t at, size_t longest, bool (*fits)(char))
{
    size_t end = at;
    for (; end < bytes.size() && fits(bytes[end]); ++end)
        if (end - at == longest)
            return std::string_view::npos;
    return end;
}

unsigned long number_of(std::string_view digits)
{
    unsigned long value = 0;
    for (char c : digits)
        value = value * 10 + static_cast<unsigned long>(c - '0');
    return value;
}

unsigned long next_txnr(unsigned long txnr) { return txnr >= kRelpLastTxnr ? 1 : txnr + 1; }

// How many numbers after `from` comes `to`, counted round the wrap.
unsigned long txnr_distance(unsigned long from, unsigned long to)
{
    return to >= from ? to - from : kRelpLastTxnr - from + to;
}

// An answer's first line, fit to quote on one line.
std::string words_of(std::string_view data)
{
    data = data.substr(0, std::min(data.find('\n'), kQuoted));
    return printable(std::string(data));
}

// The code an answer begins with, or -1 when it has none.
int code_of(std::string_view data)
{
    if (data.size() < 3 || !is_digit(data[0]) || !is_digit(data[1]) || !is_digit(data[2]) ||
        (data.size() > 3 && data[3] != ' ' && data[3] != '\n'))
        return -1;
    return static_cast<int>(number_of(data.substr(0, 3)));
}

// Whether an open's answer offers the syslog command.
bool offers_syslog(std::string_view data)
{
    for (size_t at = data.find('\n'); at != std::string_view::npos;) {
        const size_t end = data.find('\n', at + 1);
        const std::string_view offer = data.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
        at = end;
        constexpr std::string_view kCommands = "commands=";
        if (offer.substr(0, kCommands.size()) != kCommands)
            continue;
        for (std::string_view list = offer.substr(kCommands.size());;) {
            const size_t comma = list.find(',');
            if (list.substr(0, comma) == "syslog")
                return true;
            if (comma == std::string_view::npos)
                break;
            list.remove_prefix(comma + 1);
        }
    }
    return false;
}

std::string lost_text(int error) { return "the connection to the collector was lost (" + error_text(error) + ")"; }

class RelpCollector final : public Collector {
  public:
    RelpCollector(const CollectorAddress &address, const RelpSettings &settings)
        : address_(address), settings_(settings)
    {
        settings_.window = std::max<size_t>(settings_.window, 1);
        settings_.first_txnr = std::clamp<unsigned long>(settings_.first_txnr, 1, kRelpLastTxnr);
    }
    ~RelpCollector() override { drop(); }

    bool connect(std::string *why) override;
    bool send(std::string_view message, std::string *why) override;
    bool settle(std::string *why) override;
    size_t taken() const override { return taken_; }
    void close() override;

  private:
    enum class Stage { Closed, Opening, Open, Closing, Ended };

    bool reach(const ADDRINFOW &address, std::string *why);
    void add_frame(unsigned long txnr, std::string_view command, std::string_view data);
    size_t unsent() const { return out_.size() - out_at_; }
    template <class Done> bool exchange_until(Done done);
    bool exchange();
    bool read_answers();
    bool handle(const RelpFrame &frame);
    bool wait();
    bool fail(std::string reason);
    bool failed(std::string *why) const;
    void drop();

    CollectorAddress address_;
    RelpSettings settings_;
    SOCKET socket_ = INVALID_SOCKET;
    Stage stage_ = Stage::Closed;
    std::string failure_; // why the session ended, once it has
    std::string out_;     // frames not yet written, from out_at_
    size_t out_at_ = 0;
    std::string in_; // bytes received and not yet read as frames
    // Per message sent and not yet counted as taken, oldest first: whether
    // it is answered.  Its payload stays with the caller, who sends again
    // what was not taken.
    std::deque<bool> answered_;
    unsigned long oldest_txnr_ = 0; // of answered_.front(), or the next when it is empty
    unsigned long next_txnr_ = 0;
    unsigned long control_txnr_ = 0; // the open's or the close's, while its answer is awaited
    size_t taken_ = 0;
    ULONGLONG moved_at_ = 0; // when a byte last went either way
};

bool RelpCollector::connect(std::string *why)
{
    drop();
    failure_.clear();
    answered_.clear();
    taken_ = 0;

    static bool started = false;
    WSADATA data;
    if (!started) {
        const int code = system_calls.WSAStartup(MAKEWORD(2, 2), &data);
        if (code != 0) {
            *why = "sockets cannot be used (" + error_text(code) + ")";
            return false;
        }
        started = true;
    }
    ADDRINFOW hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW *found = nullptr;
    const int code = system_calls.GetAddrInfoW(to_wide(address_.host).c_str(), std::to_wstring(address_.port).c_str(),
                                               &hints, &found);
    if (code != 0) {
        *why = "the collector's name " + printable(address_.host) + " cannot be resolved (" + error_text(code) + ")";
        return false;
    }
    for (const ADDRINFOW *at = found; at != nullptr && socket_ == INVALID_SOCKET; at = at->ai_next)
        reach(*at, why);
    system_calls.FreeAddrInfoW(found);
    if (socket_ == INVALID_SOCKET)
        return false;

    stage_ = Stage::Opening;
    control_txnr_ = settings_.first_txnr;
    add_frame(control_txnr_, "open", kOffers);
    next_txnr_ = oldest_txnr_ = next_txnr(control_txnr_);
    if (exchange_until([this] { return stage_ != Stage::Opening; }))
        return true;
    return failed(why);
}

// Connects a socket to one of the name's addresses, within the patience.
bool RelpCollector::reach(const ADDRINFOW &address, std::string *why)
{
    const SOCKET s = system_calls.socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) {
        *why = "a socket cannot be made (" + error_text(system_calls.WSAGetLastError()) + ")";
        return false;
    }
    u_long nonblocking = 1;
    const BOOL no_delay = TRUE; // the frames are gathered here already
    int error = 0;
    if (system_calls.ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
        error = system_calls.WSAGetLastError();
    } else {
        system_calls.setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&no_delay),
                                sizeof no_delay);
        // A collector may hold its answers back until the first is
        // acknowledged, and Windows delays that up to 200 ms unless asked to
        // acknowledge every segment: a settle would wait that long.  Systems
        // without the request (Wine among them) refuse it and keep the delay.
        TCP_ACK_FREQUENCY_PARAMETERS every_segment = {1};
        DWORD returned = 0;
        system_calls.WSAIoctl(s, SIO_TCP_SET_ACK_FREQUENCY, &every_segment, sizeof every_segment, nullptr, 0, &returned,
                              nullptr, nullptr);
        if (system_calls.connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0)
            error = system_calls.WSAGetLastError();
    }
    if (error == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval limit = {static_cast<long>(settings_.patience / 1000),
                         static_cast<long>(settings_.patience % 1000 * 1000)};
        const int ready = system_calls.select(0, nullptr, &writable, &failed, &limit);
        if (ready == SOCKET_ERROR) {
            error = system_calls.WSAGetLastError();
        } else if (ready == 0) {
            error = WSAETIMEDOUT;
        } else if (FD_ISSET(s, &failed)) {
            int length = sizeof error;
            if (system_calls.getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0 ||
                error == 0)
                error = WSAECONNREFUSED;
        } else {
            error = 0;
        }
    }
    if (error != 0) {
        system_calls.closesocket(s);
        *why = "cannot connect to the collector (" + error_text(error) + ")";
        return false;
    }
    socket_ = s;
    return true;
}

void RelpCollector::add_frame(unsigned long txnr, std::string_view command, std::string_view data)
{
    char digits[24];
    out_.append(digits, std::to_chars(digits, std::end(digits), txnr).ptr);
    out_ += ' ';
    out_ += command;
    out_ += ' ';
    out_.append(digits, std::to_chars(digits, std::end(digits), data.size()).ptr);
    if (!data.empty()) {
        out_ += ' ';
        out_ += data;
    }
    out_ += '\n';
}

bool RelpCollector::send(std::string_view message, std::string *why)
{
    if (stage_ != Stage::Open)
        return failed(why);
    if (message.size() > kRelpLargestData) {
        fail("a message of " + std::to_string(message.size()) + " bytes is longer than RELP carries");
        return failed(why);
    }
    // Waits here while the window is full or much is still unwritten.
    if ((answered_.size() >= settings_.window || unsent() >= kGatherBytes) &&
        !exchange_until([this] { return answered_.size() < settings_.window && unsent() < kGatherBytes; }))
        return failed(why);
    add_frame(next_txnr_, "syslog", message);
    answered_.push_back(false);
    next_txnr_ = next_txnr(next_txnr_);
    return true;
}

bool RelpCollector::settle(std::string *why)
{
    if (answered_.empty())
        return true;
    if (stage_ == Stage::Open && exchange_until([this] { return answered_.empty(); }))
        return true;
    return failed(why);
}

void RelpCollector::close()
{
    if (stage_ == Stage::Open && settle(nullptr) && stage_ == Stage::Open) {
        stage_ = Stage::Closing;
        control_txnr_ = next_txnr_;
        next_txnr_ = next_txnr(next_txnr_);
        add_frame(control_txnr_, "close", {});
        exchange_until([this] { return stage_ != Stage::Closing; });
    }
    drop();
    failure_ = "the session with the collector is closed";
}

// Moves bytes both ways until `done`, waiting whenever neither way can move.
template <class Done> bool RelpCollector::exchange_until(Done done)
{
    moved_at_ = GetTickCount64();
    for (;;) {
        if (!exchange())
            return false;
        if (done())
            return true;
        if (!wait())
            return false;
    }
}

// Reads what has come, then writes what the socket takes; never waits.
bool RelpCollector::exchange()
{
    constexpr size_t kChunk = 64 * 1024;
    while (stage_ != Stage::Ended) {
        const size_t kept = in_.size();
        in_.resize(kept + kChunk);
        const int got = system_calls.recv(socket_, in_.data() + kept, static_cast<int>(kChunk), 0);
        in_.resize(kept + static_cast<size_t>(std::max(got, 0)));
        if (got == SOCKET_ERROR) {
            const int error = system_calls.WSAGetLastError();
            if (error == WSAEWOULDBLOCK)
                break;
            return fail(lost_text(error));
        }
        if (got == 0)
            return fail(in_.empty() ? "the collector closed the connection"
                                    : "the collector closed the connection in the middle of a frame");
        moved_at_ = GetTickCount64();
        if (!read_answers())
            return false;
        if (static_cast<size_t>(got) < kChunk)
            break;
    }
    while (unsent() > 0 && stage_ != Stage::Ended) {
        const int room = static_cast<int>(std::min<size_t>(unsent(), 1 << 20));
        const int sent = system_calls.send(socket_, out_.data() + out_at_, room, 0);
        if (sent == SOCKET_ERROR) {
            const int error = system_calls.WSAGetLastError();
            if (error == WSAEWOULDBLOCK)
                break;
            return fail(lost_text(error));
        }
        out_at_ += static_cast<size_t>(sent);
        moved_at_ = GetTickCount64();
    }
    if (out_at_ == out_.size() || out_at_ >= kGatherBytes) {
        out_.erase(0, out_at_);
        out_at_ = 0;
    }
    return true;
}

// Handles every whole frame received, keeping a partial one for later.
bool RelpCollector::read_answers()
{
    size_t at = 0;
    for (;;) {
        RelpFrame frame;
        const std::string_view rest = std::string_view(in_).substr(at);
        const RelpRead read = read_relp_frame(rest, kLargestAnswer, &frame);
        if (read == RelpRead::Partial)
            break;
        if (read == RelpRead::Garbage)
            return fail("the collector sent what is no RELP frame: \"" + printable(std::string(rest.substr(0, 40))) +
                        "\"");
        at += frame.length;
        if (!handle(frame))
            return false;
        if (stage_ == Stage::Ended)
            break;
    }
    in_.erase(0, at);
    return true;
}

bool RelpCollector::handle(const RelpFrame &frame)
{
    if (frame.command == "serverclose")
        return fail("the collector ended the session");
    if (frame.command != "rsp")
        return fail("the collector sent the command \"" + printable(std::string(frame.command)) + "\", not an answer");
    const int code = code_of(frame.data);
    if (frame.txnr == control_txnr_ && stage_ == Stage::Closing) {
        // Any answer ends the session; the server closes the connection next.
        stage_ = Stage::Ended;
        return true;
    }
    if (frame.txnr == control_txnr_ && stage_ == Stage::Opening) {
        if (code != 200)
            return fail("the collector refused the session: " + words_of(frame.data));
        if (!offers_syslog(frame.data))
            return fail("the collector does not take syslog messages over RELP");
        stage_ = Stage::Open;
        return true;
    }
    const unsigned long place = txnr_distance(oldest_txnr_, frame.txnr);
    if (stage_ != Stage::Open || frame.txnr == 0 || place >= answered_.size() || answered_[place])
        return fail("the collector answered transaction " + std::to_string(frame.txnr) +
                    ", which was not awaiting an answer");
    if (code == -1)
        return fail("the collector sent an answer without a code: \"" + words_of(frame.data) + "\"");
    if (code != 200)
        return fail("the collector refused a message: " + words_of(frame.data));
    answered_[place] = true;
    while (!answered_.empty() && answered_.front()) {
        answered_.pop_front();
        oldest_txnr_ = next_txnr(oldest_txnr_);
        ++taken_;
    }
    return true;
}

// Waits until the socket can move a byte either way; past the patience since
// one last moved, the connection is given up.
bool RelpCollector::wait()
{
    const ULONGLONG waited = GetTickCount64() - moved_at_;
    if (waited >= settings_.patience)
        return fail("the collector did not answer for " + (settings_.patience % 1000 == 0
                                                               ? std::to_string(settings_.patience / 1000) + " s"
                                                               : std::to_string(settings_.patience) + " ms"));
    const ULONGLONG left = settings_.patience - waited;
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_SET(socket_, &readable);
    FD_SET(socket_, &writable);
    timeval limit = {static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
    if (system_calls.select(0, &readable, unsent() > 0 ? &writable : nullptr, nullptr, &limit) == SOCKET_ERROR)
        return fail(lost_text(system_calls.WSAGetLastError()));
    return true;
}

bool RelpCollector::fail(std::string reason)
{
    if (failure_.empty())
        failure_ = std::move(reason);
    drop();
    return false;
}

bool RelpCollector::failed(std::string *why) const
{
    if (why != nullptr)
        *why = failure_.empty() ? "not connected to the collector" : failure_;
    return false;
}

void RelpCollector::drop()
{
    if (socket_ != INVALID_SOCKET)
        system_calls.closesocket(socket_);
    socket_ = INVALID_SOCKET;
    stage_ = Stage::Closed;
    out_.clear();
    out_at_ = 0;
    in_.clear();
}

} // namespace

RelpRead read_relp_frame(std::string_view bytes, size_t largest, RelpFrame *frame)
{
    // The header's three fields, each of 1 to `longest` characters that fit
    // and then a space; a DATALEN of 0 ends the line instead.
    size_t at = 0, ends[3];
    const struct {
        size_t longest;
        bool (*fits)(char);
    } fields[] = {{9, is_digit}, {32, is_letter}, {9, is_digit}};
    for (size_t i = 0; i < 3; ++i) {
        const size_t end = run_end(bytes, at, fields[i].longest, fields[i].fits);
        if (end == std::string_view::npos || end == at)
            return end == bytes.size() ? RelpRead::Partial : RelpRead::Garbage;
        if (end == bytes.size())
            return RelpRead::Partial;
        const bool no_data = i == 2 && number_of(bytes.substr(at, end - at)) == 0;
        if (bytes[end] != (no_data ? '\n' : ' '))
            return RelpRead::Garbage;
        ends[i] = end;
        at = no_data ? end : end + 1;
    }
    const size_t length = number_of(bytes.substr(ends[1] + 1, ends[2] - ends[1] - 1));
    if (length > largest)
        return RelpRead::Garbage;
    if (bytes.size() <= at + length)
        return RelpRead::Partial;
    if (bytes[at + length] != '\n')
        return RelpRead::Garbage;
    frame->txnr = number_of(bytes.substr(0, ends[0]));
    frame->command = bytes.substr(ends[0] + 1, ends[1] - ends[0] - 1);
    frame->data = bytes.substr(at, length);
    frame->length = at + length + 1;
    return RelpRead::Whole;
}

std::unique_ptr<Collector> make_relp_collector(const CollectorAddress &address, const RelpSettings &settings)
{
    return std::make_unique<RelpCollector>(address, settings);
}

std::unique_ptr<Collector> make_relp_collector(const CollectorAddress &address)
{
    return make_relp_collector(address, RelpSettings());
}

} // namespace zeltool
