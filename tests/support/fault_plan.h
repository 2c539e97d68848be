// Fault injection one call at a time: the seam entries a test wraps ask the
// plan whether the call they are about to make is the one to fail.  A run
// armed with n fails the n-th such call (1: the first) and lets every other
// through, so running an export with n = 1, 2, ... until a run makes fewer
// than n calls fails each of its platform calls and allocations once in turn.
#ifndef ZEL_TEST_FAULT_PLAN_H
#define ZEL_TEST_FAULT_PLAN_H

#include <stddef.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/allocator_log.h"

namespace zel::test {

class FaultPlan {
public:
    FaultPlan() { current_ = this; }
    ~FaultPlan() { current_ = nullptr; }
    FaultPlan(const FaultPlan &) = delete;
    FaultPlan &operator=(const FaultPlan &) = delete;

    static FaultPlan &current() { return *current_; }

    // Fails the n-th call from now on; 0 fails none.  Forgets the last run.
    void arm(size_t n)
    {
        fail_at_ = n;
        calls.clear();
        failed_.clear();
    }
    // Counts a call named `call`; true when it is the one to fail.
    bool fail(const char *call)
    {
        calls.push_back(call);
        if (calls.size() != fail_at_)
            return false;
        failed_ = call;
        return true;
    }
    // The same for a seam entry, counted under its name in the seam's list.
    template <class Member> bool fail(Member entry) { return fail(entry_name(entry)); }
    // The call that failed in this run, or "" when the run made fewer calls.
    const std::string &failed() const { return failed_; }
    bool failed(const char *call) const { return failed_ == call; }
    template <class Member> bool failed(Member entry) const { return failed_ == entry_name(entry); }

    // Every call counted in this run, in order.
    std::vector<std::string> calls;
    // Faults injected by every run so far, for the figures a harness reports.
    size_t injected = 0;

    // Runs `run` once for every call it makes, failing that call, and a last
    // time with nothing failing (the run that makes fewer calls than it was
    // armed for); `run` calls the export and checks what it left, asking
    // failed() which call it was.
    template <class Run> void each_call_in_turn(Run run)
    {
        for (size_t n = 1;; ++n) {
            arm(n);
            run();
            if (failed_.empty())
                return;
            ++injected;
        }
    }

    // Makes the library's allocator one of the counted calls.
    void count_allocations(AllocatorLog &heap)
    {
        heap.refuse_if = [](size_t) { return current().fail(&PlatformCalls::allocate); };
    }

private:
    inline static FaultPlan *current_ = nullptr;
    size_t fail_at_ = 0;
    std::string failed_;
};

} // namespace zel::test

#endif
