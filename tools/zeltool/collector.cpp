// The collector's address, and the TCP and UDP collectors: octet-counted
// messages on one stream, or one datagram per message.
#include "collector.h"

#include <algorithm>
#include <charconv>

#include "system.h"
#include "text.h"

namespace zeltool {

namespace {

constexpr size_t kUdpLargest = 2048;        // bytes of a datagram; a longer message is cut
constexpr char kCutMark[] = "[cut]";        // ends a message that was cut
constexpr size_t kTcpHeld = 64 * 1024;      // bytes gathered before a write to the socket
constexpr DWORD kSendTimeout = 10000;       // ms a write may wait for a collector that reads nothing

bool host_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

} // namespace

std::optional<CollectorAddress> parse_collector(std::string_view url, std::string *why)
{
    static const struct {
        const char *scheme;
        Protocol protocol;
    } kSchemes[] = {{"relp://", Protocol::Relp}, {"tcp://", Protocol::Tcp}, {"udp://", Protocol::Udp}};
    const std::string shown = printable(std::string(url));
    CollectorAddress address;
    bool known = false;
    for (const auto &scheme : kSchemes)
        if (url.starts_with(scheme.scheme)) {
            address.protocol = scheme.protocol;
            url.remove_prefix(strlen(scheme.scheme));
            known = true;
        }
    if (!known) {
        *why = "--to takes relp://HOST:PORT, tcp://HOST:PORT or udp://HOST:PORT, not '" + shown + "'";
        return std::nullopt;
    }
    // The host is only ever handed to the resolver, so only the characters
    // of names and addresses are taken.
    std::string_view host, port;
    if (url.starts_with("[")) {
        const size_t close = url.find(']');
        if (close == std::string_view::npos || close + 1 >= url.size() || url[close + 1] != ':') {
            *why = "--to: an IPv6 address is written in brackets, then :PORT ('" + shown + "')";
            return std::nullopt;
        }
        host = url.substr(1, close - 1);
        port = url.substr(close + 2);
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
            *why = "--to: '" + printable(std::string(host)) + "' is no IPv6 address";
            return std::nullopt;
        }
    } else {
        const size_t colon = url.rfind(':');
        if (colon == std::string_view::npos) {
            *why = "--to needs a port: '" + shown + "' has none";
            return std::nullopt;
        }
        host = url.substr(0, colon);
        port = url.substr(colon + 1);
        if (host.empty() || host.size() > 253 || host.front() == '-' ||
            !std::all_of(host.begin(), host.end(), host_character)) {
            *why = "--to: '" + printable(std::string(host)) + "' is no host name or address (letters, digits, "
                   "dots and hyphens)";
            return std::nullopt;
        }
    }
    unsigned long number = 0;
    const bool digits = !port.empty() && port.size() <= 5 &&
                        port.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits)
        number = std::stoul(std::string(port));
    if (!digits || number == 0 || number > 65535) {
        *why = "--to: the port is a number from 1 to 65535, not '" + printable(std::string(port)) + "'";
        return std::nullopt;
    }
    address.host = host;
    address.port = (unsigned short)number;
    return address;
}

namespace {

std::string socket_error(const char *what, int code) { return std::string(what) + " (" + error_text(DWORD(code)) + ")"; }

// A socket connected to the address: the first of the resolver's answers
// that takes the connection.
SOCKET connect_to(const CollectorAddress &address, int type, std::string *why)
{
    ADDRINFOW hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    PADDRINFOW found = nullptr;
    const std::wstring where = L"" + to_wide(address.host);
    const int resolved =
        system_calls.GetAddrInfoW(where.c_str(), std::to_wstring(address.port).c_str(), &hints, &found);
    const std::string named = address.host + ":" + std::to_string(address.port);
    if (resolved != 0) {
        *why = socket_error(("the collector's host " + address.host + " cannot be found").c_str(), resolved);
        return INVALID_SOCKET;
    }
    SOCKET connected = INVALID_SOCKET;
    int last = 0;
    for (const ADDRINFOW *each = found; each != nullptr && connected == INVALID_SOCKET; each = each->ai_next) {
        const SOCKET s = system_calls.socket(each->ai_family, each->ai_socktype, each->ai_protocol);
        if (s == INVALID_SOCKET) {
            last = system_calls.WSAGetLastError();
            continue;
        }
        if (system_calls.connect(s, each->ai_addr, int(each->ai_addrlen)) != 0) {
            last = system_calls.WSAGetLastError();
            system_calls.closesocket(s);
            continue;
        }
        connected = s;
    }
    system_calls.FreeAddrInfoW(found);
    if (connected == INVALID_SOCKET)
        *why = socket_error(("the collector " + named + " cannot be reached").c_str(), last);
    return connected;
}

class SocketCollector : public Collector {
public:
    explicit SocketCollector(const CollectorAddress &address) : address_(address) {}
    ~SocketCollector() override { drop(); }

    bool connect(std::string *why) override
    {
        drop();
        sent_ = taken_ = 0;
        socket_ = connect_to(address_, address_.protocol == Protocol::Udp ? SOCK_DGRAM : SOCK_STREAM, why);
        if (socket_ == INVALID_SOCKET)
            return false;
        const DWORD timeout = kSendTimeout;
        system_calls.setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&timeout),
                                sizeof timeout);
        return true;
    }

    bool send(std::string_view message, std::string *why) override
    {
        if (socket_ == INVALID_SOCKET) {
            *why = "the connection to the collector is closed";
            return false;
        }
        if (address_.protocol == Protocol::Udp)
            return send_datagram(message, why);
        // Octet counting: the length, a space, the message.
        char length[24];
        char *end = std::to_chars(length, length + sizeof length - 1, message.size()).ptr;
        *end++ = ' ';
        held_.append(length, end);
        held_.append(message);
        ++sent_;
        return held_.size() < kTcpHeld || write_held(why);
    }

    bool settle(std::string *why) override
    {
        if (socket_ == INVALID_SOCKET) {
            *why = "the connection to the collector is closed";
            return false;
        }
        return address_.protocol == Protocol::Udp || write_held(why);
    }

    size_t taken() const override { return taken_; }

    void close() override
    {
        if (socket_ == INVALID_SOCKET)
            return;
        std::string why;
        settle(&why);
        if (socket_ != INVALID_SOCKET)
            system_calls.shutdown(socket_, SD_SEND);
        drop();
    }

private:
    void drop()
    {
        if (socket_ != INVALID_SOCKET)
            system_calls.closesocket(socket_);
        socket_ = INVALID_SOCKET;
        held_.clear();
    }

    bool fail(const char *what, std::string *why)
    {
        *why = socket_error(what, system_calls.WSAGetLastError());
        drop();
        return false;
    }

    // A collector that closed its end is found before more is written into
    // a connection that would lose it.
    bool peer_closed()
    {
        WSAPOLLFD poll = {};
        poll.fd = socket_;
        poll.events = POLLRDNORM;
        if (system_calls.WSAPoll(&poll, 1, 0) <= 0)
            return false;
        if (poll.revents & (POLLHUP | POLLERR))
            return true;
        char byte;
        // Readable: the collector's end of the stream (0) or a failure; a
        // collector that does send something is left to say it.
        return system_calls.recv(socket_, &byte, 1, MSG_PEEK) <= 0;
    }

    bool write_held(std::string *why)
    {
        if (held_.empty())
            return true;
        if (peer_closed()) {
            *why = "the collector closed the connection";
            drop();
            return false;
        }
        size_t done = 0;
        while (done < held_.size()) {
            const int wrote = system_calls.send(socket_, held_.data() + done,
                                                int(std::min<size_t>(held_.size() - done, 1 << 30)), 0);
            if (wrote <= 0)
                return fail("the collector's connection failed", why);
            done += size_t(wrote);
        }
        held_.clear();
        taken_ = sent_;
        return true;
    }

    bool send_datagram(std::string_view message, std::string *why)
    {
        std::string_view whole = message;
        std::string cut;
        if (message.size() > kUdpLargest) {
            // Cut where a character begins, so that the datagram stays UTF-8.
            size_t keep = kUdpLargest - (sizeof kCutMark - 1);
            while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80)
                --keep;
            cut.assign(message.substr(0, keep));
            cut += kCutMark;
            whole = cut;
        }
        ++sent_;
        if (system_calls.send(socket_, whole.data(), int(whole.size()), 0) != int(whole.size()))
            return fail("the datagram to the collector cannot be sent", why);
        taken_ = sent_;
        return true;
    }

    CollectorAddress address_;
    SOCKET socket_ = INVALID_SOCKET;
    std::string held_; // framed messages not yet written
    size_t sent_ = 0, taken_ = 0;
};

} // namespace

std::unique_ptr<Collector> make_collector(const CollectorAddress &address)
{
    static const bool started = [] {
        WSADATA data;
        return system_calls.WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started; // a failed start shows as every connect failing, with its reason
    if (address.protocol == Protocol::Relp)
        return make_relp_collector(address);
    return std::make_unique<SocketCollector>(address);
}

} // namespace zeltool
