// The registry zelbench reads, below a scratch key of its own: the process's
// HKEY_CURRENT_USER is redirected there for the run (RegOverridePredefKey),
// so the library finds its environment values and the integers the registry
// figures read without touching the user's own keys.  The scratch key is
// removed before and after the run.
#ifndef ZEL_BENCH_SCRATCH_REGISTRY_H
#define ZEL_BENCH_SCRATCH_REGISTRY_H

#include <windows.h>

#include "zel.h"

namespace zel::bench {

// The component key of the registry figures and its subkey of integers.
constexpr char kBenchComponent[] = "ZelBench";
constexpr char kValuesSubkey[] = "Values";
constexpr char kValuesPath[] = ZEL_PRODUCT_KEY "\\ZelBench\\Values";
constexpr int kValueCount = 10;
extern const char *const kValueNames[kValueCount];

class ScratchRegistry {
public:
    ScratchRegistry();
    ~ScratchRegistry();
    ScratchRegistry(const ScratchRegistry &) = delete;
    ScratchRegistry &operator=(const ScratchRegistry &) = delete;

    // False when the scratch key could not be made and filled.
    bool ready() const { return ready_; }

private:
    HKEY root_ = nullptr;
    bool ready_ = false;
};

} // namespace zel::bench

#endif
