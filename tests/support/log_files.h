// Logs shared by several writers: their records by writer, a fixture that
// gives each test a directory of its own below TEMP, and the child processes
// that share logs with a test.
#ifndef ZEL_TEST_LOG_FILES_H
#define ZEL_TEST_LOG_FILES_H

#include <windows.h>
#include <string.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_facts.h"
#include "support/log_file.h"
#include "support/scratch_registry.h"
#include "zel.h"

namespace zel::test {

// "TAG n" records of writers that stamp, name a severity INFO and identify
// themselves, per tag in file order; every line must be such a record.
inline std::map<std::wstring, std::vector<int>> records_by_tag(const std::vector<std::wstring> &lines)
{
    static const std::wregex record(
        LR"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d INFO \[\w+\] Pid: \d+ - Thid: \d+ (\w+) (\d+))");
    std::map<std::wstring, std::vector<int>> tags;
    for (const std::wstring &line : lines) {
        std::wsmatch match;
        EXPECT_TRUE(std::regex_match(line, match, record)) << std::string(line.begin(), line.end());
        if (!match.empty())
            tags[match[1]].push_back(std::stoi(match[2]));
    }
    return tags;
}

// A program of the build beside the running test program.
inline std::string beside_test_program(const char *name)
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, strrchr(path, '\\') + 1) + name;
}

inline HANDLE start_program(const std::string &program, const std::string &arguments)
{
    std::string command = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Every child exits with 0.
inline void wait_for(std::vector<HANDLE> &children)
{
    for (HANDLE child : children) {
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(WaitForSingleObject(child, 120000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(child, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(child);
    }
    children.clear();
}

// A directory of the test's own that it leaves empty and removes, beside
// the scratch registry (the log directory mode reads IVORNLOG from it).
class LogFixture : public ScratchRegistry {
protected:
    void SetUp() override
    {
        ScratchRegistry::SetUp();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        directory_ = std::string(temp) + "zel_log_" + std::to_string(GetCurrentProcessId()) + "_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name();
        CreateDirectoryA(directory_.c_str(), nullptr);
    }
    void TearDown() override
    {
        for (LogHandle *log : open_)
            ZELLOGCloseFile(log);
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((directory_ + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileA((directory_ + "\\" + found.cFileName).c_str());
            while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(directory_.c_str());
        ScratchRegistry::TearDown();
    }

    // The path a test names its log by; outside session 0 the files carry
    // the session number.
    std::string named(const std::string &file) const { return directory_ + "\\" + file; }
    // As the log composes it: drive and directory joined by a separator.
    std::string composed(const std::string &file) const
    {
        return directory_.substr(0, 2) + "\\" + directory_.substr(2) + "\\\\" + file;
    }
    std::string current(const std::string &base) const { return composed(base + session_suffix() + ".log"); }
    std::string secondary(const std::string &base) const { return composed(base + session_suffix() + "_01.log"); }

    LogHandle *open(const std::string &base, DWORD max_size = 0x100000)
    {
        LogHandle *log = nullptr;
        EXPECT_EQ(ZELLOGOpenFile(&log, named(base + ".log").c_str(), max_size, 0), 0);
        if (log != nullptr)
            open_.push_back(log);
        return log;
    }

    static void write_file(const std::string &path, const std::string &bytes)
    {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }

    std::string directory_;
    std::vector<LogHandle *> open_;
};

} // namespace zel::test

#endif
