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

#include "text/sse_lanes.inc"
#include "text/scan_blocks.inc"
#include "text/utf16_blocks.inc"
#include "text/utf8_blocks.inc"
#include "text/tier_kernels.inc"

} // namespace
} // namespace ssse3

const Kernels kSsse3Kernels = ssse3::make_kernels("ssse3");

} // namespace zel::text
