// The layout of the suite's version strings: a prefix character and four
// two-digit numbers in fixed columns, e.g. "v01.02.03.04".  Free of the
// platform's headers, so that it also builds natively, where it is fuzzed.
#ifndef ZEL_VERSION_LAYOUT_H
#define ZEL_VERSION_LAYOUT_H

#include <stdlib.h>
#include <string.h>

namespace zel {

constexpr size_t kVersionLength = 12;

// Where each number's two characters stand.
constexpr size_t kNumberColumns[4] = {1, 4, 7, 10};

// True when `version` holds the layout's twelve characters (nothing beyond
// them is read, not even to measure the string), with its four numbers, each
// read from its two characters alone by atoi's rules (white space, a sign,
// then digits; none gives 0).
inline bool read_version(const char *version, int numbers[4])
{
    if (strnlen(version, kVersionLength) < kVersionLength)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        const char field[3] = {version[kNumberColumns[i]], version[kNumberColumns[i] + 1], 0};
        numbers[i] = atoi(field);
    }
    return true;
}

} // namespace zel

#endif
