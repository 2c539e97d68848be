// The stack canary's seed, for every module built with the stack protector
// (zel.dll and zeltool link this file).  libssp seeds the canary in a
// constructor of its own from the crypto provider: during zel.dll's attach
// that loads a chain of further libraries under the loader lock, some of
// them looked for in the application's directory first, and does far more
// than loading the library may do.  Seeded here first, as the platform's own
// compilers seed their security cookie, libssp keeps the value it finds.
#include <windows.h>
#include <stdint.h>
#include <x86intrin.h>

extern "C" void *__stack_chk_guard;

namespace {

// Runs before the constructors of default priority, libssp's among them; it
// changes the canary, so it must not check one itself.
__attribute__((constructor(101), no_stack_protector)) void seed_stack_guard()
{
    if (__stack_chk_guard != nullptr)
        return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    // Clock, counters and identifiers, and two addresses that ASLR places:
    // this thread's stack and this module's image.
    uintptr_t seed = (uintptr_t(now.dwHighDateTime) << 32 | now.dwLowDateTime) ^ uintptr_t(counter.QuadPart) ^
                     __rdtsc() ^ (uintptr_t(GetCurrentThreadId()) << 32 | GetCurrentProcessId()) ^
                     uintptr_t(&now) ^ (uintptr_t(&__stack_chk_guard) << 16);
    // A zero lowest byte stops string copies from reading or writing past it.
    seed &= ~uintptr_t(0xFF);
    __stack_chk_guard = reinterpret_cast<void *>(seed != 0 ? seed : uintptr_t(0x5EED) << 8);
}

} // namespace
