// Seam entries that fail as the platform fails when the fault plan in force
// says so, shared by the harnesses whose exports make these calls.  The
// registry's keys are counted, so that a test sees none left open.
#ifndef ZEL_TEST_FAULT_SEAM_H
#define ZEL_TEST_FAULT_SEAM_H

#include <windows.h>

#include <type_traits>

#include "support/fault_plan.h"
#include "support/seam.h"

namespace zel::test {

// Makes the seam entry `Member` (&PlatformCalls::RegOpenKeyExA) one of the
// plan's counted calls, under its name in the seam's list, for the life of
// the object: the call to fail gives `failure` and leaves `error` as the
// thread's last error (0: left as it was); every other call reaches what the
// entry held before, and `observe`, when given, sees its result.  The
// entry's signature comes from the table, so no test retypes it.  One at a
// time per entry.
template <auto Member> class FailingEntry {
    using Call = std::remove_reference_t<decltype(platform.*Member)>;
    template <class> struct Hook;
    template <class R, class... A> struct Hook<R (*)(A...)> {
        using Result = R;
        static R call(A... args)
        {
            if (FaultPlan::current().fail(Member)) {
                if (error_ != 0)
                    SetLastError(error_);
                return failure_;
            }
            const R result = next_(args...);
            if (observe_ != nullptr)
                observe_(result);
            return result;
        }
    };

public:
    using Result = typename Hook<Call>::Result;

    explicit FailingEntry(Result failure, DWORD error = 0, void (*observe)(Result) = nullptr)
    {
        next_ = platform.*Member;
        failure_ = failure;
        error_ = error;
        observe_ = observe;
        platform.*Member = &Hook<Call>::call;
    }
    ~FailingEntry() { platform.*Member = next_; }
    FailingEntry(const FailingEntry &) = delete;
    FailingEntry &operator=(const FailingEntry &) = delete;

private:
    inline static Call next_ = nullptr;
    inline static Result failure_{};
    inline static DWORD error_ = 0;
    inline static void (*observe_)(Result) = nullptr;
};

// Opening, creating, closing and reading keys.
struct FailingRegistry {
    inline static int keys_open = 0;
    static void count(LONG status) { keys_open += status == ERROR_SUCCESS; }

    FailingEntry<&PlatformCalls::RegOpenKeyExA> open{ERROR_ACCESS_DENIED, 0, count};
    FailingEntry<&PlatformCalls::RegCreateKeyExA> create{ERROR_ACCESS_DENIED, 0, count};
    Swap<decltype(platform.RegCloseKey)> close{platform.RegCloseKey, [](HKEY key) -> LONG {
        --keys_open;
        return RegCloseKey(key);
    }};
    FailingEntry<&PlatformCalls::RegQueryValueExA> query{ERROR_ACCESS_DENIED};
    FailingEntry<&PlatformCalls::RegQueryValueExW> query_wide{ERROR_ACCESS_DENIED};
};

// The code-page conversions.
struct FailingConversions {
    FailingEntry<&PlatformCalls::MultiByteToWideChar> to_wide{0, ERROR_INVALID_PARAMETER};
    FailingEntry<&PlatformCalls::WideCharToMultiByte> to_narrow{0, ERROR_INSUFFICIENT_BUFFER};
};

} // namespace zel::test

#endif
