// The library frame: process attach and detach, process-wide facts, memory
// exports, bounded formatting and version strings.
#include <windows.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/memory.h"
#include "lifecycle/lifecycle.h"
#include "base/path_parts.h"
#include "support/guard_page.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::Swap;

// ---- process-wide facts ---------------------------------------------------

TEST(ProcessFacts, ApplicationIdentifierIsStoredWholeAndCleared)
{
    EXPECT_EQ(ZELGetApplID(), -1) << "no identifier before the first ZELIam";
    for (int id : {5, 7, 0, INT_MIN, INT_MAX, -1, 42}) {
        ZELIam(id);
        EXPECT_EQ(ZELGetApplID(), id);
    }
    ZELIamNotEx();
    EXPECT_EQ(ZELGetApplID(), -1);
    EXPECT_EQ(static_cast<unsigned>(ZELGetApplID()), 0xFFFFFFFFu);
}

TEST(ProcessFacts, ExitingFlagGoesFromZeroToOneOnce)
{
    EXPECT_EQ(ZELIsProcessExiting(), 0);
    ZELProcessIsExiting();
    EXPECT_EQ(ZELIsProcessExiting(), 1);
    ZELProcessIsExiting();
    EXPECT_EQ(ZELIsProcessExiting(), 1);
}

TEST(ProcessFacts, VersionAndInstallationType)
{
    EXPECT_EQ(ZELGetVersion(), 13);
    EXPECT_EQ(ZELGetInstType(), 0);
}

// ---- process attach and detach --------------------------------------------

TEST(Lifecycle, NullSecurityAttributesCarryAPresentNullDacl)
{
    SECURITY_ATTRIBUTES *attributes = ZELGetNullSecurityAttributes();
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(ZELGetNullSecurityAttributes(), attributes) << "one record for the whole process";
    EXPECT_EQ(attributes->nLength, 24u);
    EXPECT_EQ(attributes->bInheritHandle, TRUE);

    PSECURITY_DESCRIPTOR descriptor = attributes->lpSecurityDescriptor;
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(LocalSize(descriptor), 40u);
    EXPECT_TRUE(IsValidSecurityDescriptor(descriptor));

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_EQ(revision, 1u);
    EXPECT_TRUE(control & SE_DACL_PRESENT);
    EXPECT_FALSE(control & SE_DACL_DEFAULTED);
    EXPECT_FALSE(control & SE_SELF_RELATIVE) << "an absolute descriptor";

    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = reinterpret_cast<PACL>(1);
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_EQ(dacl, nullptr);
    EXPECT_FALSE(defaulted);
}

// Records what attach and detach did with the lock and the descriptor.
struct FrameCalls {
    int locks_created = 0, locks_deleted = 0, frees = 0;
    HLOCAL allocated = nullptr, freed = nullptr;
    const char *failing = nullptr; // the step made to fail, by name
};
FrameCalls calls;

bool fails(const char *step) { return calls.failing != nullptr && strcmp(calls.failing, step) == 0; }

class AttachTest : public testing::Test {
protected:
    void SetUp() override
    {
        zel::detach_process(); // the test main attached the process
        calls = {};
    }
    void TearDown() override
    {
        calls = {};
        ASSERT_TRUE(zel::attach_process());
    }

    Swap<decltype(platform.InitializeCriticalSection)> create_lock{
        platform.InitializeCriticalSection, [](LPCRITICAL_SECTION section) {
            ++calls.locks_created;
            InitializeCriticalSection(section);
        }};
    Swap<decltype(platform.DeleteCriticalSection)> delete_lock{
        platform.DeleteCriticalSection, [](LPCRITICAL_SECTION section) {
            ++calls.locks_deleted;
            DeleteCriticalSection(section);
        }};
    Swap<decltype(platform.LocalAlloc)> local_alloc{platform.LocalAlloc, [](UINT flags, SIZE_T bytes) -> HLOCAL {
        return calls.allocated = fails("LocalAlloc") ? nullptr : LocalAlloc(flags, bytes);
    }};
    Swap<decltype(platform.LocalFree)> local_free{platform.LocalFree, [](HLOCAL block) {
        ++calls.frees;
        calls.freed = block;
        return LocalFree(block);
    }};
    Swap<decltype(platform.InitializeSecurityDescriptor)> init_descriptor{
        platform.InitializeSecurityDescriptor, [](PSECURITY_DESCRIPTOR descriptor, DWORD revision) -> BOOL {
            return !fails("InitializeSecurityDescriptor") && InitializeSecurityDescriptor(descriptor, revision);
        }};
    Swap<decltype(platform.SetSecurityDescriptorDacl)> set_dacl{
        platform.SetSecurityDescriptorDacl, [](PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                                               BOOL defaulted) -> BOOL {
            return !fails("SetSecurityDescriptorDacl") &&
                   SetSecurityDescriptorDacl(descriptor, present, dacl, defaulted);
        }};
};

TEST_F(AttachTest, FailedAttachLeavesNothingBehindAndToleratesTheLoadersDetach)
{
    for (const char *step : {"LocalAlloc", "InitializeSecurityDescriptor", "SetSecurityDescriptorDacl"}) {
        SCOPED_TRACE(step);
        calls = {};
        calls.failing = step;
        EXPECT_EQ(zel::attach_process(), FALSE);
        EXPECT_EQ(ZELGetNullSecurityAttributes(), nullptr);
        EXPECT_EQ(calls.locks_created, 1);
        EXPECT_EQ(calls.locks_deleted, 1);
        if (calls.allocated != nullptr) {
            EXPECT_EQ(calls.frees, 1);
            EXPECT_EQ(calls.freed, calls.allocated);
        } else {
            EXPECT_EQ(calls.frees, 0);
        }

        // Some loaders call detach after a failed attach: nothing is released twice.
        zel::detach_process();
        EXPECT_EQ(calls.locks_deleted, 1);
        EXPECT_LE(calls.frees, 1);
    }
}

TEST_F(AttachTest, DetachReleasesTheDescriptorAndTheLockOnce)
{
    ASSERT_EQ(zel::attach_process(), TRUE);
    ASSERT_NE(ZELGetNullSecurityAttributes(), nullptr);
    const HLOCAL descriptor = calls.allocated;

    zel::detach_process();
    EXPECT_EQ(ZELGetNullSecurityAttributes(), nullptr);
    EXPECT_EQ(calls.freed, descriptor);
    zel::detach_process();
    EXPECT_EQ(calls.frees, 1);
    EXPECT_EQ(calls.locks_deleted, 1);
}

// ---- memory exports --------------------------------------------------------

TEST(Memory, IntReadsAndWritesMoveFourBytesAtAnyAlignment)
{
    alignas(8) unsigned char bytes[9] = {};
    EXPECT_EQ(ZELWriteInt(bytes + 1, 0x11223344), 4);
    const unsigned char expected[9] = {0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(bytes, expected, sizeof bytes), 0);

    int value = 0;
    EXPECT_EQ(ZELReadInt(bytes + 1, &value), 4);
    EXPECT_EQ(value, 0x11223344);
}

TEST(Memory, ZeroCountTouchesNoMemory)
{
    EXPECT_EQ(ZELReadMem(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(ZELWriteMem(nullptr, nullptr, 0), 0u);
}

// Both copies run byte by byte from the lowest address up, whichever side is
// the caller's buffer.
struct CopyCase {
    const char *name;
    size_t to, from;
    DWORD count;
    const char *expected; // the 10-byte arena afterwards
};

TEST(Memory, CopiesRunUpwardsByteByByte)
{
    const CopyCase cases[] = {
        {"apart", 6, 0, 3, "abcdefabcj"},
        {"onto itself", 2, 2, 4, "abcdefghij"},
        {"overlap downwards", 0, 2, 5, "cdefgfghij"},
        {"overlap upwards repeats the lead", 1, 0, 5, "aaaaaaghij"},
        {"overlap by two", 2, 0, 6, "ababababij"},
    };
    for (const CopyCase &c : cases) {
        SCOPED_TRACE(c.name);
        char read_arena[11] = "abcdefghij", write_arena[11] = "abcdefghij";
        EXPECT_EQ(ZELReadMem(read_arena + c.from, read_arena + c.to, c.count), c.count);
        EXPECT_STREQ(read_arena, c.expected);
        EXPECT_EQ(ZELWriteMem(write_arena + c.to, write_arena + c.from, c.count), c.count);
        EXPECT_STREQ(write_arena, c.expected);
    }
}

TEST(Memory, FreeMemoryIgnoresNullAndReleasesThroughTheLibraryAllocator)
{
    static void *released;
    static int releases;
    releases = 0;
    Swap release{platform.release, +[](void *block) {
        ++releases;
        released = block;
        free(block);
    }};

    ZELFreeMemory(nullptr);
    EXPECT_EQ(releases, 0);

    void *block = zel::allocate(32);
    ASSERT_NE(block, nullptr);
    ZELFreeMemory(block);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(released, block);
}

// ---- bounded formatting ------------------------------------------------------

TEST(Format, NarrowFormatsTakeNarrowPercentSAndWidePercentCapitalS)
{
    char buffer[32];
    EXPECT_EQ(zel::format_bounded(buffer, sizeof buffer, "%s|%S|%hs|%ls|%d", "ab", L"cd", "ef", L"gh", -3), 14);
    EXPECT_STREQ(buffer, "ab|cd|ef|gh|-3");
}

TEST(Format, WideFormatsTakeWidePercentSAndNarrowPercentCapitalS)
{
    wchar_t buffer[32];
    EXPECT_EQ(zel::format_bounded(buffer, 32, L"%s|%S|%hs|%ls", L"ab", "cd", "ef", L"gh"), 11);
    EXPECT_STREQ(buffer, L"ab|cd|ef|gh");
    // The narrow argument is widened byte for byte in the C locale.
    EXPECT_EQ(zel::format_bounded(buffer, 32, L"%S", "\xE9"), 1);
    EXPECT_EQ(buffer[0], 0x00E9);
}

TEST(Format, TextThatDoesNotFitLeavesAnEmptyBuffer)
{
    char narrow[6];
    EXPECT_EQ(zel::format_bounded(narrow, sizeof narrow, "%s", "12345"), 5) << "exactly fits";
    EXPECT_STREQ(narrow, "12345");
    EXPECT_EQ(zel::format_bounded(narrow, sizeof narrow, "%s", "123456"), -1);
    EXPECT_STREQ(narrow, "");

    wchar_t wide[6];
    EXPECT_EQ(zel::format_bounded(wide, 6, L"%s", L"12345"), 5);
    EXPECT_EQ(zel::format_bounded(wide, 6, L"%s%S", L"123", "456"), -1);
    EXPECT_STREQ(wide, L"");

    EXPECT_EQ(zel::format_bounded(narrow, sizeof narrow, static_cast<const char *>(nullptr)), -1);
    EXPECT_STREQ(narrow, "");
}

// ---- version strings ---------------------------------------------------------

struct SplitCase {
    const char *version;
    int result;
    const char *prefix;
    int numbers[4];
};

TEST(SplitVersion, SplitsPrefixAndFourColumns)
{
    const SplitCase cases[] = {
        {"v01.02.03.04", 0, "V", {1, 2, 3, 4}},
        {"V99-88/77 66", 0, "V", {99, 88, 77, 66}},          // separators are not examined
        {"712.34.56.78", 0, "7", {12, 34, 56, 78}},          // a digit prefix stays as it is
        {"#12.34.56.78", 0, "#", {12, 34, 56, 78}},
        {"a5..6..7..8.", 0, "A", {5, 6, 7, 8}},              // a digit then a non-digit
        {"b 1. 2. 3. 4", 0, "B", {1, 2, 3, 4}},              // leading white space
        {"c-1.-2.+3.-9", 0, "C", {-1, -2, 3, -9}},           // signs
        {"dx1.ab.1x.--", 0, "D", {0, 0, 1, 0}},              // non-digits give 0
        {"e01.02.03.04 and anything after", 0, "E", {1, 2, 3, 4}},
        {"\xE9" "01.02.03.04", 0, "\xE9", {1, 2, 3, 4}},     // not a-z: unchanged in the C locale
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.version);
        char prefix[10];
        memset(prefix, '*', sizeof prefix);
        int n[4] = {-100, -100, -100, -100};
        EXPECT_EQ(ZELSplitVersion(c.version, prefix, &n[0], &n[1], &n[2], &n[3]), c.result);
        EXPECT_STREQ(prefix, c.prefix);
        EXPECT_EQ(prefix[2], '*') << "prefix and terminator only";
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(n[i], c.numbers[i]) << "number " << i + 1;
    }
}

TEST(SplitVersion, RefusesNullAndShortStringsWithoutWriting)
{
    for (const char *version : {static_cast<const char *>(nullptr), "", "v01.02.03.0", "v01\0.02.03.04"}) {
        char prefix[10] = "keep";
        int n[4] = {7, 7, 7, 7};
        EXPECT_EQ(ZELSplitVersion(version, prefix, &n[0], &n[1], &n[2], &n[3]), 16);
        EXPECT_STREQ(prefix, "keep");
        for (int value : n)
            EXPECT_EQ(value, 7);
    }
}

TEST(SplitVersion, AcceptsNullOutputs)
{
    EXPECT_EQ(ZELSplitVersion("v01.02.03.04", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    int third = 0;
    EXPECT_EQ(ZELSplitVersion("v01.02.03.04", nullptr, nullptr, nullptr, &third, nullptr), 0);
    EXPECT_EQ(third, 3);
}

TEST(SplitVersion, ReadsNoFurtherThanTwelveCharacters)
{
    // The string sits at the very end of a committed page, unterminated: a
    // read of a thirteenth character would fault.
    zel::test::GuardedPage page;
    ASSERT_TRUE(page.ready());
    const char *version = page.place_at_end("v01.02.03.04", 12);
    int fourth = 0;
    EXPECT_EQ(ZELSplitVersion(version, nullptr, nullptr, nullptr, nullptr, &fourth), 0);
    EXPECT_EQ(fourth, 4);
}

// ---- path splitting ------------------------------------------------------------

TEST(PathParts, SplitsLikeTheRuntimesPathSplitter)
{
    struct Case {
        const char *path, *drive, *directory, *base, *extension;
    };
    const Case cases[] = {
        {"C:\\Suite\\bin\\tool.exe", "C:", "\\Suite\\bin\\", "tool", ".exe"},
        {"C:\\dir\\sub\\file.name.txt", "C:", "\\dir\\sub\\", "file.name", ".txt"},
        {"\\\\server\\share\\tool.exe", "", "\\\\server\\share\\", "tool", ".exe"},
        {"C:/logs/app.log", "C:", "/logs/", "app", ".log"},
        {"C:\\logs\\trace", "C:", "\\logs\\", "trace", ""},
        {"C:\\logs.d\\trace", "C:", "\\logs.d\\", "trace", ""},
        {"app.main.log", "", "", "app.main", ".log"},
        {"C:app", "C:", "", "app", ""},
        {".hidden", "", "", "", ".hidden"},
        {"dir\\", "", "dir\\", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const zel::PathParts parts = zel::split_path(c.path);
        EXPECT_EQ(parts.drive, c.drive);
        EXPECT_EQ(parts.directory, c.directory);
        EXPECT_EQ(parts.base, c.base);
        EXPECT_EQ(parts.extension, c.extension);
    }
}

} // namespace
