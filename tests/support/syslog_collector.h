// Under Wine, a real syslog collector for a test: Debian's rsyslogd on
// 127.0.0.1, on ports found free, with a configuration of the test's own
// (TCP, UDP and RELP inputs) that writes every message it receives, with its
// parsed fields and its raw text, to a file in the test's folder.  It is
// started and stopped through the Unix shell, and stopped when the test ends.
#ifndef ZEL_TEST_SYSLOG_COLLECTOR_H
#define ZEL_TEST_SYSLOG_COLLECTOR_H

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/log_file.h"
#include "support/unix_command.h"

namespace zel::test {

constexpr wchar_t kRsyslogd[] = L"Z:\\usr\\sbin\\rsyslogd";

// A message as the collector parsed it.
struct Received {
    std::string input, pri, timestamp, hostname, app, procid, msgid, msg, raw;
};

// A socket of `type` (SOCK_STREAM or SOCK_DGRAM) bound to a port of
// 127.0.0.1 that nothing held, which is given.
inline SOCKET loopback_socket(int type, unsigned short *port)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, type, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    *port = ntohs(address.sin_port);
    return s;
}

// A port of 127.0.0.1 that nothing holds now.
inline unsigned short free_port(int type)
{
    unsigned short port = 0;
    closesocket(loopback_socket(type, &port));
    return port;
}

// Reads one of the file's JSON-escaped, quoted fields at `at`.
inline bool read_field(const std::string &line, size_t *at, std::string *field)
{
    field->clear();
    if (*at >= line.size() || line[*at] != '"')
        return false;
    for (size_t i = *at + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            *at = i + 2; // and the space after it
            return true;
        }
        if (c != '\\') {
            *field += c;
            continue;
        }
        if (++i >= line.size())
            return false;
        c = line[i];
        if (c == 'u' && i + 4 < line.size()) {
            const unsigned code = unsigned(std::stoul(line.substr(i + 1, 4), nullptr, 16));
            i += 4;
            if (code < 0x80) {
                *field += char(code);
            } else if (code < 0x800) {
                *field += char(0xC0 | code >> 6);
                *field += char(0x80 | (code & 0x3F));
            } else {
                *field += char(0xE0 | code >> 12);
                *field += char(0x80 | (code >> 6 & 0x3F));
                *field += char(0x80 | (code & 0x3F));
            }
            continue;
        }
        *field += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == 'b' ? '\b' : c == 'f' ? '\f' : c;
    }
    return false;
}

class SyslogCollector {
public:
    // The ports of its three inputs.
    struct Ports {
        unsigned short tcp, udp, relp;
    };

    // Its files in `folder` (a Windows path the test owns), on `ports` when
    // given, else on ports found free.
    explicit SyslogCollector(const std::wstring &folder, const Ports *ports = nullptr) : folder_(folder)
    {
        if (ports != nullptr)
            ports_ = *ports;
        else
            choose_ports();
    }
    ~SyslogCollector() { stop(); }
    SyslogCollector(const SyslogCollector &) = delete;
    SyslogCollector &operator=(const SyslogCollector &) = delete;

    static bool installed() { return exists(kRsyslogd); }

    // Starts the daemon and waits until it alone listens on its three ports.
    // A port found free may be taken by another test (in this or another
    // process) before the daemon binds it, and then the daemon either fails
    // to bind it or shares it (UDP) while the port still answers: so the
    // listeners are read from the system, and the daemon moves to new ports
    // when any of its ports is anyone else's.  False when it does not start
    // within 20 s, or keeps finding its ports taken.
    bool start()
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (attempt > 0)
                choose_ports();
            write_configuration();
            const std::wstring command = L"(/usr/sbin/rsyslogd -n -f " + unix_path(folder_ + L"\\rsyslog.conf") +
                                         L" -i " + unix_path(pid_file()) + L" </dev/null >>" +
                                         unix_path(folder_ + L"\\rsyslog.log") + L" 2>&1 &)";
            if (!unix_command(command))
                return false;
            running_ = true;
            Ownership owned = Ownership::NotYet;
            for (const ULONGLONG until = GetTickCount64() + 20000;
                 (owned = ownership()) == Ownership::NotYet && GetTickCount64() < until;)
                Sleep(50);
            if (owned == Ownership::Alone)
                return true;
            stop();
            if (owned == Ownership::NotYet)
                return false;
        }
        return false;
    }
    // Stops the daemon, which writes out what it received, and waits until
    // it has ended (its pid file gone).
    void stop()
    {
        if (!running_)
            return;
        running_ = false;
        unix_command(L"kill $(cat " + unix_path(pid_file()) + L")");
        for (int i = 0; i < 400 && exists(pid_file()); ++i)
            Sleep(50);
    }

    Ports ports() const { return ports_; }
    std::string url(const char *scheme) const
    {
        const unsigned short port = std::string(scheme) == "tcp"   ? ports_.tcp
                                    : std::string(scheme) == "udp" ? ports_.udp
                                                                   : ports_.relp;
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }

    // Every message received so far.
    std::vector<Received> received() const
    {
        std::vector<Received> messages;
        const std::string text = file_bytes(folder_ + L"\\received.txt");
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            Received r;
            size_t at = 0;
            for (std::string *field : {&r.input, &r.pri, &r.timestamp, &r.hostname, &r.app, &r.procid, &r.msgid,
                                       &r.msg, &r.raw})
                if (!read_field(line, &at, field))
                    break;
            messages.push_back(std::move(r));
        }
        return messages;
    }
    // The messages once there are at least `count`, waiting a minute at most.
    std::vector<Received> wait_for(size_t count, DWORD milliseconds = 60000) const
    {
        std::vector<Received> messages;
        for (DWORD waited = 0; (messages = received()).size() < count && waited < milliseconds; waited += 100)
            Sleep(100);
        return messages;
    }

private:
    enum class Ownership { NotYet, Alone, Taken };

    void choose_ports()
    {
        ports_ = {free_port(SOCK_STREAM), free_port(SOCK_DGRAM), free_port(SOCK_STREAM)};
        while (ports_.relp == ports_.tcp)
            ports_.relp = free_port(SOCK_STREAM);
    }
    void write_configuration() const
    {
        const std::string conf =
            "global(workDirectory=\"" + unix_(L"") + "\" maxMessageSize=\"256k\"\n"
            "       parser.escapeControlCharactersOnReceive=\"off\")\n"
            "module(load=\"imtcp\" maxSessions=\"20\")\nmodule(load=\"imudp\")\nmodule(load=\"imrelp\")\n"
            "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" + std::to_string(ports_.tcp) + "\")\n"
            "input(type=\"imudp\" address=\"127.0.0.1\" port=\"" + std::to_string(ports_.udp) + "\")\n"
            "input(type=\"imrelp\" address=\"127.0.0.1\" port=\"" + std::to_string(ports_.relp) +
            "\" maxDataSize=\"256k\")\n"
            "template(name=\"fields\" type=\"list\") {\n" + field("inputname") + field("pri") +
            "  constant(value=\"\\\"\") property(name=\"timereported\" dateFormat=\"rfc3339\" format=\"json\") "
            "constant(value=\"\\\" \")\n" +
            field("hostname") + field("app-name") + field("procid") + field("msgid") + field("msg") +
            "  constant(value=\"\\\"\") property(name=\"rawmsg\" format=\"json\") constant(value=\"\\\"\\n\")\n}\n"
            "action(type=\"omfile\" file=\"" + unix_(L"received.txt") + "\" template=\"fields\")\n";
        HANDLE file = CreateFileW((folder_ + L"\\rsyslog.conf").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                  nullptr);
        DWORD written = 0;
        WriteFile(file, conf.data(), DWORD(conf.size()), &written, nullptr);
        CloseHandle(file);
    }
    // Whether the daemon of the pid file is the only listener on each of
    // its ports, as the system's socket table (`ss`) shows them.
    Ownership ownership() const
    {
        if (!exists(pid_file()))
            return Ownership::NotYet;
        const std::wstring table = folder_ + L"\\listeners.txt";
        if (!unix_command(L"ss -Hlntup >" + unix_path(table) + L".new && mv " + unix_path(table) + L".new " +
                          unix_path(table)))
            return Ownership::NotYet;
        const std::string written = file_bytes(pid_file());
        const std::string pid = "pid=" + written.substr(0, written.find_first_of("\r\n")) + ",";
        const std::string listeners = file_bytes(table);
        for (const unsigned short port : {ports_.tcp, ports_.udp, ports_.relp}) {
            const std::string address = "127.0.0.1:" + std::to_string(port) + " ";
            int ours = 0, others = 0;
            for (size_t start = 0, end; (end = listeners.find('\n', start)) != std::string::npos; start = end + 1) {
                const std::string line = listeners.substr(start, end - start);
                if (line.find(address) != std::string::npos)
                    ++(line.find(pid) != std::string::npos ? ours : others);
            }
            if (others > 0)
                return Ownership::Taken;
            if (ours == 0)
                return Ownership::NotYet;
        }
        return Ownership::Alone;
    }
    static std::string field(const char *name)
    {
        return std::string("  constant(value=\"\\\"\") property(name=\"") + name +
               "\" format=\"json\") constant(value=\"\\\" \")\n";
    }
    // A path in the folder as the daemon names it, unquoted.
    std::string unix_(const std::wstring &file) const
    {
        const std::wstring quoted = unix_path(file.empty() ? folder_ : folder_ + L"\\" + file);
        std::string path;
        for (size_t i = 1; i + 1 < quoted.size(); ++i)
            path += char(quoted[i]);
        return path;
    }
    std::wstring pid_file() const { return folder_ + L"\\rsyslog.pid"; }

    std::wstring folder_;
    Ports ports_ = {};
    bool running_ = false;
};

} // namespace zel::test

#endif
