// The RELP client is not part of this build yet: a collector that cannot
// connect, so that relp:// says so and the rest of forwarding works.
#include "collector.h"

namespace zeltool {

namespace {

class MissingRelp : public Collector {
public:
    bool connect(std::string *why) override
    {
        *why = "RELP is not available in this build of zeltool; use tcp:// or udp://";
        return false;
    }
    bool send(std::string_view, std::string *why) override { return connect(why); }
    bool settle(std::string *why) override { return connect(why); }
    size_t taken() const override { return 0; }
    void close() override {}
};

} // namespace

std::unique_ptr<Collector> make_relp_collector(const CollectorAddress &) { return std::make_unique<MissingRelp>(); }

} // namespace zeltool
