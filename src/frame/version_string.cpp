// Splitting of the suite's version strings: a prefix character and four
// two-digit numbers in fixed columns, e.g. "v01.02.03.04".
#include <stdlib.h>
#include <string.h>

#include "zel.h"

namespace {

constexpr int kSplitDone = 0;
constexpr int kSplitRefused = 16;
constexpr size_t kVersionLength = 12;
constexpr size_t kPrefixCapacity = 10;

// Where each number's two characters stand.
constexpr size_t kNumberColumns[4] = {1, 4, 7, 10};

// Each number is read from its two characters alone, by atoi's rules (white
// space, a sign, then digits; none gives 0).
int column_number(const char *version, size_t column)
{
    const char field[3] = {version[column], version[column + 1], 0};
    return atoi(field);
}

} // namespace

int ZELSplitVersion(const char *version, char *prefix, int *first, int *second, int *third, int *fourth)
{
    // Nothing beyond the first twelve characters is read, not even to
    // measure the string.
    if (version == nullptr || strnlen(version, kVersionLength) < kVersionLength)
        return kSplitRefused;

    char upper[kPrefixCapacity] = {version[0]};
    _strupr_s(upper, sizeof upper);

    int numbers[4];
    for (size_t i = 0; i < 4; ++i)
        numbers[i] = column_number(version, kNumberColumns[i]);

    if (prefix != nullptr)
        strcpy_s(prefix, kPrefixCapacity, upper);
    int *const outputs[4] = {first, second, third, fourth};
    for (size_t i = 0; i < 4; ++i)
        if (outputs[i] != nullptr)
            *outputs[i] = numbers[i];
    return kSplitDone;
}
