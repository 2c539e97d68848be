// Small process-wide facts that callers set and query: the application
// identifier, the process-exiting flag, the interface version and the
// installation type.  Plain 32-bit values read and written whole, no lock.
#include <atomic>

#include "zel.h"

namespace {

constexpr int kNoApplicationId = -1;
constexpr int kInterfaceVersion = 13;

std::atomic<int> application_id{kNoApplicationId};
std::atomic<int> process_exiting{0};

} // namespace

void ZELIam(int id) { application_id.store(id, std::memory_order_relaxed); }

void ZELIamNotEx(void) { application_id.store(kNoApplicationId, std::memory_order_relaxed); }

int ZELGetApplID(void) { return application_id.load(std::memory_order_relaxed); }

int ZELGetVersion(void) { return kInterfaceVersion; }

int ZELGetInstType(void) { return 0; }

void ZELProcessIsExiting(void) { process_exiting.store(1, std::memory_order_relaxed); }

int ZELIsProcessExiting(void) { return process_exiting.load(std::memory_order_relaxed); }
