// A site's syslog collector as `log forward` speaks to it: one connection,
// messages sent in order, and a count of how many the collector has taken.
// Over RELP "taken" is acknowledged; over TCP and UDP it is handed to the
// socket, which is all those protocols can tell.
#ifndef ZELTOOL_COLLECTOR_H
#define ZELTOOL_COLLECTOR_H

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zeltool {

enum class Protocol { Relp, Tcp, Udp };

struct CollectorAddress {
    Protocol protocol = Protocol::Relp;
    std::string host; // as given: a name, an IPv4 address or a bracketed IPv6 one's inside
    unsigned short port = 0;
};
// "relp://HOST:PORT", "tcp://HOST:PORT" or "udp://HOST:PORT"; nothing, with
// `why` set to a line for the user, when the text is none of them.
std::optional<CollectorAddress> parse_collector(std::string_view url, std::string *why);

class Collector {
public:
    virtual ~Collector() = default;
    // Connects (over RELP, opens a session).  false, with `why` set, when it
    // cannot; the caller tries again later.
    virtual bool connect(std::string *why) = 0;
    // Sends one whole message (its framing is the collector's business).  May
    // wait while too many are unacknowledged.  false, with `why` set, when the
    // connection is lost or the collector refused a message: the connection is
    // then closed, and what it had not taken must be sent again after connect.
    virtual bool send(std::string_view message, std::string *why) = 0;
    // Waits until every message sent is taken, or the connection fails
    // (false, with `why` set).
    virtual bool settle(std::string *why) = 0;
    // How many of the messages sent since the last connect the collector has
    // taken, in order.  Never more than were sent; never goes down.
    virtual size_t taken() const = 0;
    // Ends the connection in the protocol's own way (over RELP, a close),
    // after settling what it can.
    virtual void close() = 0;
};

std::unique_ptr<Collector> make_collector(const CollectorAddress &address);
// The RELP client, in relp.cpp.
std::unique_ptr<Collector> make_relp_collector(const CollectorAddress &address);

} // namespace zeltool

#endif
