// Swaps one entry of the library's platform table for the life of the object.
#ifndef ZEL_TEST_SEAM_H
#define ZEL_TEST_SEAM_H

#include "platform/platform.h"

namespace zel::test {

template <class Call> class Swap {
public:
    Swap(Call &entry, Call replacement) : entry_(entry), saved_(entry) { entry_ = replacement; }
    ~Swap() { entry_ = saved_; }
    Swap(const Swap &) = delete;
    Swap &operator=(const Swap &) = delete;

private:
    Call &entry_;
    Call saved_;
};

} // namespace zel::test

#endif
