// A figure of zelbench: the library's way of doing one operation (the
// subject) timed against a baseline that does the same work bare, in the same
// run, the two alternating.  The table in docs/performance.md is made from
// the list of figures, one row each.
#ifndef ZEL_BENCH_FIGURE_H
#define ZEL_BENCH_FIGURE_H

#include <stdint.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace zel::bench {

enum class Side { Baseline, Subject };

// What the subject must achieve against its baseline.
struct Goal {
    enum class Kind {
        AtMost,      // subject time / baseline time <= factor
        TimesFaster, // baseline time / subject time >= factor
        TimesRate,   // subject rate / baseline rate >= factor (operations per second)
    };
    Kind kind;
    double factor;
};
constexpr Goal at_most(double factor) { return {Goal::Kind::AtMost, factor}; }
constexpr Goal times_faster(double factor) { return {Goal::Kind::TimesFaster, factor}; }
constexpr Goal times_the_rate(double factor) { return {Goal::Kind::TimesRate, factor}; }

// Seconds that `count` operations take on one side.  Called with the two
// sides in turn, the same count for both.
using Timer = std::function<double(Side side, uint64_t count)>;

struct Figure {
    std::string id;       // the benchmark's name: letters, digits, '_' and '/'
    std::string subject;  // the table's first column (Markdown)
    std::string baseline; // the table's second column (Markdown)
    Goal goal;
    Timer time;
    // Where the figure may miss its goal: what bounds it (Markdown, printed
    // below the table when it misses), and the bounding work alone, timed in
    // the same rounds (called with Side::Subject).
    std::string bound = {};
    Timer floor = {};
    // The fewest operations a batch may hold: figures whose rounds start
    // processes need batches that outlast the start.
    uint64_t least_batch = 1;
    // The input bytes of one operation, for the table's rate of the subject
    // (0: no rate shown), and the least rate it must reach beside its goal
    // (GB/s; 0: none).
    double input_bytes = 0;
    double least_gbs = 0;
    // The figure's result before the change it measures, shown beside the new one.
    std::string before = {};
};

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times `count` calls of `call(i)` for i = 0, 1, 2, ...; whatever a call
// returns is kept from the optimiser.
template <class Call> double time_calls(const Call &call, uint64_t count)
{
    const Clock::time_point start = Clock::now();
    for (uint64_t i = 0; i < count; ++i)
        benchmark::DoNotOptimize(call(i));
    benchmark::ClobberMemory();
    return seconds_since(start);
}

// A timer for a figure whose operation is one call on either side.
template <class Baseline, class Subject> Timer calls(Baseline baseline, Subject subject)
{
    return [baseline, subject](Side side, uint64_t count) {
        return side == Side::Baseline ? time_calls(baseline, count) : time_calls(subject, count);
    };
}

// A timer of `count` calls of `call(i)`, for a figure's floor.
template <class Call> Timer calls(Call call)
{
    return [call](Side, uint64_t count) { return time_calls(call, count); };
}

// The figures of each area, in the order of the table.
std::vector<Figure> environment_figures();
std::vector<Figure> text_figures();
std::vector<Figure> registry_figures();
std::vector<Figure> log_figures();

// A writer process of the log rate figures ("--zel_log_writer=..."), and the
// removal of the figures' log files after the run.
int log_writer(const char *arguments);
void remove_logs();

} // namespace zel::bench

#endif
