// Seeded random cases: a fixed seed, or the one in ZEL_TEST_SEED, named in
// every failure of the test that draws from it, with the case's number.
#ifndef ZEL_TEST_RANDOM_CASES_H
#define ZEL_TEST_RANDOM_CASES_H

#include <stdint.h>
#include <stdlib.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace zel::test {

class RandomCases {
public:
    RandomCases() : seed_(chosen_seed()), engine_(seed_), trace_(__FILE__, __LINE__, "ZEL_TEST_SEED=" + std::to_string(seed_)) {}

    static uint64_t chosen_seed()
    {
        const char *given = getenv("ZEL_TEST_SEED");
        return given != nullptr && *given != 0 ? strtoull(given, nullptr, 0) : 20240611;
    }

    // A number in [0, bound).
    size_t below(size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<size_t>(0, bound - 1)(engine_); }
    // True once in `one_in` draws.
    bool chance(unsigned one_in) { return below(one_in) == 0; }
    // A length at, around or well below `room`, where the faults are.
    size_t length_near(size_t room)
    {
        return chance(3) ? below(room + 8) : room < 4 ? below(room + 5) : room - 4 + below(9);
    }
    std::mt19937_64 &engine() { return engine_; }
    // Names the case in a failure message; the seed is named by the trace.
    static std::string at(size_t index) { return "case " + std::to_string(index) + ": "; }

private:
    uint64_t seed_;
    std::mt19937_64 engine_;
    testing::ScopedTrace trace_;
};

} // namespace zel::test

#endif
