// The instruction sets of the text code's block paths, and the choice of the
// processor's best, made once.  Each tier's instruction set is named here
// alone: the attributes mark single functions, the target regions whole
// groups of them (every function defined between a region's begin and end).
#ifndef ZEL_TEXT_TIERS_H
#define ZEL_TEXT_TIERS_H

// With AVX2 (and POPCNT) UTF-8 goes by 32-byte blocks and UTF-16 by 16
// units, with SSSE3 (and POPCNT) by 16 bytes and 8 units, and with SSE2
// alone ASCII runs go by blocks and the rest unit by unit.  POPCNT comes
// with both, so that counting what a shuffle kept is one instruction, not a
// call into the compiler's runtime.
#define ZEL_SSSE3_FEATURES "ssse3,popcnt"
#define ZEL_AVX2_FEATURES "avx2,popcnt"

#define ZEL_SSSE3 __attribute__((target(ZEL_SSSE3_FEATURES)))
#define ZEL_AVX2 __attribute__((target(ZEL_AVX2_FEATURES)))

#define ZEL_PRAGMA(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define ZEL_TARGET_BEGIN(features) ZEL_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define ZEL_TARGET_END ZEL_PRAGMA(clang attribute pop)
#else
#define ZEL_TARGET_BEGIN(features) ZEL_PRAGMA(GCC push_options) ZEL_PRAGMA(GCC target(features))
#define ZEL_TARGET_END ZEL_PRAGMA(GCC pop_options)
#endif

namespace zel::text {

enum class Tier { Sse2, Ssse3, Avx2 };

// The best tier the processor has, asked once.
Tier best_tier();

} // namespace zel::text

#endif
