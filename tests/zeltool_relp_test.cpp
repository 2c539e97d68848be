// The RELP client against a fake collector on 127.0.0.1: a listener thread
// in this process whose script reads the client's frames and answers them as
// a test needs, rightly or not.  Faults Wine's sockets cannot produce on
// demand (a failing send or recv) go through the tool's seam.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "relp.h"
#include "support/seam.h"
#include "system.h"

namespace {

using zel::test::Swap;
using namespace zeltool;

struct Frame {
    unsigned long txnr = 0;
    std::string command, data;
};

std::string frame_text(unsigned long txnr, const std::string &command, const std::string &data)
{
    return std::to_string(txnr) + " " + command + " " + std::to_string(data.size()) + (data.empty() ? "" : " " + data) +
           "\n";
}

const std::string kOpenAnswer = "200 OK\nrelp_version=0\nrelp_software=fake\ncommands=syslog";

// The server's end of the one connection a fake collector takes.
class Peer {
  public:
    explicit Peer(SOCKET s) : socket_(s) {}

    // The client's next frame, read by a parser of the test's own; nothing
    // once the connection ends or 5 s pass without a byte.
    std::optional<Frame> frame()
    {
        for (;;) {
            const size_t first = in_.find(' '), second = first == std::string::npos ? first : in_.find(' ', first + 1);
            const size_t third = second == std::string::npos ? second : in_.find_first_of(" \n", second + 1);
            if (third != std::string::npos) {
                const size_t length = std::stoul(in_.substr(second + 1, third - second - 1));
                const size_t end = length == 0 ? third : third + 1 + length;
                if (in_.size() > end) {
                    EXPECT_EQ(in_[end], '\n');
                    Frame f{std::stoul(in_.substr(0, first)), in_.substr(first + 1, second - first - 1),
                            length == 0 ? "" : in_.substr(third + 1, length)};
                    in_.erase(0, end + 1);
                    return f;
                }
            }
            if (!receive())
                return std::nullopt;
        }
    }
    // Reads the open and gives it `answer`.
    std::optional<Frame> open(const std::string &answer = kOpenAnswer)
    {
        auto f = frame();
        if (f)
            write(frame_text(f->txnr, "rsp", answer));
        return f;
    }
    void answer(unsigned long txnr, const std::string &data = "200 OK") { write(frame_text(txnr, "rsp", data)); }
    void write(const std::string &bytes) { ::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0); }
    // Whether a byte comes within `ms`.
    bool more_within(int ms)
    {
        if (!in_.empty())
            return true;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_, &readable);
        timeval limit = {0, ms * 1000};
        return ::select(0, &readable, nullptr, nullptr, &limit) == 1;
    }
    // Closes at once with a reset rather than an orderly end.
    void reset()
    {
        const linger at_once = {1, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&at_once), sizeof at_once);
    }

  private:
    bool receive()
    {
        char chunk[65536];
        const int got = ::recv(socket_, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        in_.append(chunk, static_cast<size_t>(got));
        return true;
    }

    SOCKET socket_;
    std::string in_;
};

// Listens on a free port of 127.0.0.1 and runs `script` on the first
// connection in a thread of its own, closing the connection when it returns.
class FakeCollector {
  public:
    explicit FakeCollector(std::function<void(Peer &)> script)
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof at;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&at), &length) != 0)
            ADD_FAILURE() << "no listener: " << WSAGetLastError();
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this, script] {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(listener_, &readable);
            timeval limit = {5, 0};
            if (::select(0, &readable, nullptr, nullptr, &limit) != 1)
                return;
            const SOCKET s = ::accept(listener_, nullptr, nullptr);
            const DWORD patience = 5000;
            ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&patience), sizeof patience);
            Peer peer(s);
            script(peer);
            ::closesocket(s);
        });
    }
    ~FakeCollector()
    {
        finish();
        ::closesocket(listener_);
    }
    // Waits for the script to end.
    void finish()
    {
        if (thread_.joinable())
            thread_.join();
    }
    CollectorAddress address() const { return {Protocol::Relp, "127.0.0.1", port_}; }

  private:
    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::thread thread_;
};

RelpSettings quick(size_t window = 1024, DWORD patience = 3000)
{
    RelpSettings settings;
    settings.window = window;
    settings.patience = patience;
    return settings;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
bool starts(const std::string &text, const std::string &part) { return text.compare(0, part.size(), part) == 0; }

TEST(ZeltoolRelp, FramesAreReadWholeAndEveryShorterPartIsPartial)
{
    const struct {
        std::string bytes;
        unsigned long txnr;
        std::string command, data;
    } wholes[] = {
        {"1 rsp 6 200 OK\n", 1, "rsp", "200 OK"},
        {"0 serverclose 0\n", 0, "serverclose", ""},
        {"999999999 rsp 0\n", 999999999, "rsp", ""},
        {"12 rsp 23 200 OK\ncommands=syslog\n\n", 12, "rsp", "200 OK\ncommands=syslog\n"},
    };
    for (const auto &w : wholes) {
        SCOPED_TRACE(w.bytes);
        RelpFrame frame;
        for (size_t cut = 0; cut < w.bytes.size(); ++cut)
            EXPECT_EQ(read_relp_frame(w.bytes.substr(0, cut), 100, &frame), RelpRead::Partial) << cut;
        const std::string followed = w.bytes + "7 rsp";
        ASSERT_EQ(read_relp_frame(followed, 100, &frame), RelpRead::Whole);
        EXPECT_EQ(frame.txnr, w.txnr);
        EXPECT_EQ(frame.command, w.command);
        EXPECT_EQ(frame.data, w.data);
        EXPECT_EQ(frame.length, w.bytes.size());
    }
    for (const std::string &garbage : std::vector<std::string>{
             " 1 rsp 0\n", "1  rsp 0\n", "x rsp 0\n", "1234567890 rsp 0\n", "-1 rsp 0\n", "1 rsp1 0\n", "1 RSP\n",
             "1 " + std::string(33, 'a') + " 0\n", "1 rsp 6 200 OK!", "1 rsp 3\nabc\n", "1 rsp 0 \n", "1 rsp -1\n",
             "1 rsp 1234567890 ", "1 rsp 101 ", "1 rsp\n", "HTTP/1.1 400 Bad Request\r\n"}) {
        SCOPED_TRACE(garbage);
        RelpFrame frame;
        EXPECT_EQ(read_relp_frame(garbage, 100, &frame), RelpRead::Garbage);
    }
}

TEST(ZeltoolRelp, TheSessionOpensSendsEachMessageInAFrameOfItsOwnAndCloses)
{
    const std::vector<std::string> messages = {"<134>1 first", "", "two\nlines", std::string(200000, 'x'),
                                               "<134>1 last"};
    std::optional<Frame> opened;
    std::vector<Frame> frames;
    FakeCollector collector([&](Peer &peer) {
        // The open's answer in two writes, so that the client reads part of a frame.
        opened = peer.frame();
        const std::string answer = frame_text(1, "rsp", kOpenAnswer);
        peer.write(answer.substr(0, 9));
        Sleep(50);
        peer.write(answer.substr(9));
        while (auto f = peer.frame()) {
            frames.push_back(*f);
            peer.answer(f->txnr, f->command == "close" ? "" : "200 OK");
            if (f->command == "close")
                break;
        }
    });
    auto client = make_relp_collector(collector.address(), quick());
    std::string why;
    ASSERT_TRUE(client->connect(&why)) << why;
    for (const auto &message : messages)
        ASSERT_TRUE(client->send(message, &why)) << why;
    ASSERT_TRUE(client->settle(&why)) << why;
    EXPECT_EQ(client->taken(), messages.size());
    client->close();
    collector.finish();

    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->txnr, 1u);
    EXPECT_EQ(opened->command, "open");
    EXPECT_TRUE(has(opened->data, "relp_version=0\n")) << opened->data;
    EXPECT_TRUE(has(opened->data, "\nrelp_software=zeltool,")) << opened->data;
    EXPECT_TRUE(opened->data.size() >= 16 && opened->data.substr(opened->data.size() - 16) == "\ncommands=syslog")
        << opened->data;
    ASSERT_EQ(frames.size(), messages.size() + 1);
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(frames[i].txnr, i + 2);
        EXPECT_EQ(frames[i].command, "syslog");
        EXPECT_EQ(frames[i].data, messages[i]);
    }
    EXPECT_EQ(frames.back().txnr, messages.size() + 2);
    EXPECT_EQ(frames.back().command, "close");
    EXPECT_EQ(frames.back().data, "");
    EXPECT_FALSE(client->send("after", &why));
}

TEST(ZeltoolRelp, AnOpenThatIsNotAnsweredWithSyslogTakenFailsToConnect)
{
    const struct {
        std::string answer; // raw bytes; empty: the server closes; "-": it says nothing
        std::string why;
    } cases[] = {
        {frame_text(1, "rsp", "200 OK\nrelp_version=0\ncommands=other,syslog"), ""},
        {frame_text(1, "rsp", "500 not now"), "the collector refused the session: 500 not now"},
        {frame_text(1, "rsp", "200 OK\nrelp_version=0\ncommands=syslogx"),
         "the collector does not take syslog messages over RELP"},
        {frame_text(1, "rsp", "200 OK"), "the collector does not take syslog messages over RELP"},
        {frame_text(2, "rsp", kOpenAnswer), "the collector answered transaction 2, which was not awaiting an answer"},
        {frame_text(1, "open", kOpenAnswer), "the collector sent the command \"open\", not an answer"},
        {"HTTP/1.1 400 Bad Request\r\n\r\n",
         "the collector sent what is no RELP frame: \"HTTP/1.1 400 Bad Request\\r\\n"},
        {"", "the collector closed the connection"},
        {"1 rsp 6 2", "the collector closed the connection in the middle of a frame"},
        {"-", "the collector did not answer for 300 ms"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        FakeCollector collector([&](Peer &peer) {
            if (!peer.frame())
                return;
            if (c.answer == "-")
                peer.more_within(1000);
            else
                peer.write(c.answer);
        });
        auto client = make_relp_collector(collector.address(), quick(16, 300));
        std::string why;
        EXPECT_EQ(client->connect(&why), c.why.empty());
        EXPECT_TRUE(starts(why, c.why)) << why;
        if (c.why.empty())
            EXPECT_TRUE(why.empty());
        else
            EXPECT_FALSE(client->send("x", &why));
    }
}

TEST(ZeltoolRelp, AWindowOfMessagesIsAnsweredOutOfStepAndNoMoreAreSentUnanswered)
{
    constexpr size_t kWindow = 64, kMessages = 5000;
    std::vector<unsigned long> received;
    bool overran = false;
    FakeCollector collector([&](Peer &peer) {
        peer.open();
        std::vector<unsigned long> pending;
        size_t burst = kWindow;
        bool checked = false;
        while (received.size() < kMessages) {
            auto f = peer.frame();
            if (!f)
                return;
            received.push_back(f->txnr);
            pending.push_back(f->txnr);
            // The first window unanswered: the client must stop and wait.
            if (pending.size() == kWindow && !checked) {
                checked = true;
                overran = peer.more_within(300);
            }
            if (pending.size() >= burst || received.size() == kMessages) {
                // Answered last first, in one write.
                std::string answers;
                for (auto at = pending.rbegin(); at != pending.rend(); ++at)
                    answers += frame_text(*at, "rsp", "200 OK");
                peer.write(answers);
                pending.clear();
                burst = burst * 7 % kWindow + 1;
            }
        }
        while (auto f = peer.frame())
            if (f->command == "close")
                peer.answer(f->txnr, "");
    });
    auto client = make_relp_collector(collector.address(), quick(kWindow));
    std::string why;
    ASSERT_TRUE(client->connect(&why)) << why;
    for (size_t i = 0; i < kMessages; ++i)
        ASSERT_TRUE(client->send("<134>1 message " + std::to_string(i), &why)) << why << " at " << i;
    ASSERT_TRUE(client->settle(&why)) << why;
    EXPECT_EQ(client->taken(), kMessages);
    client->close();
    collector.finish();

    EXPECT_FALSE(overran);
    ASSERT_EQ(received.size(), kMessages);
    for (size_t i = 0; i < kMessages; ++i)
        ASSERT_EQ(received[i], i + 2);
}

TEST(ZeltoolRelp, TakenCountsTheAnsweredMessagesFromTheOldestOnly)
{
    // Three messages, 2, 3 and 4; the server answers some and then nothing.
    const struct {
        std::vector<unsigned long> answered;
        size_t taken;
    } cases[] = {
        {{4, 3}, 0},
        {{2, 4}, 1},
        {{3, 2}, 2},
        {{4, 2, 3}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.taken);
        FakeCollector collector([&](Peer &peer) {
            peer.open();
            for (int i = 0; i < 3; ++i)
                peer.frame();
            for (unsigned long txnr : c.answered)
                peer.answer(txnr);
            peer.more_within(1000);
        });
        auto client = make_relp_collector(collector.address(), quick(16, 300));
        std::string why;
        ASSERT_TRUE(client->connect(&why)) << why;
        for (const char *message : {"a", "b", "c"})
            ASSERT_TRUE(client->send(message, &why)) << why;
        EXPECT_EQ(client->settle(&why), c.taken == 3) << why;
        EXPECT_EQ(client->taken(), c.taken);
        if (c.taken < 3) {
            EXPECT_EQ(why, "the collector did not answer for 300 ms");
        }
    }
}

TEST(ZeltoolRelp, WhatEndsASessionAfterItsFirstMessageIsTakenIsSaid)
{
    const struct {
        std::string bytes; // after the answer to the first of three messages
        std::string why;
        bool reset = false;
    } cases[] = {
        {frame_text(3, "rsp", "500 message too large"), "the collector refused a message: 500 message too large"},
        {"3 rsp 9 403 no\nxy\n", "the collector refused a message: 403 no"},
        {"0 serverclose 0\n", "the collector ended the session"},
        {"3 rsp 6 2", "the collector closed the connection in the middle of a frame"},
        {"", "the collector closed the connection"},
        {"", "the co", true},
        {"3 rsp 6 200 OK!", "the collector sent what is no RELP frame: \"3 rsp 6 200 OK!\""},
        {"3 rsp 99999 ", "the collector sent what is no RELP frame"},
        {"3 syslog 6 200 OK\n", "the collector sent the command \"syslog\", not an answer"},
        {"2 rsp 6 200 OK\n", "the collector answered transaction 2, which was not awaiting an answer"},
        // One past the last message sent.
        {"5 rsp 6 200 OK\n", "the collector answered transaction 5, which was not awaiting an answer"},
        {"9 rsp 6 200 OK\n", "the collector answered transaction 9, which was not awaiting an answer"},
        {"0 rsp 6 200 OK\n", "the collector answered transaction 0, which was not awaiting an answer"},
        {"3 rsp 2 OK\n", "the collector sent an answer without a code: \"OK\""},
        {"3 rsp 8 500 \x1b[2J\n", "the collector refused a message: 500 \\x1B[2J"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        FakeCollector collector([&](Peer &peer) {
            peer.open();
            for (int i = 0; i < 3; ++i)
                peer.frame();
            peer.answer(2);
            peer.write(c.bytes);
            if (c.reset)
                peer.reset();
        });
        auto client = make_relp_collector(collector.address(), quick(16, 3000));
        std::string why;
        ASSERT_TRUE(client->connect(&why)) << why;
        for (const char *message : {"a", "b", "c"})
            ASSERT_TRUE(client->send(message, &why)) << why;
        EXPECT_FALSE(client->settle(&why));
        EXPECT_TRUE(starts(why, c.why)) << why;
        EXPECT_EQ(client->taken(), 1u);
        std::string again;
        EXPECT_FALSE(client->send("d", &again));
        EXPECT_EQ(again, why);
        EXPECT_EQ(client->taken(), 1u);
    }
}

TEST(ZeltoolRelp, TransactionNumbersStartAgainAtOneAfterTheLast)
{
    std::vector<Frame> frames;
    FakeCollector collector([&](Peer &peer) {
        while (auto f = peer.frame()) {
            frames.push_back(*f);
            if (f->command == "open") {
                peer.answer(f->txnr, kOpenAnswer);
            } else if (f->command == "close") {
                peer.answer(f->txnr, "");
                break;
            } else if (frames.size() == 4) {
                // The two after the wrap first, then the one before it.
                peer.answer(2);
                peer.answer(1);
                peer.answer(kRelpLastTxnr);
            }
        }
    });
    RelpSettings settings = quick();
    settings.first_txnr = kRelpLastTxnr - 1;
    auto client = make_relp_collector(collector.address(), settings);
    std::string why;
    ASSERT_TRUE(client->connect(&why)) << why;
    for (const char *message : {"a", "b", "c"})
        ASSERT_TRUE(client->send(message, &why)) << why;
    ASSERT_TRUE(client->settle(&why)) << why;
    EXPECT_EQ(client->taken(), 3u);
    client->close();
    collector.finish();

    std::vector<std::pair<unsigned long, std::string>> seen;
    for (const auto &f : frames)
        seen.emplace_back(f.txnr, f.command);
    const std::vector<std::pair<unsigned long, std::string>> expected = {
        {kRelpLastTxnr - 1, "open"}, {kRelpLastTxnr, "syslog"}, {1, "syslog"}, {2, "syslog"}, {3, "close"}};
    EXPECT_EQ(seen, expected);
}

// Faults of the socket calls, made through the seam.
int failing_error = 0;
int WSAAPI failing_send(SOCKET, const char *, int, int)
{
    WSASetLastError(failing_error);
    return SOCKET_ERROR;
}
int WSAAPI failing_recv(SOCKET, char *, int, int)
{
    WSASetLastError(failing_error);
    return SOCKET_ERROR;
}
int WSAAPI failing_select(int, fd_set *, fd_set *, fd_set *, timeval *)
{
    WSASetLastError(failing_error);
    return SOCKET_ERROR;
}
// Takes at most 7 bytes a call, as a socket with a full buffer may.
int WSAAPI short_send(SOCKET s, const char *data, int length, int flags)
{
    return kSystemDefaults.send(s, data, std::min(length, 7), flags);
}

TEST(ZeltoolRelp, AFailingSocketCallLosesTheConnectionAndShortWritesLoseNothing)
{
    const struct {
        const char *call;
        int error;
        std::string why;
    } cases[] = {
        {"send", WSAECONNRESET, "the connection to the collector was lost (error 10054"},
        {"recv", WSAECONNABORTED, "the connection to the collector was lost (error 10053"},
        {"select", WSAENETDOWN, "the connection to the collector was lost (error 10050"},
        {"short send", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        std::vector<Frame> frames;
        FakeCollector collector([&](Peer &peer) {
            peer.open();
            while (auto f = peer.frame()) {
                frames.push_back(*f);
                peer.answer(f->txnr, f->command == "close" ? "" : "200 OK");
            }
        });
        auto client = make_relp_collector(collector.address(), quick(16, 2000));
        std::string why;
        ASSERT_TRUE(client->connect(&why)) << why;
        failing_error = c.error;
        const std::string call = c.call;
        Swap<decltype(system_calls.send)> send{system_calls.send, call == "send"         ? failing_send
                                                                  : call == "short send" ? short_send
                                                                                         : system_calls.send};
        Swap<decltype(system_calls.recv)> recv{system_calls.recv, call == "recv" ? failing_recv : system_calls.recv};
        Swap<decltype(system_calls.select)> select{system_calls.select,
                                                   call == "select" ? failing_select : system_calls.select};
        bool sent = true;
        for (const char *message : {"first message", "second message"})
            sent = sent && client->send(message, &why);
        EXPECT_TRUE(sent) << why;
        EXPECT_EQ(client->settle(&why), c.why.empty()) << why;
        EXPECT_TRUE(starts(why, c.why)) << why;
        EXPECT_EQ(client->taken(), c.why.empty() ? 2u : 0u);
        client->close();
        collector.finish();
        if (c.why.empty()) {
            ASSERT_EQ(frames.size(), 3u);
            EXPECT_EQ(frames[1].data, "second message");
            EXPECT_EQ(frames[2].command, "close");
        }
    }
}

// Wine refuses the request (10045), so whether it is made is seen here.
DWORD asked_code = 0;
int asked_frequency = -1;
int WSAAPI refused_ioctl(SOCKET, DWORD code, LPVOID in, DWORD in_bytes, LPVOID, DWORD, LPDWORD, LPWSAOVERLAPPED,
                         LPWSAOVERLAPPED_COMPLETION_ROUTINE)
{
    asked_code = code;
    asked_frequency = in_bytes == 1 ? *static_cast<UCHAR *>(in) : -1;
    WSASetLastError(WSAEOPNOTSUPP);
    return SOCKET_ERROR;
}

TEST(ZeltoolRelp, EverySegmentIsAskedToBeAcknowledgedAtOnceWhereTheSystemCan)
{
    FakeCollector collector([](Peer &peer) {
        peer.open();
        while (auto f = peer.frame())
            peer.answer(f->txnr, f->command == "close" ? "" : "200 OK");
    });
    Swap<decltype(system_calls.WSAIoctl)> ioctl{system_calls.WSAIoctl, refused_ioctl};
    auto client = make_relp_collector(collector.address(), quick());
    std::string why;
    ASSERT_TRUE(client->connect(&why)) << why;
    EXPECT_EQ(asked_code, static_cast<DWORD>(SIO_TCP_SET_ACK_FREQUENCY));
    EXPECT_EQ(asked_frequency, 1);
    EXPECT_TRUE(client->send("x", &why) && client->settle(&why)) << why;
    client->close();
}

TEST(ZeltoolRelp, AnAddressThatCannotBeReachedIsSaid)
{
    // A port that was free a moment ago, with nothing listening on it.
    CollectorAddress address{Protocol::Relp, "127.0.0.1", 0};
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof at;
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
        ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr *>(&at), &length), 0);
        address.port = ntohs(at.sin_port);
        ::closesocket(s);
    }
    auto client = make_relp_collector(address, quick(16, 2000));
    std::string why;
    EXPECT_FALSE(client->connect(&why));
    EXPECT_TRUE(starts(why, "cannot connect to the collector (error 10061")) << why;

    Swap<decltype(system_calls.GetAddrInfoW)> unknown{
        system_calls.GetAddrInfoW,
        [](PCWSTR, PCWSTR, const ADDRINFOW *, PADDRINFOW *) -> INT { return WSAHOST_NOT_FOUND; }};
    address.host = "collector.example";
    client = make_relp_collector(address, quick());
    EXPECT_FALSE(client->connect(&why));
    EXPECT_TRUE(starts(why, "the collector's name collector.example cannot be resolved (error 11001")) << why;
}

} // namespace
