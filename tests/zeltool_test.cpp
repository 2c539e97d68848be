// zeltool, run as administrators run it: a process of its own reading the
// real registry of the test prefix.  These tests own the product key there
// (ctest runs them one at a time) and remove it when they finish.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_facts.h"

namespace {

constexpr REGSAM k64 = KEY_WOW64_64KEY;
constexpr wchar_t kCompany[] = L"SOFTWARE\\Arventa";
constexpr wchar_t kEnvironment[] = L"SOFTWARE\\Arventa\\Orvelle\\Common\\Environment";

std::wstring widen(const std::string &utf8)
{
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), int(wide.size())));
    return wide;
}

struct Outcome {
    DWORD code = 0xFFFF;
    std::string out, err; // UTF-8, as zeltool writes to pipes
};

std::string drain(HANDLE pipe)
{
    std::string text;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &read, nullptr) && read > 0)
        text.append(chunk, read);
    return text;
}

// Runs zeltool with UTF-8 arguments (each quoted) and collects its output.
Outcome zeltool(const std::vector<std::string> &arguments)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self);
    program = program.substr(0, program.find_last_of(L'\\') + 1) + L"zeltool.exe";
    std::wstring command = L"\"" + program + L"\"";
    for (const std::string &argument : arguments)
        command += L" \"" + widen(argument) + L"\"";

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    CreatePipe(&out_read, &out_write, &inherit, 0);
    CreatePipe(&err_read, &err_write, &inherit, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process;
    Outcome run;
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (started) {
        std::thread errors([&] { run.err = drain(err_read); });
        run.out = drain(out_read);
        errors.join();
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(out_read);
    CloseHandle(err_read);
    return run;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The line of a table that begins with `first`.
std::string line_of(const std::string &text, const std::string &first)
{
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (line.starts_with(first))
            return line;
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return "";
}

// One line on standard error, nothing on standard output.
void expect_usage_error(const Outcome &run)
{
    EXPECT_EQ(run.code, 2u);
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("zeltool: ")) << run.err;
}

class Zeltool : public testing::Test {
protected:
    void SetUp() override
    {
        forget_installation();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = std::wstring(temp) + L"zeltool_" + std::to_wstring(GetCurrentProcessId());
        for (const wchar_t *folder : {L"", L"\\bin", L"\\cnf", L"\\log", L"\\data", L"\\tmp"})
            CreateDirectoryW((root_ + folder).c_str(), nullptr);
    }
    void TearDown() override
    {
        forget_installation();
        SHFileRemove(root_);
    }

    static void forget_installation()
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, kCompany);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kCompany);
    }
    static void SHFileRemove(const std::wstring &directory)
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring path = directory + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    SHFileRemove(path);
                else
                    DeleteFileW(path.c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(directory.c_str());
    }

    static void set(HKEY root, const wchar_t *name, const std::wstring &value)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(root, kEnvironment, 0, nullptr, 0, KEY_ALL_ACCESS | k64, nullptr, &key, nullptr);
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    // The machine's signature switch, as the user's key holds it.
    static void set_verify_signature(DWORD value)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Arventa\\Orvelle\\Common\\SecurityChecks", 0, nullptr, 0,
                        KEY_ALL_ACCESS | k64, nullptr, &key, nullptr);
        RegSetValueExW(key, L"VerifySignature", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
        RegCloseKey(key);
    }
    // A sample installation below the test's folder.
    void install()
    {
        set(HKEY_CURRENT_USER, L"IVORNPATH", root_);
        set(HKEY_CURRENT_USER, L"IVORNPATH32", root_);
        set(HKEY_CURRENT_USER, L"IVORNCNF", root_ + L"\\cnf");
        set(HKEY_CURRENT_USER, L"VORNHMI", root_ + L"\\bin");
        set(HKEY_CURRENT_USER, L"IVORNDATA", root_ + L"\\data");
        set(HKEY_CURRENT_USER, L"IVORNLOG", root_ + L"\\log");
        set(HKEY_CURRENT_USER, L"SLPCERT", root_ + L"\\cnf");
        set(HKEY_CURRENT_USER, L"IVORNTEMP", root_ + L"\\tmp");
        set(HKEY_CURRENT_USER, L"KVSWEBPATH", root_ + L"\\bin");
    }
    std::string root() const
    {
        std::string utf8(root_.size() * 3, '\0');
        utf8.resize(WideCharToMultiByte(CP_UTF8, 0, root_.data(), int(root_.size()), utf8.data(), int(utf8.size()),
                                        nullptr, nullptr));
        return utf8;
    }

    std::wstring root_;
};

TEST_F(Zeltool, HelpAndUsageErrors)
{
    const Outcome help = zeltool({"--help"});
    EXPECT_EQ(help.code, 0u);
    for (const char *command : {"info", "env", "paths", "reg", "log", "verify", "load", "version", "doctor"}) {
        EXPECT_TRUE(contains(help.out, std::string("  ") + command + " ")) << command;
        const Outcome own = zeltool({command, "--help"});
        EXPECT_EQ(own.code, 0u) << command;
        EXPECT_TRUE(own.out.starts_with(std::string("usage: zeltool ") + command)) << own.out;
    }
    expect_usage_error(zeltool({}));
    expect_usage_error(zeltool({"bogus"}));
    expect_usage_error(zeltool({"env", "--bogus"}));
    expect_usage_error(zeltool({"reg", "get", "Common"}));
    expect_usage_error(zeltool({"reg", "rename", "Common", "x"}));
    expect_usage_error(zeltool({"log", "write", "app.log"}));
    expect_usage_error(zeltool({"log", "show", "app.log", "--tail", "many"}));
    expect_usage_error(zeltool({"paths", "--file"}));
    expect_usage_error(zeltool({"version", "split"}));
}

TEST_F(Zeltool, InfoNamesTheLibraryAndTheProcess)
{
    const Outcome run = zeltool({"info"});
    EXPECT_EQ(run.code, 0u);
    EXPECT_TRUE(contains(run.out, "interface version     13\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "executable name       zeltool\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "library file version  1.0.0.0\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "session number        1\n")) << run.out;
    const Outcome json = zeltool({"info", "--json"});
    EXPECT_TRUE(json.out.starts_with("{\"interface version\":\"13\"")) << json.out;
}

TEST_F(Zeltool, EnvShowsEachValueAndWhereItCameFrom)
{
    install();
    set(HKEY_CURRENT_USER, L"SLPCERT", L"C:\\Cert\\D\u00E9mo\\\u4E2D");
    set(HKEY_LOCAL_MACHINE, L"IVORNCNF", L"C:\\MachineOnly");
    const Outcome run = zeltool({"env"});
    EXPECT_EQ(run.code, 0u);
    EXPECT_TRUE(contains(run.out, "IVORNLOG     " + root() + "\\log  ")) << run.out;
    EXPECT_TRUE(contains(run.out, "HKEY_CURRENT_USER")) << run.out;
    EXPECT_TRUE(contains(run.out, "C:\\Cert\\D\xC3\xA9mo\\\xE4\xB8\xAD")) << "UTF-8 on a pipe";

    // Without the user's key the machine's values are read.
    RegDeleteTreeW(HKEY_CURRENT_USER, kCompany);
    const Outcome machine = zeltool({"env", "--json"});
    EXPECT_TRUE(contains(machine.out, "{\"name\":\"IVORNCNF\",\"value\":\"C:\\\\MachineOnly\",\"wide_value\":"
                                      "\"C:\\\\MachineOnly\",\"from\":\"HKEY_LOCAL_MACHINE\""))
        << machine.out;
    EXPECT_TRUE(contains(machine.out, "{\"name\":\"IVORNLOG\",\"value\":null")) << machine.out;
}

TEST_F(Zeltool, EnvNotesAUserKeyThatHidesTheMachinesValue)
{
    set(HKEY_CURRENT_USER, L"IVORNPATH", L"C:\\User");
    set(HKEY_LOCAL_MACHINE, L"IVORNCNF", L"C:\\MachineOnly");
    const Outcome run = zeltool({"env"});
    EXPECT_TRUE(line_of(run.out, "IVORNCNF ").ends_with("not set (hides the machine's value)")) << run.out;
    EXPECT_TRUE(line_of(run.out, "IVORNPATH32 ").ends_with("not set; gives IVORNPATH, whose slot it shares"))
        << run.out;
}

TEST_F(Zeltool, PathsResolveEveryIdentifierOrSayWhyNot)
{
    install();
    const Outcome run = zeltool({"paths", "--file", "app", "--ext", ".cfg"});
    EXPECT_EQ(run.code, 0u);
    EXPECT_TRUE(contains(run.out, "14     0x000E  installation BIN          yes       " + root() + "\\BIN\\app.cfg\n"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "32     0x0020  configuration             refused   " + root() + "\\cnf\\app.cfg\n"));
    EXPECT_TRUE(contains(run.out, "61441  0xF001  reserved                  yes       (reserved: served by no query)"));

    const Outcome wide = zeltool({"paths", "--wide"});
    EXPECT_TRUE(contains(wide.out, "53253  0xD005  data                      refused   (not served by the wide query)"))
        << wide.out;

    RegDeleteTreeW(HKEY_CURRENT_USER, kCompany);
    const Outcome bare = zeltool({"paths", "--json"});
    EXPECT_TRUE(contains(bare.out, "{\"id\":4097,\"hex\":\"0x1001\",\"name\":\"logs\",\"extended\":false,\"path\":null,"
                                   "\"reason\":\"IVORNLOG not set\"}"))
        << bare.out;
}

TEST_F(Zeltool, RegWritesReadsListsAndDeletes)
{
    const std::string text = "h\xC3\xA9llo \xE4\xB8\xAD";
    EXPECT_EQ(zeltool({"reg", "set", "ZelTool", "Greeting", text}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "set", "ZelTool", "Count", "42", "--int"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "set", "ZelTool", "--subkey", "Deep", "Inner", "x"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "get", "ZelTool", "Greeting"}).out, text + "\n");
    EXPECT_EQ(zeltool({"reg", "get", "ZelTool", "Count", "--int"}).out, "42\n");

    const Outcome list = zeltool({"reg", "list", "ZelTool"});
    EXPECT_EQ(list.code, 0u);
    EXPECT_TRUE(contains(list.out, "Deep\\     key")) << list.out;
    EXPECT_TRUE(contains(list.out, "Count     integer  42\n")) << list.out;
    EXPECT_TRUE(contains(list.out, "Greeting  string   " + text + "\n")) << list.out;

    const Outcome missing = zeltool({"reg", "get", "ZelTool", "Missing"});
    EXPECT_EQ(missing.code, 1u);
    EXPECT_TRUE(contains(missing.err, "Missing is not set")) << missing.err;

    EXPECT_EQ(zeltool({"reg", "delete", "ZelTool", "Greeting"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "get", "ZelTool", "Greeting"}).code, 1u);
    EXPECT_EQ(zeltool({"reg", "delete", "ZelTool"}).code, 1u) << "Deep is still below";
    EXPECT_EQ(zeltool({"reg", "delete", "ZelTool", "--subkey", "Deep"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "delete", "ZelTool"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "list", "ZelTool"}).code, 1u);

    EXPECT_EQ(zeltool({"reg", "set", "ZelTool", "Where", "machine", "--machine"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "get", "ZelTool", "Where", "--machine"}).out, "machine\n");
}

TEST_F(Zeltool, LogWriteAndShow)
{
    install();
    const std::string log = root() + "\\log\\tool.log";
    const Outcome written = zeltool({"log", "write", log, "first \xC3\xA9 \xE4\xB8\xAD"});
    EXPECT_EQ(written.code, 0u);
    EXPECT_EQ(written.out, "wrote a record to " + root() + "\\log\\tool" + zel::test::session_suffix() + ".log\n");
    EXPECT_EQ(zeltool({"log", "write", log, "second", "--severity", "WARN", "--no-date"}).code, 0u);
    EXPECT_EQ(zeltool({"log", "write", "tool.log", "third", "--logdir", "--no-date", "--identity"}).code, 0u);

    const Outcome shown = zeltool({"log", "show", log});
    EXPECT_EQ(shown.code, 0u);
    ASSERT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 3) << shown.out;
    EXPECT_TRUE(contains(shown.out, " first \xC3\xA9 \xE4\xB8\xAD\nWARN second\n[zeltool] Pid: ")) << shown.out;
    EXPECT_TRUE(shown.out.ends_with(" third\n")) << shown.out;
    EXPECT_EQ(zeltool({"log", "show", "tool.log", "--logdir", "--tail", "1"}).out.find("[zeltool]"), 0u);

    // A small limit rotates; --all shows the secondary file first.
    for (const char *record : {"a", "b", "c"})
        zeltool({"log", "write", root() + "\\log\\small.log", record, "--no-date", "--max", "8"});
    EXPECT_EQ(zeltool({"log", "show", root() + "\\log\\small.log"}).out, "c\n");
    EXPECT_EQ(zeltool({"log", "show", root() + "\\log\\small.log", "--all"}).out, "b\nc\n");

    const Outcome nowhere = zeltool({"log", "write", root() + "\\missing\\x.log", "m"});
    EXPECT_EQ(nowhere.code, 1u);
    EXPECT_TRUE(contains(nowhere.err, "cannot be opened")) << nowhere.err;
    EXPECT_EQ(zeltool({"log", "show", root() + "\\log\\none.log"}).code, 1u);
}

// The test libraries beside the test program: plugin.dll, unsigned, and the
// copy the ctest fixture signed.
std::string beside_me(const std::string &file)
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path);
    return directory.substr(0, directory.find_last_of('\\') + 1) + file;
}

TEST_F(Zeltool, VerifyTellsTrustAndTheLoggedRefusal)
{
    install();
    const Outcome unsigned_file = zeltool({"verify", beside_me("plugin.dll")});
    EXPECT_EQ(unsigned_file.code, 1u);
    EXPECT_TRUE(contains(unsigned_file.out, "plugin.dll: not trusted\nlogged: ")) << unsigned_file.out;
    EXPECT_TRUE(unsigned_file.out.ends_with(" The file " + beside_me("plugin.dll") + " is not signed.\n"))
        << unsigned_file.out;

    ZEL_SKIP_UNLESS_WINE("the trust service trusts the run's self-signed certificate");
    const Outcome signed_file = zeltool({"verify", beside_me("signed\\plugin_signed.dll")});
    EXPECT_EQ(signed_file.code, 0u) << signed_file.out;
    EXPECT_TRUE(contains(signed_file.out, ": the signature is valid and trusted\n")) << signed_file.out;
    EXPECT_FALSE(contains(signed_file.out, "logged:"));
}

TEST_F(Zeltool, LoadLoadsAndAuditsOnRequest)
{
    install();
    const Outcome plain = zeltool({"load", beside_me("plugin.dll")});
    EXPECT_EQ(plain.code, 0u) << plain.err;
    EXPECT_TRUE(contains(plain.out, "plugin.dll: loaded at ")) << plain.out;

    set_verify_signature(1);
    const Outcome audited = zeltool({"load", beside_me("plugin.dll"), "--verify"});
    EXPECT_EQ(audited.code, 0u) << "the check never stops the load";
    EXPECT_TRUE(contains(audited.out, " is not signed.\n")) << audited.out;
    EXPECT_TRUE(contains(audited.out, "plugin.dll: loaded at ")) << audited.out;

    const Outcome missing = zeltool({"load", beside_me("missing.dll")});
    EXPECT_EQ(missing.code, 1u);
    EXPECT_TRUE(contains(missing.err, "was not loaded: error 126")) << missing.err;
}

TEST_F(Zeltool, VersionSplit)
{
    const Outcome run = zeltool({"version", "split", "v01.02.03.04"});
    EXPECT_EQ(run.code, 0u);
    EXPECT_EQ(run.out, "prefix   V\nnumbers  1 2 3 4\n");
    EXPECT_EQ(zeltool({"version", "split", "v1.2"}).code, 1u);
}

TEST_F(Zeltool, DoctorPassesAHealthyInstallation)
{
    install();
    const Outcome run = zeltool({"doctor"});
    EXPECT_EQ(run.code, 0u) << run.out;
    EXPECT_FALSE(contains(run.out, "FAIL")) << run.out;
    EXPECT_TRUE(contains(run.out, "OK    IVORNLOG = " + root() + "\\log (HKEY_CURRENT_USER)")) << run.out;
    EXPECT_TRUE(contains(run.out, "OK    logs can be written in IVORNLOG")) << run.out;
    EXPECT_TRUE(contains(run.out, "OK    VerifySignature is off")) << run.out;
    EXPECT_EQ(GetFileAttributesA((root() + "\\log\\zeltool_doctor" + zel::test::session_suffix() + ".log").c_str()),
              INVALID_FILE_ATTRIBUTES)
        << "the probe log is removed";
}

TEST_F(Zeltool, DoctorFailsABrokenInstallation)
{
    install();
    set(HKEY_CURRENT_USER, L"IVORNDATA", root_ + L"\\gone");
    // The log directory exists, but no log can be created in it.
    CreateDirectoryA((root() + "\\log\\zeltool_doctor" + zel::test::session_suffix() + ".log").c_str(), nullptr);
    set(HKEY_LOCAL_MACHINE, L"IVORNTEMP", L"C:\\Hidden");
    set_verify_signature(2);

    const Outcome run = zeltool({"doctor"});
    EXPECT_EQ(run.code, 1u);
    EXPECT_TRUE(contains(run.out, "FAIL  IVORNDATA = " + root() + "\\gone is not an existing directory")) << run.out;
    EXPECT_TRUE(contains(run.out, "FAIL  no log can be opened in IVORNLOG")) << run.out;
    EXPECT_TRUE(contains(run.out, "WARN  VerifySignature is 2, which counts as off")) << run.out;
    EXPECT_TRUE(contains(run.out, "WARN  a per-user Common key exists beside the machine's")) << run.out;
}

} // namespace
