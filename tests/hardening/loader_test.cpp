// Trusted loading under bad input and faults: names read from the end of a
// no-access page, seeded random names whose check must name the file that
// is loaded, and every platform call and allocation of a verified load
// failing once in turn.  The trust service is faked (it refuses every file
// as unsigned); loads and the refusal log are real.  Like loader_test, each
// test needs a process of its own.
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lifecycle/lifecycle.h"
#include "support/allocator_log.h"
#include "support/fault_plan.h"
#include "support/fault_seam.h"
#include "support/guard_page.h"
#include "support/host_facts.h"
#include "support/log_file.h"
#include "support/random_cases.h"
#include "support/scratch_registry.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::FaultPlan;
using zel::test::GuardedPage;
using zel::test::Swap;

const std::string kCommon = std::string(zel::test::kProduct) + "\\Common";


FaultPlan &plan() { return FaultPlan::current(); }

// What the faked trust service and the loader were asked.
struct Asked {
    std::vector<std::wstring> verified; // the file of every verification
    int closes = 0;
    std::vector<std::wstring> loaded;
};
Asked asked;

class HardLoader : public zel::test::ScratchRegistry {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zel::InitializedFlag.load(), 0) << "this test needs a fresh process (ctest runs one per test)";
        ScratchRegistry::SetUp();
        char temp[MAX_PATH], self[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        directory_ = std::string(temp) + "zel_hard_loader_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(directory_.c_str(), nullptr);
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        plugin_ = directory_ + "\\plugin.dll";
        CopyFileA((std::string(self, strrchr(self, '\\') + 1) + "plugin.dll").c_str(), plugin_.c_str(), FALSE);
        put_string(user_, kCommon + "\\Environment", "IVORNLOG", directory_);
        put_dword(user_, kCommon + "\\SecurityChecks", "VerifySignature", 1);
        asked = {};
    }
    void TearDown() override
    {
        DeleteFileA(plugin_.c_str());
        DeleteFileA(log_path().c_str());
        RemoveDirectoryA(directory_.c_str());
        ScratchRegistry::TearDown();
    }

    std::string log_path() const { return directory_ + "\\VERIFYSIGN" + zel::test::session_suffix() + ".LOG"; }
    size_t refusals() const
    {
        return zel::test::file_exists(log_path()) ? zel::test::lines_of(log_path()).size() : 0;
    }

    static DWORD error_mode() { return GetThreadErrorMode(); }

    std::string directory_, plugin_;
    Swap<decltype(platform.WinVerifyTrust)> trust_{platform.WinVerifyTrust, [](HWND, GUID *, LPVOID data) -> LONG {
        auto *request = static_cast<WINTRUST_DATA *>(data);
        if (request->dwStateAction == WTD_STATEACTION_CLOSE) {
            ++asked.closes;
            return plan().fail("WinVerifyTrust close") ? LONG(ERROR_INVALID_HANDLE) : 0;
        }
        asked.verified.push_back(request->pFile->pcwszFilePath);
        if (plan().fail("WinVerifyTrust")) {
            SetLastError(ERROR_ACCESS_DENIED);
            return LONG(ERROR_ACCESS_DENIED);
        }
        SetLastError(DWORD(TRUST_E_NOSIGNATURE));
        return LONG(TRUST_E_NOSIGNATURE);
    }};
    Swap<decltype(platform.LoadLibraryExW)> load_{platform.LoadLibraryExW,
                                                  [](LPCWSTR name, HANDLE file, DWORD flags) -> HMODULE {
                                                      asked.loaded.push_back(name);
                                                      if (!plan().fail("LoadLibraryExW"))
                                                          return LoadLibraryExW(name, file, flags);
                                                      SetLastError(ERROR_DLL_INIT_FAILED);
                                                      return nullptr;
                                                  }};
    FaultPlan plan_;
};

// ---- names at a page's end -----------------------------------------------------------------

TEST_F(HardLoader, LongNamesAreReadWithinTheirTerminator)
{
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    size_t expected_refusals = 0;
    for (size_t length : {size_t(1), size_t(259), size_t(260), size_t(600), size_t(2000), size_t(4095)}) {
        SCOPED_TRACE(length);
        const std::string name = "C:\\" + std::string(length > 3 ? length - 3 : 0, 'n');
        DWORD error = 0xC0FFEE;
        const char *placed = page.place_at_end(name.c_str(), name.size() + 1);
        EXPECT_EQ(ZELLoadLibraryEx(placed, 1, &error), nullptr);
        EXPECT_NE(error, 0u);
        EXPECT_NE(error, 0xC0FFEEu);
        EXPECT_EQ(refusals(), ++expected_refusals) << "each checked name leaves a line, cut to fit";
        if (length < 2048) {
            const std::wstring wide(name.begin(), name.end());
            EXPECT_EQ(ZELVerifySignature(page.place_at_end(wide.c_str(), wide.size() + 1), 1), 0);
            EXPECT_EQ(refusals(), ++expected_refusals);
        }
    }
    EXPECT_EQ(asked.closes, int(asked.verified.size())) << "every verification is closed";
}

// ---- seeded random names ----------------------------------------------------------------------

// Names of random bytes (valid UTF-8 or not) below the test's directory: the
// check names exactly the file that the load asks for, read as UTF-8 when
// the name is valid UTF-8 and in the ANSI code page otherwise.
TEST_F(HardLoader, RandomNamesAreCheckedAsTheyAreLoaded)
{
    constexpr size_t kCases = 300;
    zel::test::RandomCases random;
    const char *const pieces[] = {"a", "Z", "_", "\xC3\xA9", "\xE4\xB8\xAD", "\xE9", "\x80", "\xFF", " ", "."};
    for (size_t i = 0; i < kCases; ++i) {
        std::string leaf;
        for (size_t n = 1 + random.below(30); n > 0; --n)
            leaf += pieces[random.below(std::size(pieces))];
        const std::string name = directory_ + "\\" + leaf + ".dll";
        asked = {};
        DWORD error = 0;
        EXPECT_EQ(ZELLoadLibraryEx(name.c_str(), 1, &error), nullptr) << zel::test::RandomCases::at(i);
        EXPECT_NE(error, 0u) << zel::test::RandomCases::at(i) << "no such file";
        const bool utf8 = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.c_str(), -1, nullptr, 0) > 0;
        const UINT code_page = utf8 ? CP_UTF8 : CP_ACP;
        std::wstring expected(MultiByteToWideChar(code_page, 0, name.c_str(), -1, nullptr, 0) - 1, L'\0');
        MultiByteToWideChar(code_page, 0, name.c_str(), -1, expected.data(), int(expected.size() + 1));
        ASSERT_EQ(asked.verified, std::vector<std::wstring>{expected}) << zel::test::RandomCases::at(i);
        ASSERT_EQ(asked.loaded, std::vector<std::wstring>{expected}) << zel::test::RandomCases::at(i);
    }
    RecordProperty("cases", int(kCases));
}

// ---- faults ---------------------------------------------------------------------------------

// A verified load with every call on its way (the switch's registry read,
// the name's conversion, the allocations, the hold and the check, the
// refusal's log, the error mode, the load and the comparison of what was
// loaded) failing in turn: the library is loaded unless the
// load itself, or the name's conversion, failed, and then the error says
// why; the error mode is as before, every verification is closed, the log
// holds whole lines, and nothing is left allocated.
TEST_F(HardLoader, EveryFailingCallOfAVerifiedLoadKeepsItsPromises)
{
    ZELInit();
    zel::test::AllocatorLog heap;
    plan_.count_allocations(heap);
    zel::test::FailingRegistry registry;
    zel::test::FailingConversions conversions;
    Swap<decltype(platform.SetThreadErrorMode)> mode{platform.SetThreadErrorMode, [](DWORD wanted, LPDWORD old) -> BOOL {
        if (!plan().fail(old != nullptr ? "SetThreadErrorMode" : "SetThreadErrorMode back"))
            return SetThreadErrorMode(wanted, old);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }};
    Swap<decltype(platform.CreateFileA)> open_log{
        platform.CreateFileA, [](LPCSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD attributes, HANDLE model) -> HANDLE {
            if (!plan().fail("CreateFileA"))
                return CreateFileA(path, access, sharing, security, disposition, attributes, model);
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }};
    Swap<decltype(platform.WriteFile)> write_log{
        platform.WriteFile, [](HANDLE file, LPCVOID data, DWORD bytes, LPDWORD written, LPOVERLAPPED overlapped) -> BOOL {
            if (!plan().fail("WriteFile"))
                return WriteFile(file, data, bytes, written, overlapped);
            WriteFile(file, data, bytes / 2 - 1, written, overlapped);
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }};

    // The held file's open, its own path, the look for a module loaded
    // earlier, and the view that tells whether the module is that file.
    zel::test::FailingEntry<&zel::PlatformCalls::CreateFileW> hold{INVALID_HANDLE_VALUE, ERROR_SHARING_VIOLATION};
    zel::test::FailingEntry<&zel::PlatformCalls::GetFinalPathNameByHandleW> final_path{0, ERROR_NOT_ENOUGH_QUOTA};
    zel::test::FailingEntry<&zel::PlatformCalls::GetModuleHandleExW> earlier{FALSE, ERROR_MOD_NOT_FOUND};
    zel::test::FailingEntry<&zel::PlatformCalls::CreateFileMappingW> mapping{nullptr, ERROR_NOT_ENOUGH_MEMORY};
    zel::test::FailingEntry<&zel::PlatformCalls::MapViewOfFile> view{nullptr, ERROR_NOT_ENOUGH_MEMORY};
    zel::test::FailingEntry<&zel::PlatformCalls::NtAreMappedFilesTheSame> same{LONG(0xC0000017)};

    SetThreadErrorMode(0, nullptr);
    plan_.each_call_in_turn([&] {
        heap.clear();
        asked = {};
        const size_t logged = refusals();
        DWORD error = 0xC0FFEE;
        HMODULE module = ZELLoadLibraryEx(plugin_.c_str(), 1, &error);
        const std::string failed = plan_.failed();
        SCOPED_TRACE(failed);
        // Only the load itself or the name's conversion stops a load; a
        // failed check, or a log that cannot be written, never does.
        if (module == nullptr) {
            EXPECT_TRUE(failed == "LoadLibraryExW" || failed == "MultiByteToWideChar" || failed == "allocate");
            EXPECT_EQ(error, failed == "LoadLibraryExW" ? DWORD(ERROR_DLL_INIT_FAILED) : DWORD(ERROR_NOT_ENOUGH_MEMORY));
        } else {
            EXPECT_EQ(error, 0u);
        }
        // A mode the platform refuses to put back stays; nothing else can.
        EXPECT_EQ(error_mode(), failed == "SetThreadErrorMode back" ? DWORD(SEM_FAILCRITICALERRORS) : 0u)
            << "the thread's error mode is as it was";
        SetThreadErrorMode(0, nullptr);
        EXPECT_EQ(asked.closes, int(asked.verified.size())) << "every verification is closed";
        // The check's line, and one more when the file loaded could not be
        // compared with the file held.
        EXPECT_LE(refusals(), logged + 2) << "two lines at most, and whole";
        if (module != nullptr)
            FreeLibrary(module);
        EXPECT_TRUE(heap.live().empty()) << "a block left";
    });
    RecordProperty("faults", int(plan_.injected));
}

} // namespace
