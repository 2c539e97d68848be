// The RELP client's parts that its tests reach directly: the reading of one
// frame from the collector, and the client with its window and patience
// chosen.
#ifndef ZELTOOL_RELP_H
#define ZELTOOL_RELP_H

#include <windows.h>

#include <memory>
#include <string_view>

#include "collector.h"

namespace zeltool {

// Transaction numbers run from 1 to this and then start again at 1; 0 is the
// server's, for a serverclose.
constexpr unsigned long kRelpLastTxnr = 999999999;
// The most a frame's data may hold: DATALEN has at most nine digits.
constexpr size_t kRelpLargestData = 999999999;

struct RelpFrame {
    unsigned long txnr = 0;
    std::string_view command;
    std::string_view data;
    size_t length = 0; // of the whole frame, its LF included
};
enum class RelpRead { Whole, Partial, Garbage };
// Reads the frame that `bytes` begin with, TXNR SP COMMAND SP DATALEN
// [SP DATA] LF.  Partial while every byte so far may still begin one;
// Garbage as soon as one cannot, or when its data would exceed `largest`.
RelpRead read_relp_frame(std::string_view bytes, size_t largest, RelpFrame *frame);

struct RelpSettings {
    // Messages sent and not yet answered.  The rate can be no more than the
    // window per round trip: over loopback 128 to 4096 all gave about the
    // same, but to a collector 20 ms away 1024 allows 51,000 a second and
    // 128 only 6,400.  A lost connection leaves at most this many delivered
    // and unanswered, to be sent again.
    size_t window = 1024;
    DWORD patience = 30000;       // ms the collector may go without a byte moved, while one is awaited
    unsigned long first_txnr = 1; // of the open
};
std::unique_ptr<Collector> make_relp_collector(const CollectorAddress &address, const RelpSettings &settings);

} // namespace zeltool

#endif
