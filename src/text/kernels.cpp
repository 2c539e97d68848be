// The choice of the text kernels' tier, made once from what the processor
// reports and what state the system saves on a thread switch: a processor
// with AVX-512 under a system that does not save its registers has none.
// The features asked for are those each tier's file is compiled with
// (cmake/layers.cmake).
#include "text/kernels.h"

#include <cpuid.h>
#include <stdint.h>

#include <algorithm>

namespace zel::text {

namespace {

struct Registers {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

Registers cpuid(unsigned leaf, unsigned subleaf = 0)
{
    Registers r;
    if (!__get_cpuid_count(leaf, subleaf, &r.a, &r.b, &r.c, &r.d))
        return {};
    return r;
}

// The state components the system has enabled (XCR0).
uint64_t enabled_state()
{
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return uint64_t(high) << 32 | low;
}

bool bit(unsigned value, unsigned n) { return (value >> n & 1) != 0; }

Tier detect()
{
    const Registers one = cpuid(1);
    if (!bit(one.c, 23)) // POPCNT, which both block tiers need
        return Tier::Sse2;
    const bool ssse3 = bit(one.c, 9);
    // AVX needs the system to save the SSE and AVX halves (XCR0 bits 1, 2),
    // AVX-512 also the mask registers and both upper parts (bits 5 to 7).
    const uint64_t state = bit(one.c, 27) ? enabled_state() : 0;
    const bool avx_state = (state & 0x06) == 0x06, avx512_state = (state & 0xE6) == 0xE6;
    const Registers seven = cpuid(0, 0).a >= 7 ? cpuid(7, 0) : Registers{};
    const bool avx2 = bit(one.c, 28) && bit(seven.b, 5) && avx_state;
    const bool avx512 = avx2 && avx512_state && bit(seven.b, 16) /* F */ && bit(seven.b, 30) /* BW */ &&
                        bit(seven.b, 31) /* VL */ && bit(seven.c, 6) /* VBMI2 */ && bit(seven.b, 3) /* BMI1 */ &&
                        bit(seven.b, 8) /* BMI2 */;
    return avx512 ? Tier::Avx512 : avx2 ? Tier::Avx2 : ssse3 ? Tier::Ssse3 : Tier::Sse2;
}

const Kernels *const kByTier[] = {&kSse2Kernels, &kSsse3Kernels, &kAvx2Kernels, &kAvx512Kernels};

// The widest tier that kernels() chooses.  The AVX-512 kernels are built and
// checked wherever the processor has them (kernels_of), but have never run
// on such a processor: until they have, every caller gets AVX2 at most.
constexpr Tier kWidestChosen = Tier::Avx2;

} // namespace

Tier best_tier()
{
    static const Tier tier = detect();
    return tier;
}

const Kernels &kernels()
{
    static const Kernels &chosen = *kByTier[unsigned(std::min(best_tier(), kWidestChosen))];
    return chosen;
}

const Kernels *kernels_of(Tier tier) { return tier <= best_tier() ? kByTier[unsigned(tier)] : nullptr; }

} // namespace zel::text
