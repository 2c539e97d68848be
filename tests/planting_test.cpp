// Copies of the system libraries that are no known DLL (the trust service,
// the terminal services, the version resources) planted beside programs
// that use zel.dll and beside zeltool: Windows looks for such libraries in
// the application's directory first, and Wine does too once told to prefer
// native copies, as these runs tell it.  None of the copies may run.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_facts.h"

namespace {

const wchar_t *const kPlanted[] = {L"wintrust.dll", L"wtsapi32.dll", L"version.dll"};
// Set for these tests by ctest under Wine; the programs they start inherit it.
constexpr wchar_t kNativeFirst[] = L"wtsapi32,wintrust,version=n,b";

std::wstring build_directory()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring bin(path, length);
    bin.erase(bin.find_last_of(L'\\'));
    return bin.substr(0, bin.find_last_of(L'\\') + 1);
}

class PlantedLibraries : public testing::Test {
protected:
    void SetUp() override
    {
        // Windows knows no other order; Wine must be told.
        wchar_t overrides[512] = L"";
        GetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides, 512);
        ASSERT_TRUE(!zel::test::under_wine() || wcsstr(overrides, kNativeFirst) != nullptr)
            << "Wine is not told to prefer native copies";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        directory_ = std::wstring(temp) + L"zel-planted-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(directory_.c_str(), nullptr);
        const std::wstring build = build_directory();
        for (const wchar_t *program : {L"zel.dll", L"zeltool.exe", L"planted_host.exe"})
            ASSERT_TRUE(CopyFileW((build + L"bin\\" + program).c_str(), (directory_ + program).c_str(), FALSE))
                << "bin\\" << program;
        for (const wchar_t *library : kPlanted)
            ASSERT_TRUE(CopyFileW((build + L"planted\\" + library).c_str(), (directory_ + library).c_str(), FALSE))
                << "planted\\" << library;
    }
    void TearDown() override
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((directory_ + L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW((directory_ + found.cFileName).c_str());
            while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(directory_.c_str());
    }

    // Runs a program of the planted directory to its end; its exit code.
    DWORD run(const std::wstring &program, const std::wstring &arguments)
    {
        std::wstring command = L"\"" + directory_ + program + L"\" " + arguments;
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nothing;
        PROCESS_INFORMATION process;
        DWORD code = 0xDEAD;
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, directory_.c_str(), &startup,
                           &process)) {
            WaitForSingleObject(process.hProcess, 120000);
            GetExitCodeProcess(process.hProcess, &code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        CloseHandle(nothing);
        return code;
    }

    bool ran(const wchar_t *library) const
    {
        return GetFileAttributesW((directory_ + library + L".planted").c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::wstring directory_;
};

TEST_F(PlantedLibraries, NoneRunsInACallerOfTheLibraryOrInTheTool)
{
    // Sessions and the trust service through the library, then the tool,
    // whose info reads the library's version resource too.
    EXPECT_EQ(run(L"planted_host.exe", L""), 0u);
    EXPECT_EQ(run(L"zeltool.exe", L"info"), 0u);
    for (const wchar_t *library : kPlanted)
        EXPECT_FALSE(ran(library)) << "the planted " << library << " ran";

    // The plant itself works: a bare name finds each copy.
    for (const wchar_t *library : kPlanted) {
        EXPECT_EQ(run(L"planted_host.exe", std::wstring(L"plain ") + library), 0u);
        EXPECT_TRUE(ran(library)) << library << " was not found beside the program";
    }
}

} // namespace
