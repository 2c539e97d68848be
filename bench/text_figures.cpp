// Character counts and code-page conversions, through zel.dll, on texts made
// here: mixed text (words of several scripts, some characters of four bytes)
// and ASCII-only text.  Small texts are taken many in turn, each at its own
// alignment, so that neither a branch predictor nor an aligned start favours
// one side.
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "figure.h"
#include "text_inputs.h"
#include "zel.h"

namespace zel::bench {

namespace {

std::wstring utf16_of(const std::string &utf8)
{
    std::wstring wide(utf8.size() + 1, L'\0');
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), int(wide.size()));
    wide.resize(units > 0 ? units - 1 : 0);
    return wide;
}

std::wstring utf16_text(bool mixed, size_t bytes, uint32_t seed)
{
    return wide_text<wchar_t>(mixed, bytes, seed, utf16_of);
}

// The same text set shared by both sides of a figure.
template <class Char> using Texts = std::shared_ptr<const TextSet<Char>>;

Texts<char> narrow_texts(const char *kind, size_t count, size_t bytes)
{
    const std::string k = kind;
    return std::make_shared<TextSet<char>>(count, [&](uint32_t seed) {
        return k == "mixed" ? text_of(kMixedWords, bytes, seed)
               : k == "ansi" ? text_of(kAnsiWords, bytes, seed)
                             : text_of(kAsciiWords, bytes, seed);
    });
}

Texts<WCHAR> wide_texts(bool mixed, size_t count, size_t bytes)
{
    return std::make_shared<TextSet<WCHAR>>(count, [&](uint32_t seed) { return utf16_text(mixed, bytes, seed); });
}

// ---- Counting ----------------------------------------------------------

struct Sizes {
    const char *id, *text;
    size_t count, bytes;
};
constexpr Sizes kCountSizes[] = {{"1MiB", "1 MiB", 1, kMiB}, {"64x1KiB", "64 different 1 KiB texts in turn", 64, kKiB}};

void add_counting(std::vector<Figure> &figures)
{
    for (const Sizes &size : kCountSizes) {
        Texts<char> texts = narrow_texts("mixed", size.count, size.bytes);
        figures.push_back({
            std::string("utf8_char_count/") + size.id,
            std::string("`utf8_char_count` on ") + size.text + " of mixed UTF-8",
            "`strlen` of the same texts",
            at_most(0.5),
            calls([texts](uint64_t i) { return strlen((*texts)[i]); },
                  [texts](uint64_t i) { return utf8_char_count((*texts)[i]); }),
        });
        figures.back().input_bytes = double(size.bytes);
    }
    for (const Sizes &size : kCountSizes) {
        Texts<WCHAR> texts = wide_texts(true, size.count, size.bytes);
        figures.push_back({
            std::string("utf16_char_count/") + size.id,
            std::string("`utf16_char_count` on ") + size.text + " of mixed UTF-16",
            "`wcslen` of the same texts",
            at_most(0.5),
            calls([texts](uint64_t i) { return wcslen(reinterpret_cast<const wchar_t *>((*texts)[i])); },
                  [texts](uint64_t i) { return utf16_char_count((*texts)[i]); }),
        });
        figures.back().input_bytes = double(size.bytes);
    }
}

// ---- Conversions -------------------------------------------------------

// The platform's steps for one conversion, done bare: size query, malloc,
// conversion, free (as the library asks the platform for each).
WCHAR *bare_to_utf16(const char *text, UINT code_page)
{
    const int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    auto *wide = static_cast<WCHAR *>(malloc(size_t(units) * sizeof(WCHAR)));
    MultiByteToWideChar(code_page, 0, text, -1, wide, units);
    return wide;
}

char *bare_to_utf8(const WCHAR *text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    auto *narrow = static_cast<char *>(malloc(size_t(bytes)));
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, bytes, nullptr, nullptr);
    return narrow;
}

// A conversion's timer: the bare steps against the library's function, on the
// same texts, each result released by its own side (`free`, `utf_free`).
template <class In, class Out>
Timer conversion(Texts<In> texts, Out *(*bare)(const In *), Out *(*subject)(const In *))
{
    return calls(
        [texts, bare](uint64_t i) {
            Out *result = bare((*texts)[i]);
            const bool made = result != nullptr;
            free(result);
            return made;
        },
        [texts, subject](uint64_t i) {
            Out *result = subject((*texts)[i]);
            const bool made = result != nullptr;
            utf_free(result);
            return made;
        });
}

struct ConversionSize {
    const char *id, *text;
    size_t count, bytes;
};
constexpr ConversionSize kConversionSizes[] = {{"1KiB", "1 KiB", 16, kKiB}, {"1MiB", "1 MiB", 1, kMiB}};

struct Kind {
    bool mixed;
    const char *id, *text;
    Goal goal;
};
constexpr Kind kKinds[] = {{true, "mixed", "mixed text", at_most(1.05)},
                           {false, "ascii", "ASCII-only text", times_faster(5)}};

// Figures whose goal is their own, and each figure's result when every
// conversion that was not ASCII went to the platform (as docs/performance.md
// gave it then: ratio, time per operation, GB/s of input).
struct Plan {
    const char *id;
    Goal goal;
    double least_gbs;
    const char *before;
};
constexpr Plan kPlans[] = {
    {"utf8_char_count/1MiB", at_most(0.5), 40, "0.13 times, 45.82 µs, 22.9 GB/s"},
    {"utf8_char_count/64x1KiB", at_most(0.5), 0, "0.15 times, 56.5 ns, 18.1 GB/s"},
    {"utf16_char_count/1MiB", at_most(0.5), 0, "0.25 times, 46.76 µs, 22.4 GB/s"},
    {"utf16_char_count/64x1KiB", at_most(0.5), 0, "0.27 times, 63.7 ns, 16.1 GB/s"},
    {"utf8_to_utf16/mixed/1KiB", at_most(0.15), 1.5, "1.00 times, 3.73 µs, 0.27 GB/s"},
    {"utf16_to_utf8/mixed/1KiB", at_most(0.20), 0, "1.03 times, 1.85 µs, 0.55 GB/s"},
    {"ansi_to_utf16/mixed/1KiB", at_most(0.15), 0, "1.01 times, 2.04 µs, 0.50 GB/s"},
    {"ansi_to_utf8/mixed/1KiB", at_most(0.20), 0, "1.02 times, 5.59 µs, 0.18 GB/s"},
    {"utf8_to_utf16/mixed/1MiB", at_most(0.30), 0, "1.00 times, 6.83 ms, 0.15 GB/s"},
    {"utf16_to_utf8/mixed/1MiB", at_most(1.05), 0, "1.01 times, 3.57 ms, 0.29 GB/s"},
    {"ansi_to_utf16/mixed/1MiB", at_most(1.05), 0, "1.00 times, 3.55 ms, 0.30 GB/s"},
    {"ansi_to_utf8/mixed/1MiB", at_most(1.05), 0, "1.01 times, 8.90 ms, 0.12 GB/s"},
    // ASCII-only 1 KiB: no slower than the copy that served it before.
    {"utf8_to_utf16/ascii/1KiB", times_faster(9.43), 0, "9.43 times faster, 203.9 ns, 5.02 GB/s"},
    {"utf16_to_utf8/ascii/1KiB", times_faster(6.97), 0, "6.97 times faster, 184.5 ns, 5.55 GB/s"},
    {"ansi_to_utf16/ascii/1KiB", times_faster(9.76), 0, "9.76 times faster, 223.5 ns, 4.58 GB/s"},
    {"ansi_to_utf8/ascii/1KiB", times_faster(22.4), 0, "22.4 times faster, 187.8 ns, 5.45 GB/s"},
    {"utf8_to_utf16/ascii/1MiB", times_faster(5), 0, "2.18 times faster, 1.73 ms, 0.61 GB/s"},
    {"utf16_to_utf8/ascii/1MiB", times_faster(5), 0, "3.63 times faster, 395.03 µs, 2.65 GB/s"},
    {"ansi_to_utf16/ascii/1MiB", times_faster(5), 0, "2.26 times faster, 1.48 ms, 0.71 GB/s"},
    {"ansi_to_utf8/ascii/1MiB", times_faster(5), 0, "7.81 times faster, 802.85 µs, 1.31 GB/s"},
};

void apply_plans(std::vector<Figure> &figures)
{
    for (Figure &figure : figures)
        for (const Plan &plan : kPlans)
            if (figure.id == plan.id) {
                figure.goal = plan.goal;
                figure.least_gbs = plan.least_gbs;
                figure.before = plan.before;
            }
}

constexpr const char *kConversionBaseline = "the bare platform size query, `malloc`, conversion and `free`";

constexpr const char *kMixedBound =
    "The library converts UTF-8 and code page 1252 itself, by SIMD blocks of the processor's best instruction set "
    "(AVX2 here): a pass that measures the text, then one that converts it. UTF-8 goes by 32-byte blocks at fixed "
    "offsets, of any mix of lengths, validated by table lookups in the same pass; UTF-16 of any mix, pairs too, 16 "
    "units at a time (each surrogate taken to be paired and checked, text with a lone one converted again), texts of "
    "up to 1024 units onto the stack and then copied into their exact block, longer ones "
    "after a pass that sizes their UTF-8, the last units (fewer than a block) by a scalar step; code page 1252 is "
    "widened and its bytes 0x80 to 0x9F looked up. Then come the result's `malloc` and `free`. The ASCII-only figure "
    "of the same size is what measuring, allocating and a plain copy cost alone.";
constexpr const char *kAsciiBound =
    "The copy is the smaller part: the result is a new block from the C heap, which maps a block of this size "
    "afresh for every call, and the first write to each of its 4 KiB pages is a page fault. That work alone "
    "(`malloc` of the result's size, one write to each page, `free`) is the floor; what the subject spends beside "
    "it is its reading of the input and the copy.";

// A new block of `bytes` from the C heap, one write to each of its pages, and free.
Timer fresh_block(size_t bytes)
{
    return calls([bytes](uint64_t) {
        auto *block = static_cast<volatile char *>(malloc(bytes));
        for (size_t i = 0; i < bytes; i += 4096)
            block[i] = 0;
        free(const_cast<char *>(block));
        return block != nullptr;
    });
}

void add_conversions(std::vector<Figure> &figures)
{
    // `result_bytes`: the size of the result's block.
    auto add = [&](const char *function, const Kind &kind, const ConversionSize &size, const char *baseline,
                   size_t result_bytes, Timer timer) {
        figures.push_back({
            std::string(function) + "/" + kind.id + "/" + size.id,
            std::string("`") + function + "` on " + size.text + " of " + kind.text +
                (size.count > 1 ? " (" + std::to_string(size.count) + " texts in turn)" : ""),
            baseline,
            kind.goal,
            std::move(timer),
            kind.mixed ? kMixedBound : kAsciiBound,
            kind.mixed ? Timer() : fresh_block(result_bytes),
        });
        figures.back().input_bytes = double(size.bytes);
    };
    for (const Kind &kind : kKinds) {
        for (const ConversionSize &size : kConversionSizes) {
            Texts<char> utf8 = narrow_texts(kind.mixed ? "mixed" : "ascii", size.count, size.bytes);
            Texts<WCHAR> wide = wide_texts(kind.mixed, size.count, size.bytes);
            Texts<char> ansi = narrow_texts(kind.mixed ? "ansi" : "ascii", size.count, size.bytes);
            add("utf8_to_utf16", kind, size, kConversionBaseline, (size.bytes + 1) * sizeof(WCHAR),
                conversion<char, WCHAR>(
                    utf8, [](const char *text) { return bare_to_utf16(text, CP_UTF8); }, utf8_to_utf16));
            add("utf16_to_utf8", kind, size, kConversionBaseline, size.bytes / sizeof(WCHAR) + 1,
                conversion<WCHAR, char>(wide, bare_to_utf8, utf16_to_utf8));
            add("ansi_to_utf16", kind, size, kConversionBaseline, (size.bytes + 1) * sizeof(WCHAR),
                conversion<char, WCHAR>(
                    ansi, [](const char *text) { return bare_to_utf16(text, CP_ACP); }, ansi_to_utf16));
            add("ansi_to_utf8", kind, size, "the same, for both steps (to UTF-16 and on to UTF-8)", size.bytes + 1,
                conversion<char, char>(
                    ansi,
                    [](const char *text) {
                        WCHAR *wide = bare_to_utf16(text, CP_ACP);
                        char *narrow = bare_to_utf8(wide);
                        free(wide);
                        return narrow;
                    },
                    ansi_to_utf8));
        }
    }
}

} // namespace

std::vector<Figure> text_figures()
{
    std::vector<Figure> figures;
    add_counting(figures);
    add_conversions(figures);
    apply_plans(figures);
    return figures;
}

} // namespace zel::bench
