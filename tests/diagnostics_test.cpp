// Diagnostics output: debug lines and the provider factory.
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocator_log.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::Swap;

// ---- debug lines ---------------------------------------------------------------

// Runs a program under the debugger and collects the debug strings it sends.
struct DebuggedRun {
    std::vector<std::string> lines;
    DWORD exit_code = 0xFFFFFFFF;
};

DebuggedRun debug_program(const std::wstring &program)
{
    DebuggedRun run;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring command = L"\"" + program + L"\"";
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &startup, &process))
        return run;
    for (bool running = true; running;) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, 30000))
            break;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO &info = event.u.DebugString;
            const size_t unit = info.fUnicode ? sizeof(wchar_t) : 1;
            std::string bytes(info.nDebugStringLength * unit, '\0');
            ReadProcessMemory(process.hProcess, info.lpDebugStringData, bytes.data(), bytes.size(), nullptr);
            if (info.fUnicode) {
                std::wstring units(reinterpret_cast<const wchar_t *>(bytes.data()), info.nDebugStringLength);
                bytes.assign(units.begin(), units.end()); // the test's lines are ASCII
            }
            run.lines.push_back(bytes.substr(0, bytes.find('\0')));
            break;
        }
        case CREATE_PROCESS_DEBUG_EVENT:
            CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            run.exit_code = event.u.ExitProcess.dwExitCode;
            running = false;
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

std::wstring beside_this_program(const wchar_t *name)
{
    wchar_t path[MAX_PATH];
    const std::wstring self(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

// The lines a debugger receives from tests/support/debug_child.cpp, in order.
TEST(DebugLines, ReachADebuggerTrimmedCutAndEndedOnce)
{
    const DebuggedRun run = debug_program(beside_this_program(L"debug_child.exe"));
    const std::vector<std::string> expected = {
        "value 7\r\n",                          // the format's own line feed gives way to CR LF
        "\r\n",                                 // nothing but white space
        "\r\n",                                 // an empty format
        "  lead  inner\r\n",                    // leading and inner white space stay
        "ab|cd|ef|gh\r\n",                      // %s narrow, %S wide in narrow formats
        std::string(4092, 'x') + "\r\n",        // 5000 characters cut to 4092
        std::string(4091, 'a') + "\r\n",        // the cut text's trailing space trimmed
        // a null format sends nothing
        "wide|narrow 3\r\n",                    // a UTF-16 line reaches the debugger as ANSI
        "x=5\r\n",                              // ZELOutputDebMsgStr's other arguments ignored
        "last\r\n",
    };
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_EQ(run.lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(run.lines[i], expected[i]) << "line " << i;
}

// What the library hands the two output calls.
std::vector<std::string> narrow_lines;
std::vector<std::wstring> wide_lines;

class DebugOutputTest : public testing::Test {
protected:
    void SetUp() override
    {
        narrow_lines.clear();
        wide_lines.clear();
    }

    Swap<decltype(platform.OutputDebugStringA)> narrow{platform.OutputDebugStringA,
                                                       [](LPCSTR text) { narrow_lines.push_back(text); }};
    Swap<decltype(platform.OutputDebugStringW)> wide{platform.OutputDebugStringW,
                                                     [](LPCWSTR text) { wide_lines.push_back(text); }};
};

TEST_F(DebugOutputTest, NarrowTextIsCutAtExactly4092Characters)
{
    for (size_t length : {4091u, 4092u, 4093u, 5000u}) {
        SCOPED_TRACE(length);
        narrow_lines.clear();
        ZELDebugMsg("%s", std::string(length, 'n').c_str());
        ASSERT_EQ(narrow_lines.size(), 1u);
        EXPECT_EQ(narrow_lines[0], std::string(length < 4092 ? length : 4092, 'n') + "\r\n");
    }
    EXPECT_TRUE(wide_lines.empty());
}

TEST_F(DebugOutputTest, OnlyCWhiteSpaceIsTrimmed)
{
    // Bytes above 0x7F are not white space in the C locale, and a negative
    // char must not reach isspace as an out-of-range value.
    ZELDebugMsg("a \xA0\x85\xFF");
    ZELDebugMsg("b\x1C\x7F \t");
    const std::vector<std::string> expected = {"a \xA0\x85\xFF\r\n", "b\x1C\x7F\r\n"};
    EXPECT_EQ(narrow_lines, expected);
}

TEST_F(DebugOutputTest, WideLinesAreTrimmedByUnitValueAndCutLikeNarrowOnes)
{
    ZELDebugMsgW(L"%d\n", 7);
    ZELDebugMsgW(L" \t\r\n");
    ZELDebugMsgW(L"%s|%S", L"wide\x263A", "narrow");
    ZELDebugMsgW(L"nbsp\x00A0");       // white space in no C locale
    ZELDebugMsgW(L"ideographic\x3000"); // above U+00FF: never white space
    ZELDebugMsgW(L"%s", std::wstring(5000, L'w').c_str());
    ZELDebugMsgW(L"%s", (std::wstring(4092, L'v') + L"tail").c_str());
    ZELDebugMsgW(nullptr);
    const std::vector<std::wstring> expected = {
        L"7\r\n",
        L"\r\n",
        L"wide\x263A|narrow\r\n",
        L"nbsp\x00A0\r\n",
        L"ideographic\x3000\r\n",
        std::wstring(4092, L'w') + L"\r\n",
        std::wstring(4092, L'v') + L"\r\n",
    };
    ASSERT_EQ(wide_lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(wide_lines[i], expected[i]) << "line " << i;
    EXPECT_TRUE(narrow_lines.empty());
}

// The cut at 4092 leaves no half character: no lone lead surrogate, and in
// a double-byte ANSI code page (932 through the seam) no lone lead byte,
// told from a trail byte in the lead range by reading from the start.
TEST_F(DebugOutputTest, TheCutEndsAtACharacterBoundary)
{
    ZELDebugMsgW(L"%s", (std::wstring(4091, L'w') + L"\xD83D\xDE00").c_str());
    ZELDebugMsgW(L"%s", (std::wstring(4090, L'w') + L"\xD83D\xDE00").c_str());
    const std::vector<std::wstring> wide_expected = {
        std::wstring(4091, L'w') + L"\r\n",
        std::wstring(4090, L'w') + L"\xD83D\xDE00\r\n",
    };
    EXPECT_EQ(wide_lines, wide_expected);

    Swap<decltype(platform.GetACP)> japanese{platform.GetACP, []() -> UINT { return 932; }};
    const struct {
        std::string text, line;
    } cases[] = {
        {std::string(4091, 'n') + "\x82\xA0", std::string(4091, 'n')},
        {std::string(4090, 'n') + "\x82\xA0", std::string(4090, 'n') + "\x82\xA0"},
        // 0x82 0x82 is one character whose trail byte could also lead one.
        {std::string(4089, 'n') + "\x82\x82\x82\xA0", std::string(4089, 'n') + "\x82\x82"},
        {std::string(4088, 'n') + "\x82\x82\x82\xA0", std::string(4088, 'n') + "\x82\x82\x82\xA0"},
    };
    for (const auto &c : cases) {
        narrow_lines.clear();
        ZELDebugMsg("%s", c.text.c_str());
        ASSERT_EQ(narrow_lines.size(), 1u);
        EXPECT_EQ(narrow_lines[0], c.line + "\r\n") << c.text.size() << " bytes";
    }
}

TEST_F(DebugOutputTest, AFailedFormatSendsTheBareLineEnd)
{
    // A UTF-16 argument with no ANSI form fails the narrow conversion.
    errno = 34;
    ZELDebugMsg("lost %S", L"\x4E00");
    EXPECT_EQ(errno, 34) << "the caller's errno survives";
    ASSERT_EQ(narrow_lines.size(), 1u);
    EXPECT_EQ(narrow_lines[0], "\r\n");
}

void debug_ex(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    ZELDebugMsgEx(format, args);
    va_end(args);
}

TEST_F(DebugOutputTest, ExAndOutputDebMsgStrFormatTheCallersArguments)
{
    debug_ex("%s=%d %S\r\n\r\n", "key", -4, L"wide");
    EXPECT_EQ(ZELOutputDebMsgStr(0, "%s=%d", 0, 0, "x", 5), 0);
    EXPECT_EQ(ZELOutputDebMsgStr(INT64_MIN, "%s %s", INT64_MAX, -1, "a", "b"), 0);
    EXPECT_EQ(ZELOutputDebMsgStr(7, nullptr, 8, 9), 0);
    const std::vector<std::string> expected = {"key=-4 wide\r\n", "x=5\r\n", "a b\r\n"};
    EXPECT_EQ(narrow_lines, expected);
}

// ---- provider factory ------------------------------------------------------------

class ProviderTest : public testing::Test {
protected:
    zel::test::AllocatorLog heap;
};

// A caller built by a C or MSVC compiler sees the object as a pointer to a
// table of functions whose first slot is Release, taking the object.
template <class Function> Function slot(void *object, int index)
{
    return reinterpret_cast<Function>((*static_cast<void ***>(object))[index]);
}
using ReleaseSlot = void (*)(void *self);

TEST_F(ProviderTest, KindOneIsAnEventLogWhoseFirstSlotReleasesIt)
{
    IZELProvider *first = ZELGetProvider(1);
    IZELProvider *second = ZELGetProvider(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    ASSERT_EQ(heap.allocated.size(), 2u);
    EXPECT_EQ(heap.sizes[0], sizeof(void *)) << "the object is its vtable pointer alone";
    EXPECT_EQ(heap.allocated[0], static_cast<void *>(first));

    slot<ReleaseSlot>(first, 0)(first);
    ASSERT_EQ(heap.released.size(), 1u);
    EXPECT_EQ(heap.released[0], static_cast<void *>(first));

    second->Release();
    ASSERT_EQ(heap.released.size(), 2u);
    EXPECT_EQ(heap.released[1], static_cast<void *>(second));
}

TEST_F(ProviderTest, OtherSlotsDoNothing)
{
    IZELProvider *provider = ZELGetProvider(1);
    ASSERT_NE(provider, nullptr);
    for (int round = 0; round < 3; ++round) {
        slot<void (*)(void *, const char *)>(provider, 1)(provider, "source");
        slot<void (*)(void *, WORD, DWORD, const char *)>(provider, 2)(provider, 1, 1000, "text");
        slot<void (*)(void *)>(provider, 3)(provider);
        auto *log = static_cast<IEventLog *>(provider);
        log->Open(nullptr);
        log->Write(0xFFFF, 0xFFFFFFFF, nullptr);
        log->Close();
    }
    EXPECT_EQ(heap.allocated.size(), 1u);
    EXPECT_TRUE(heap.released.empty());
    provider->Release();
    EXPECT_EQ(heap.released.size(), 1u);
}

TEST_F(ProviderTest, OtherKindsGiveNullAndAllocateNothing)
{
    for (unsigned char kind : {0, 2, 3, 0x81, 0xFF})
        EXPECT_EQ(ZELGetProvider(kind), nullptr) << int(kind);
    EXPECT_TRUE(heap.allocated.empty());
}

TEST_F(ProviderTest, ExhaustedMemoryGivesNull)
{
    heap.exhaust();
    EXPECT_EQ(ZELGetProvider(1), nullptr);
}

} // namespace
