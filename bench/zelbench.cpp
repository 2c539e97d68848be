// zelbench: the library's hot paths, each against a baseline measured in the
// same run.  Every figure is one Google Benchmark benchmark whose iterations
// are rounds: a batch of baseline operations and a batch of subject
// operations, the order swapped every round, each batch long enough for the
// clock.  A repetition's ratio is its subject time over its baseline time;
// the table gives the median and the spread of that ratio over the
// repetitions, since shared machines drift in absolute time while ratios hold.
//
//   zelbench [--zel_table=FILE] [Google Benchmark flags]
//
// writes the Markdown table to FILE (or standard output) after the run.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "figure.h"
#include "scratch_registry.h"
#include "zel.h"

namespace zel::bench {

namespace {

constexpr double kBatchSeconds = 100e-6; // a batch's least length
constexpr uint64_t kMostPerBatch = uint64_t(1) << 24;

struct Entry {
    Figure figure;
    uint64_t batch = 0; // operations per batch, set on first use
};

// Enough operations that a baseline batch takes kBatchSeconds; runs both
// sides once first, which warms what a first call pays for.
uint64_t calibrate(const Figure &figure)
{
    figure.time(Side::Subject, figure.least_batch);
    uint64_t count = figure.least_batch;
    for (;;) {
        const double elapsed = figure.time(Side::Baseline, count);
        if (elapsed >= kBatchSeconds || count >= kMostPerBatch)
            return count;
        const double scale = elapsed > 0 ? 1.5 * kBatchSeconds / elapsed : 16;
        count = std::min(kMostPerBatch, std::max(count * 2, uint64_t(double(count) * scale)));
    }
}

void run_figure(benchmark::State &state, Entry *entry)
{
    if (entry->batch == 0)
        entry->batch = calibrate(entry->figure);
    const uint64_t batch = entry->batch;
    const Figure &figure = entry->figure;
    double baseline = 0, subject = 0, floor = 0;
    uint64_t rounds = 0;
    for (auto _ : state) {
        const bool subject_first = rounds % 2 == 1;
        const double first = figure.time(subject_first ? Side::Subject : Side::Baseline, batch);
        const double second = figure.time(subject_first ? Side::Baseline : Side::Subject, batch);
        const double bounding = figure.floor ? figure.floor(Side::Subject, batch) : 0;
        baseline += subject_first ? second : first;
        subject += subject_first ? first : second;
        floor += bounding;
        ++rounds;
        state.SetIterationTime(first + second + bounding);
    }
    const double operations = double(rounds) * double(batch);
    state.counters["ratio"] = subject / baseline;
    state.counters["subject_ns"] = subject * 1e9 / operations;
    state.counters["baseline_ns"] = baseline * 1e9 / operations;
    if (figure.floor)
        state.counters["floor_ns"] = floor * 1e9 / operations;
}

// The aggregates of one figure over its repetitions.
struct Result {
    int repetitions = 0;
    std::map<std::string, benchmark::UserCounters> aggregates; // by statistic: median, min, max
};

// Shows what Google Benchmark's console shows and keeps the aggregates.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.error_occurred)
                continue;
            Result &result = results[run.run_name.function_name];
            result.repetitions = int(run.repetitions);
            result.aggregates[run.aggregate_name] = run.counters;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Result> results;
};

double statistic(const Result &result, const char *name, const char *counter)
{
    auto aggregate = result.aggregates.find(name);
    if (aggregate == result.aggregates.end())
        return 0;
    auto value = aggregate->second.find(counter);
    return value == aggregate->second.end() ? 0 : value->second.value;
}

std::string number(double value)
{
    char text[32];
    snprintf(text, sizeof text, value < 10 ? "%.2f" : "%.1f", value);
    return text;
}

std::string duration(double nanoseconds)
{
    char text[32];
    if (nanoseconds < 1e3)
        snprintf(text, sizeof text, "%.1f ns", nanoseconds);
    else if (nanoseconds < 1e6)
        snprintf(text, sizeof text, "%.2f µs", nanoseconds / 1e3);
    else
        snprintf(text, sizeof text, "%.2f ms", nanoseconds / 1e6);
    return text;
}

std::string goal_text(const Goal &goal)
{
    switch (goal.kind) {
    case Goal::Kind::AtMost:
        return "at most " + number(goal.factor) + " times";
    case Goal::Kind::TimesFaster:
        return "at least " + number(goal.factor) + " times faster";
    case Goal::Kind::TimesRate:
        return "at least " + number(goal.factor) + " times the rate";
    }
    return {};
}

// The ratio of subject to baseline time turned into the goal's measure:
// greater is better for the speed-ups.
double measure(const Goal &goal, double ratio) { return goal.kind == Goal::Kind::AtMost ? ratio : 1 / ratio; }
std::string shown_measure(const Goal &goal, double ratio)
{
    const char *unit = goal.kind == Goal::Kind::AtMost        ? " times"
                       : goal.kind == Goal::Kind::TimesFaster ? " times faster"
                                                              : " times the rate";
    return number(measure(goal, ratio)) + unit;
}
bool meets(const Goal &goal, double ratio)
{
    return goal.kind == Goal::Kind::AtMost ? ratio <= goal.factor : 1 / ratio >= goal.factor;
}

std::string table(const std::vector<Entry> &entries, const std::map<std::string, Result> &results)
{
    std::string text = "| Figure | Baseline in the same run | Goal | Result: median (range over the runs) | "
                       "Per operation: subject, baseline | Subject's input, GB/s | Before | Met |\n"
                       "|---|---|---|---|---|---|---|---|\n";
    std::string bounds;
    for (const Entry &entry : entries) {
        const Figure &figure = entry.figure;
        std::string goal = goal_text(figure.goal);
        if (figure.least_gbs > 0)
            goal += ", at least " + number(figure.least_gbs) + " GB/s";
        text += "| " + figure.subject + " | " + figure.baseline + " | " + goal + " | ";
        auto found = results.find(figure.id);
        if (found == results.end()) {
            text += "not measured | | | " + figure.before + " | |\n";
            continue;
        }
        const Result &result = found->second;
        const double median = statistic(result, "median", "ratio");
        // The run with the slowest subject against its baseline is the worst
        // in every goal's measure.
        const double worst = statistic(result, "max", "ratio"), best = statistic(result, "min", "ratio");
        const double low = std::min(measure(figure.goal, worst), measure(figure.goal, best));
        const double high = std::max(measure(figure.goal, worst), measure(figure.goal, best));
        text += shown_measure(figure.goal, median) + " (" + number(low) + "–" + number(high) + ", " +
                std::to_string(result.repetitions) + " runs) | ";
        const double subject_ns = statistic(result, "median", "subject_ns");
        text += duration(subject_ns) + ", " + duration(statistic(result, "median", "baseline_ns")) + " | ";
        // Bytes per nanosecond are GB/s.
        const double rate = figure.input_bytes > 0 && subject_ns > 0 ? figure.input_bytes / subject_ns : 0;
        text += (rate > 0 ? number(rate) : std::string()) + " | " + figure.before + " | ";
        const bool fast_enough = figure.least_gbs == 0 || rate >= figure.least_gbs;
        const bool met = meets(figure.goal, median) && fast_enough;
        text += !met                                            ? "**no**"
                : meets(figure.goal, worst)                  ? "yes"
                                                             : "yes (not in every run)";
        text += " |\n";
        if (!met) {
            bounds += "- " + figure.subject + ": " +
                      (figure.bound.empty() ? std::string("misses its goal; nothing recorded bounds it.") : figure.bound);
            if (figure.floor) {
                const double floor = statistic(result, "median", "floor_ns");
                const double subject = statistic(result, "median", "subject_ns");
                const double baseline = statistic(result, "median", "baseline_ns");
                bounds += " In this run the floor took " + duration(floor) + " of the subject's " +
                          duration(subject) + " (" + std::to_string(int(100 * floor / subject + 0.5)) +
                          " %); as the baseline pays it too, the figure cannot be better than " +
                          shown_measure(figure.goal, floor / baseline) + ".";
            }
            bounds += "\n";
        }
    }
    if (!bounds.empty())
        text += "\nWhat bounds the figures that miss their goal:\n\n" + bounds;
    return text;
}

double min_of(const std::vector<double> &values) { return *std::min_element(values.begin(), values.end()); }
double max_of(const std::vector<double> &values) { return *std::max_element(values.begin(), values.end()); }

// The library must see the scratch registry, or every figure measures a
// failure path.
bool library_sees_scratch()
{
    char path[260] = "";
    RegistryHandle *handle = ZELRegOpen(kBenchComponent, 0);
    const int value = ZELRegGetInt(handle, kValuesSubkey, kValueNames[0], -1);
    ZELRegClose(handle);
    return ZELGetenv(ZEL_ENV_IVORNPATH) != nullptr && ZELQueryPath(ZEL_PATH_MES_DATA, path, "f", ".x") > 0 &&
           value == 100;
}

} // namespace

} // namespace zel::bench

int main(int argc, char **argv)
{
    using namespace zel::bench;
    if (argc == 2 && strncmp(argv[1], "--zel_log_writer=", 17) == 0)
        return log_writer(argv[1] + 17);
    // Defaults first: flags given later on the command line win.
    std::string table_file;
    std::vector<char *> args = {argv[0]};
    static char repetitions[] = "--benchmark_repetitions=10", min_time[] = "--benchmark_min_time=0.2",
                aggregates[] = "--benchmark_display_aggregates_only=true";
    args.insert(args.end(), {repetitions, min_time, aggregates});
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--zel_table=", 12) == 0)
            table_file = argv[i] + 12;
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    ScratchRegistry scratch;
    if (!scratch.ready()) {
        fprintf(stderr, "zelbench: cannot set up the scratch registry\n");
        return 2;
    }
    ZELInit();
    if (!library_sees_scratch()) {
        fprintf(stderr, "zelbench: the library does not see the scratch registry\n");
        return 2;
    }

    std::vector<Entry> entries;
    for (auto area : {environment_figures, text_figures, registry_figures, log_figures})
        for (Figure &figure : area())
            entries.push_back({std::move(figure)});
    for (Entry &entry : entries)
        benchmark::RegisterBenchmark(entry.figure.id.c_str(), run_figure, &entry)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", min_of)
            ->ComputeStatistics("max", max_of);

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    remove_logs();
    const std::string text = table(entries, collector.results);
    FILE *out = table_file.empty() ? stdout : fopen(table_file.c_str(), "wb");
    if (out == nullptr) {
        fprintf(stderr, "zelbench: cannot write %s\n", table_file.c_str());
        return 1;
    }
    fputs(text.c_str(), out);
    if (out != stdout)
        fclose(out);
    return 0;
}
