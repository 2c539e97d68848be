// The texts of the text figures, platform-free, shared by zelbench's text
// figures and the native kernel benchmark (bench/native): mixed text (words
// of several scripts, some characters of four bytes), ASCII-only text and
// text of code page 1252, each laid out at its own alignment.
#ifndef ZEL_BENCH_TEXT_INPUTS_H
#define ZEL_BENCH_TEXT_INPUTS_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zel::bench {

constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;

// Words in UTF-8.
constexpr const char *kMixedWords[] = {
    "station", "recipe", "the", "of", "valve", "Temperatur", "caf\xC3\xA9", "Stra\xC3\x9F" "e", "na\xC3\xAFve",
    "\xC3\x85ngstr\xC3\xB6m", "\xCE\x96\xCE\xB5\xCF\x8D\xCF\x82", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
    "\xE6\x9D\xB1\xE4\xBA\xAC", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF", "\xE2\x82\xAC" "12,50", "\xF0\x9F\x98\x80",
    "\xF0\x9D\x84\x9E", "42", "OK", "\xE2\x80\x94",
};
constexpr const char *kAsciiWords[] = {
    "station", "recipe", "the", "of", "valve", "Temperature", "cafe", "Strasse", "pump", "42", "OK", "-", "line",
    "C:\\Data\\trace.log", "MachineState=7", "x",
};
// Words in the ANSI code page of the machines (1252).
constexpr const char *kAnsiWords[] = {
    "station", "recipe", "the", "of", "valve", "Temperatur", "caf\xE9", "Stra\xDF" "e", "na\xEFve",
    "\xC5ngstr\xF6m", "\x80" "12,50", "gar\xE7on", "se\xF1or", "M\xFCnchen", "42", "\x96", "\xBD",
};

// Words drawn in a fixed pseudo-random order, separated by spaces and line
// ends, cut to exactly `bytes` bytes on a character boundary.
template <size_t N> std::string text_of(const char *const (&words)[N], size_t bytes, uint32_t seed)
{
    std::string text;
    uint32_t state = seed * 2654435761u + 1;
    while (text.size() < bytes + 8) {
        state = state * 1664525u + 1013904223u;
        text += words[(state >> 8) % N];
        text += (state >> 24) % 9 == 0 ? '\n' : ' ';
    }
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    text.append(bytes - cut, ' ');
    return text;
}

// UTF-16 text of exactly `bytes` bytes, never ending in half a pair, from
// the UTF-8 text of the same seed by `utf16_of`.
template <class Wide, class Convert> std::basic_string<Wide> wide_text(bool mixed, size_t bytes, uint32_t seed, Convert utf16_of)
{
    const size_t units = bytes / 2;
    std::basic_string<Wide> wide = utf16_of(mixed ? text_of(kMixedWords, bytes, seed) : text_of(kAsciiWords, bytes, seed));
    wide.resize(units, Wide(' '));
    if ((wide.back() & 0xFC00) == 0xD800)
        wide.back() = Wide(' ');
    return wide;
}

// Texts laid out one after another in one block, the i-th starting i units
// past an 8-byte boundary (modulo the units in 8 bytes).
template <class Char> class TextSet {
public:
    template <class Make> TextSet(size_t count, Make make)
    {
        std::vector<std::basic_string<Char>> texts;
        size_t room = 0;
        for (size_t i = 0; i < count; ++i) {
            texts.push_back(make(uint32_t(i)));
            room += texts.back().size() + 1 + 16;
        }
        block_.assign(room, Char(0));
        size_t at = 0;
        for (size_t i = 0; i < count; ++i) {
            at = (at + 15) / 16 * 16 + i % (8 / sizeof(Char));
            std::copy(texts[i].begin(), texts[i].end(), block_.begin() + at);
            starts_.push_back(block_.data() + at);
            at += texts[i].size() + 1;
        }
    }
    const Char *operator[](uint64_t i) const { return starts_[i % starts_.size()]; }

private:
    std::vector<Char> block_;
    std::vector<const Char *> starts_;
};

} // namespace zel::bench

#endif
