// Splitting of the suite's version strings: a prefix character and four
// two-digit numbers in fixed columns, e.g. "v01.02.03.04".
#include <string.h>

#include "base/version_layout.h"
#include "zel.h"

namespace {

constexpr int kSplitDone = 0;
constexpr int kSplitRefused = 16;
constexpr size_t kPrefixCapacity = 10;

} // namespace

int ZELSplitVersion(const char *version, char *prefix, int *first, int *second, int *third, int *fourth)
{
    int numbers[4];
    if (version == nullptr || !zel::read_version(version, numbers))
        return kSplitRefused;

    char upper[kPrefixCapacity] = {version[0]};
    _strupr_s(upper, sizeof upper);

    if (prefix != nullptr)
        strcpy_s(prefix, kPrefixCapacity, upper);
    int *const outputs[4] = {first, second, third, fourth};
    for (size_t i = 0; i < 4; ++i)
        if (outputs[i] != nullptr)
            *outputs[i] = numbers[i];
    return kSplitDone;
}
