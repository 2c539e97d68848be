// Sends messages to a RELP collector as fast as the client takes them and
// says the rate at which they were acknowledged: the transport's share of
// `log forward`, measured by hand against a real collector.
//   relp_rate HOST PORT COUNT [WINDOW [SIZE [BATCH]]]
// SIZE is each message's length in bytes (160), BATCH how many are sent
// between settles (all of them).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "relp.h"

static int failed_after(size_t taken, const std::string &why)
{
    std::fprintf(stderr, "relp_rate: after %s taken: %s\n", std::to_string(taken).c_str(), why.c_str());
    return 1;
}

int main(int argc, char **argv)
{
    using namespace zeltool;
    if (argc < 4 || argc > 7) {
        std::fprintf(stderr, "usage: relp_rate HOST PORT COUNT [WINDOW [SIZE [BATCH]]]\n");
        return 2;
    }
    const CollectorAddress address{Protocol::Relp, argv[1], static_cast<unsigned short>(std::atoi(argv[2]))};
    const size_t count = std::strtoull(argv[3], nullptr, 10);
    RelpSettings settings;
    if (argc > 4)
        settings.window = std::strtoull(argv[4], nullptr, 10);
    const size_t size = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 160;
    const size_t batch = argc > 6 ? std::strtoull(argv[6], nullptr, 10) : count;

    auto client = make_relp_collector(address, settings);
    std::string why;
    if (!client->connect(&why)) {
        std::fprintf(stderr, "relp_rate: %s\n", why.c_str());
        return 1;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    std::string message;
    for (size_t i = 0; i < count; ++i) {
        message = "<134>1 2027-01-01T05:00:00.000+00:00 HOST relp_rate 1234 rate - \xEF\xBB\xBFrecord " +
                  std::to_string(i) + " ";
        if (message.size() < size)
            message.append(size - message.size(), 'x');
        if (!client->send(message, &why) || ((i + 1) % batch == 0 && !client->settle(&why))) {
            return failed_after(client->taken(), why);
        }
    }
    if (!client->settle(&why)) {
        return failed_after(client->taken(), why);
    }
    QueryPerformanceCounter(&end);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::printf("%s messages of %s bytes, window %s, settled every %s: %.3f s, %.0f messages/s\n",
                std::to_string(client->taken()).c_str(), std::to_string(size).c_str(),
                std::to_string(settings.window).c_str(), std::to_string(batch).c_str(), seconds,
                static_cast<double>(count) / seconds);
    client->close();
    return 0;
}
