// The text kernels of every tier the processor has, natively, on the texts
// of zelbench's text figures, with outputs allocated beforehand; and, built
// from a simdutf amalgamation given to the build, simdutf's AVX2 kernel and
// its best one on the same texts in the same run.  --zel_table=FILE writes
// the Markdown table of GB/s and ratios (medians where repeated).
#include <stdio.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "text_inputs.h"
#include "text/kernels.h"
#include "text/transcode.h"

#ifdef ZEL_WITH_SIMDUTF
#include "simdutf.h"
#endif

namespace zel::bench {
namespace {

using text::Kernels;
using text::Wide;

std::u16string utf16_of(const std::string &utf8)
{
    const text::Utf8Measure measure = text::kernels().measure_utf8(utf8.c_str());
    std::u16string wide(measure.units, u'\0');
    wide.resize(text::utf8_to_utf16_scalar(utf8.c_str(), measure, wide.data()));
    return wide;
}

// One row's texts: their set, each one's length, and room for any result.
template <class Char> struct Inputs {
    std::shared_ptr<TextSet<Char>> texts;
    std::vector<size_t> lengths;
    std::vector<text::Utf8Measure> measures;
    size_t count, bytes;
    const Char *operator[](uint64_t i) const { return (*texts)[i]; }
    size_t length(uint64_t i) const { return lengths[i % count]; }
};

Inputs<char> narrow(bool mixed, size_t count, size_t bytes)
{
    Inputs<char> in{std::make_shared<TextSet<char>>(count,
                                                    [&](uint32_t seed) {
                                                        return mixed ? text_of(kMixedWords, bytes, seed)
                                                                     : text_of(kAsciiWords, bytes, seed);
                                                    }),
                    {}, {}, count, bytes};
    for (size_t i = 0; i < count; ++i) {
        in.lengths.push_back(strlen(in[i]));
        in.measures.push_back(text::kernels().measure_utf8(in[i]));
    }
    return in;
}

Inputs<Wide> wide(bool mixed, size_t count, size_t bytes)
{
    Inputs<Wide> in{std::make_shared<TextSet<Wide>>(
                        count, [&](uint32_t seed) { return wide_text<Wide>(mixed, bytes, seed, utf16_of); }),
                    {}, {}, count, bytes};
    for (size_t i = 0; i < count; ++i)
        in.lengths.push_back(std::char_traits<Wide>::length(in[i]));
    return in;
}

// What a subject does for one row, on text i; the result kept from the optimiser.
struct Subject {
    std::string name;
    const Kernels *kernels = nullptr;
#ifdef ZEL_WITH_SIMDUTF
    const simdutf::implementation *simdutf = nullptr;
#endif
};

struct Row {
    const char *id, *text;
    size_t bytes; // of input, per call
};

// The rows, as the table has them.
enum class Kind { Utf8ToUtf16, Utf16ToUtf8, Measure, Count, SizedUtf16ToUtf8 };
struct RowPlan {
    Row row;
    Kind kind;
    bool mixed;
    size_t count;
};
const RowPlan kRows[] = {
    {{"utf8_to_utf16/mixed/64x1KiB", "UTF-8 → UTF-16, mixed, 1 KiB", kKiB}, Kind::Utf8ToUtf16, true, 64},
    {{"utf8_to_utf16/mixed/1MiB", "UTF-8 → UTF-16, mixed, 1 MiB", kMiB}, Kind::Utf8ToUtf16, true, 1},
    {{"utf8_to_utf16/ascii/64x1KiB", "UTF-8 → UTF-16, ASCII, 1 KiB", kKiB}, Kind::Utf8ToUtf16, false, 64},
    {{"utf16_to_utf8/mixed/64x1KiB", "UTF-16 → UTF-8, mixed, 1 KiB", kKiB}, Kind::Utf16ToUtf8, true, 64},
    {{"utf16_to_utf8/mixed/1MiB", "UTF-16 → UTF-8, mixed, 1 MiB", kMiB}, Kind::Utf16ToUtf8, true, 1},
    {{"utf16_to_utf8/ascii/64x1KiB", "UTF-16 → UTF-8, ASCII, 1 KiB", kKiB}, Kind::Utf16ToUtf8, false, 64},
    {{"measure_utf8/mixed/64x1KiB", "UTF-8 measure (length, units), mixed, 1 KiB", kKiB}, Kind::Measure, true, 64},
    {{"count_utf8/mixed/1MiB", "UTF-8 character count, mixed, 1 MiB", kMiB}, Kind::Count, true, 1},
    {{"sized_utf16_to_utf8/mixed/1MiB", "UTF-16 → UTF-8 with its sizing pass, mixed, 1 MiB", kMiB},
     Kind::SizedUtf16ToUtf8, true, 1},
};

void run(benchmark::State &state, const RowPlan &plan, const Subject &subject)
{
    const bool from_utf8 = plan.kind == Kind::Utf8ToUtf16 || plan.kind == Kind::Measure || plan.kind == Kind::Count;
    Inputs<char> utf8;
    Inputs<Wide> utf16;
    if (from_utf8)
        utf8 = narrow(plan.mixed, plan.count, plan.row.bytes);
    else
        utf16 = wide(plan.mixed, plan.count, plan.row.bytes);
    std::vector<Wide> units(plan.row.bytes + 64);
    std::vector<char> bytes(3 * plan.row.bytes + 64);
    const Kernels *k = subject.kernels;
    uint64_t i = 0;
    for (auto _ : state) {
        size_t result = 0;
        switch (plan.kind) {
        case Kind::Utf8ToUtf16:
            if (k != nullptr)
                result = k->utf8_to_utf16(utf8[i], utf8.measures[i % utf8.count], units.data());
#ifdef ZEL_WITH_SIMDUTF
            else
                result = subject.simdutf->convert_utf8_to_utf16le(utf8[i], utf8.length(i), units.data());
#endif
            break;
        case Kind::Utf16ToUtf8:
            if (k != nullptr)
                result = k->utf16_to_utf8(utf16[i], utf16.length(i), false, bytes.data(), 3 * utf16.length(i));
#ifdef ZEL_WITH_SIMDUTF
            else
                result = subject.simdutf->convert_utf16le_to_utf8(utf16[i], utf16.length(i), bytes.data());
#endif
            break;
        case Kind::Measure:
            if (k != nullptr) {
                const text::Utf8Measure measure = k->measure_utf8(utf8[i]);
                result = measure.length + measure.units;
            }
#ifdef ZEL_WITH_SIMDUTF
            else {
                const size_t length = strlen(utf8[i]);
                result = length + subject.simdutf->utf16_length_from_utf8(utf8[i], length);
            }
#endif
            break;
        case Kind::Count:
            if (k != nullptr)
                result = k->count_utf8(utf8[i]);
#ifdef ZEL_WITH_SIMDUTF
            else
                result = subject.simdutf->count_utf8(utf8[i], utf8.length(i));
#endif
            break;
        case Kind::SizedUtf16ToUtf8:
            if (k != nullptr) {
                const size_t size = k->utf8_size(utf16[i], utf16.length(i), false);
                result = k->utf16_to_utf8(utf16[i], utf16.length(i), false, bytes.data(), size);
            }
#ifdef ZEL_WITH_SIMDUTF
            else {
                const size_t size = subject.simdutf->utf8_length_from_utf16le(utf16[i], utf16.length(i));
                result = size + subject.simdutf->convert_utf16le_to_utf8(utf16[i], utf16.length(i), bytes.data());
            }
#endif
            break;
        }
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
        ++i;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plan.row.bytes));
}

// The median (or only) time of each benchmark, in seconds.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !median)
                continue;
            if (r.run_type == Run::RT_Iteration && seconds.count(r.run_name.function_name) != 0)
                continue; // a repetition: the median follows
            seconds[r.run_name.function_name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string format(const char *pattern, double value)
{
    char text[32];
    snprintf(text, sizeof text, pattern, value);
    return text;
}

void write_table(const char *path, const std::vector<Subject> &subjects, const Collector &collected)
{
    FILE *out = fopen(path, "w");
    if (out == nullptr) {
        fprintf(stderr, "cannot write %s\n", path);
        return;
    }
    std::vector<const Subject *> tiers, references;
    for (const Subject &s : subjects)
        (s.kernels != nullptr ? tiers : references).push_back(&s);
    fprintf(out, "| Row |");
    for (const Subject *s : tiers)
        fprintf(out, " %s |", s->name.c_str());
    for (const Subject *s : references)
        fprintf(out, " %s |", s->name.c_str());
    fprintf(out, "\n|---|");
    for (size_t n = 0; n < tiers.size() + references.size(); ++n)
        fprintf(out, "---|");
    fprintf(out, "\n");
    for (const RowPlan &plan : kRows) {
        auto gbs = [&](const Subject *s) {
            const auto at = collected.seconds.find(std::string(plan.row.id) + "/" + s->name);
            return at == collected.seconds.end() ? 0.0 : double(plan.row.bytes) / at->second / 1e9;
        };
        fprintf(out, "| %s |", plan.row.text);
        for (const Subject *s : tiers) {
            const double own = gbs(s);
            std::string cell = own > 0 ? format("%.1f", own) : "not measured";
            // The ratios to simdutf's AVX2 kernel and to its best.
            std::string ratios;
            for (const Subject *r : references)
                if (own > 0 && gbs(r) > 0)
                    ratios += (ratios.empty() ? "" : ", ") + format("%.2f", own / gbs(r));
            fprintf(out, " %s%s |", cell.c_str(), ratios.empty() ? "" : (" (" + ratios + ")").c_str());
        }
        for (const Subject *r : references)
            fprintf(out, " %s |", gbs(r) > 0 ? format("%.1f", gbs(r)).c_str() : "not measured");
        fprintf(out, "\n");
    }
    fclose(out);
}

} // namespace
} // namespace zel::bench

int main(int argc, char **argv)
{
    using namespace zel::bench;
    const char *table = nullptr;
    std::vector<char *> arguments;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "--zel_table=", 12) == 0)
            table = argv[i] + 12;
        else
            arguments.push_back(argv[i]);
    }
    std::vector<Subject> subjects;
    for (zel::text::Tier tier : zel::text::kTiers)
        if (const zel::text::Kernels *k = zel::text::kernels_of(tier))
            subjects.push_back({std::string("zel ") + k->name, k});
#ifdef ZEL_WITH_SIMDUTF
    // The proxy detects the processor at every call until one is made.
    const volatile bool first = simdutf::validate_utf8("", 0);
    (void)first;
    const simdutf::implementation *best = simdutf::get_active_implementation();
    const simdutf::implementation *haswell = simdutf::get_available_implementations()["haswell"];
    if (haswell != nullptr && haswell->supported_by_runtime_system()) {
        Subject s{"simdutf AVX2 (haswell)"};
        s.simdutf = haswell;
        subjects.push_back(s);
    }
    Subject b{"simdutf best (" + std::string(best->name()) + ")"};
    b.simdutf = best;
    subjects.push_back(b);
#endif
    for (const RowPlan &plan : kRows)
        for (const Subject &subject : subjects)
            benchmark::RegisterBenchmark((std::string(plan.row.id) + "/" + subject.name).c_str(),
                                         [&plan, &subject](benchmark::State &state) { run(state, plan, subject); });
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    if (table != nullptr)
        write_table(table, subjects, collector);
    benchmark::Shutdown();
    return 0;
}
