// The kernels with SSSE3 and POPCNT: the scans by 16-byte blocks, UTF-8 by
// 16 bytes and UTF-16 by 8 units of any mix.
#include <immintrin.h>
#include <string.h>

#include <bit>
#include <utility>

#include "text/kernels.h"
#include "text/scalar.h"
#include "text/tables.h"

namespace zel::text {
namespace ssse3 {
namespace {

#include "text/sse_lanes.h"
#include "text/scan_blocks.h"
#include "text/utf16_blocks.h"
#include "text/utf8_blocks.h"

} // namespace
} // namespace ssse3

const Kernels kSsse3Kernels = {
    "ssse3",
    ssse3::measure_utf8,
    ssse3::measure_text<char>,
    ssse3::measure_text<Wide>,
    ssse3::count_characters<char>,
    ssse3::count_characters<Wide>,
    ssse3::utf8_to_utf16,
    ssse3::utf8_size,
    ssse3::utf16_to_utf8,
    [](char *to, const char *from, size_t count) { memcpy(to, from, count); },
};

} // namespace zel::text
