// The stack canary and what a broken one does, for every module built with
// the stack protector (zel.dll and zeltool link this file).  The module
// defines the canary, its check and the fortified calls' check itself, so
// that the runtime's own object is never linked: that object seeds the
// canary from the crypto provider in a constructor (during zel.dll's attach
// a chain of further libraries loaded under the loader lock, some looked for
// in the application's directory first), and its check writes a line and
// ends in an instruction that a host's exception handler can catch and
// survive.
#include <windows.h>
#include <stdint.h>
#include <x86intrin.h>

extern "C" {

void *__stack_chk_guard = nullptr;

// A broken canary or an overrun that a fortified call caught: the process's
// state can no longer be trusted, so it ends at once through the platform's
// fail-fast, which runs no handler of the process (status 0xC0000409).
// mingw has no __fastfail, so the interrupt is raised by hand.
[[noreturn]] __attribute__((no_stack_protector)) void __stack_chk_fail()
{
    __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE) : "memory");
    __builtin_unreachable();
}

[[noreturn]] __attribute__((no_stack_protector)) void __chk_fail()
{
    __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_RANGE_CHECK_FAILURE) : "memory");
    __builtin_unreachable();
}

} // extern "C"

namespace {

// Runs before the constructors of default priority; it changes the canary, so
// it must not check one itself.  The seed is made as the platform's compilers
// make their security cookie when the loader has not set one: clock, counters
// and identifiers, and two addresses that ASLR places (this thread's stack and
// this module's image).
__attribute__((constructor(101), no_stack_protector)) void seed_stack_guard()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    uintptr_t seed = (uintptr_t(now.dwHighDateTime) << 32 | now.dwLowDateTime) ^ uintptr_t(counter.QuadPart) ^
                     __rdtsc() ^ (uintptr_t(GetCurrentThreadId()) << 32 | GetCurrentProcessId()) ^
                     uintptr_t(&now) ^ (uintptr_t(&__stack_chk_guard) << 16);
    // A zero lowest byte stops string copies from reading or writing past it.
    seed &= ~uintptr_t(0xFF);
    __stack_chk_guard = reinterpret_cast<void *>(seed != 0 ? seed : uintptr_t(0x5EED) << 8);
}

} // namespace
