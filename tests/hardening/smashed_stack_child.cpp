// A program whose own exception handlers would end it with kHandlerSaw: with
// "smash" it overruns a buffer on its stack, with "fault" it reads address 0
// instead (which the handlers do see).  Built with the stack protector and
// the library's objects, so the broken canary meets the library's own check.
//   smashed_stack_child smash|fault
#include <windows.h>
#include <string.h>

namespace {

constexpr UINT kHandlerSaw = 0x5A;

LONG CALLBACK saw_it(EXCEPTION_POINTERS *)
{
    ExitProcess(kHandlerSaw);
}

// Writes `length` bytes into a buffer of 16; the volatile pointer keeps the
// compiler from seeing the overrun, so the canary's check finds it.
__attribute__((noinline)) void overrun(size_t length)
{
    char buffer[16];
    volatile char *write = buffer;
    for (size_t i = 0; i < length; ++i)
        write[i] = 'x';
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    AddVectoredExceptionHandler(1, saw_it);
    SetUnhandledExceptionFilter(saw_it);
    if (argc < 2)
        return 2;
    if (wcscmp(argv[1], L"smash") == 0)
        overrun(64);
    else if (wcscmp(argv[1], L"fault") == 0)
        return *static_cast<volatile int *>(nullptr);
    return 0;
}
