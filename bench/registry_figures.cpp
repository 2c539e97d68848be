// Integer reads through zel.dll from the scratch registry's values.
#include <windows.h>

#include <memory>

#include "figure.h"
#include "scratch_registry.h"
#include "zel.h"

namespace zel::bench {

namespace {

constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY; // as the library opens for a read

using Handle = std::shared_ptr<RegistryHandle>;

// The closures hold copies of this pointer, so the handle stays open as long as a copy of the
// figure's timer lives, and ZELRegClose runs once, with the last of them.
Handle bench_handle() { return Handle(ZELRegOpen(kBenchComponent, 0), ZELRegClose); }

Figure get_int()
{
    Handle handle = bench_handle();
    return {
        "ZELRegGetInt",
        "`ZELRegGetInt`",
        "bare `RegOpenKeyExA`, `RegQueryValueExA`, `RegCloseKey`",
        at_most(1.05),
        calls(
            [](uint64_t i) {
                HKEY key = nullptr;
                // The same fallback that the subject passes as its default, so a missing value
                // gives -1 on both sides.
                int value = -1;
                if (RegOpenKeyExA(HKEY_CURRENT_USER, kValuesPath, 0, kReadWrite, &key) == ERROR_SUCCESS) {
                    // The query writes the stored size back into `bytes`, so it is set afresh for
                    // each call.
                    DWORD data = 0, bytes = sizeof data;
                    if (RegQueryValueExA(key, kValueNames[i % kValueCount], nullptr, nullptr,
                                         reinterpret_cast<BYTE *>(&data), &bytes) == ERROR_SUCCESS)
                        value = int(data);
                    // Reached whether or not the query succeeded, so an opened key is closed
                    // again.
                    RegCloseKey(key);
                }
                return value;
            },
            [handle](uint64_t i) { return ZELRegGetInt(handle.get(), kValuesSubkey, kValueNames[i % kValueCount], -1); }),
        "Both sides make the same three registry calls, each a request to the wineserver, which take nearly all of "
        "the time; the library adds the check of the handle and the composition of the key path. What is left is "
        "the spread of the registry calls' own times.",
    };
}

Figure get_int_vector()
{
    Handle handle = bench_handle();
    return {
        "ZELRegGetIntVec",
        "`ZELRegGetIntVec` of 10 values",
        "10 calls of `ZELRegGetInt`",
        at_most(0.45),
        calls(
            [handle](uint64_t) {
                // Adding up the results keeps all ten reads in use. With the scratch values 100 to
                // 109 the sum is 1045.
                int sum = 0;
                for (int i = 0; i < kValueCount; ++i)
                    sum += ZELRegGetInt(handle.get(), kValuesSubkey, kValueNames[i], -1);
                return sum;
            },
            [handle](uint64_t) {
                // One operation covers ten values here as in the baseline, so the two times
                // compare directly without scaling.
                int results[kValueCount] = {};
                ZELRegGetIntVec(handle.get(), kValuesSubkey, kValueNames, results, kValueCount);
                benchmark::DoNotOptimize(results);
                return results[kValueCount - 1];
            }),
        "The floor is 12 registry calls against 30 (an open, 10 queries and a close against 10 of each); an open "
        "costs more than a query, so the ratio of the times sits above 12/30.",
    };
}

} // namespace

// Opens the library's handles at once, so the scratch registry must be in place before this call
// and stay there until the timers have run.
std::vector<Figure> registry_figures() { return {get_int(), get_int_vector()}; }

} // namespace zel::bench
