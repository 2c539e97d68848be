// zeltool, run as administrators run it: a process of its own reading the
// real registry of the test prefix.  These tests own the product key there
// (ctest runs them one at a time) and remove it when they finish.
#include <winsock2.h>
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_facts.h"
#include "support/log_files.h"
#include "support/syslog_collector.h"

namespace {

// What the library puts before a log name's extension in this session.
std::string session() { return zel::test::session_suffix(); }
std::wstring session_w()
{
    const std::string suffix = session();
    return std::wstring(suffix.begin(), suffix.end());
}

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

// Starts zeltool with UTF-8 arguments (each quoted) and the given standard
// handles, which it inherits.
bool start_zeltool(const std::vector<std::string> &arguments, HANDLE in, HANDLE out, HANDLE err,
                   PROCESS_INFORMATION *process, DWORD creation = 0)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self);
    program = program.substr(0, program.find_last_of(L'\\') + 1) + L"zeltool.exe";
    std::wstring command = L"\"" + program + L"\"";
    for (const std::string &argument : arguments)
        command += L" \"" + widen(argument) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    return CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, creation, nullptr, nullptr, &startup,
                          process);
}

// Ctrl+C on the console of a process started with one of its own, then its
// end awaited (20 s at most) and its handle closed.
struct Interrupted {
    bool sent = false, ended = false;
    DWORD error = 0, code = ~0u;
};
Interrupted interrupt(const PROCESS_INFORMATION &process)
{
    Interrupted stop;
    SetConsoleCtrlHandler(nullptr, TRUE);
    FreeConsole();
    stop.sent = AttachConsole(process.dwProcessId) && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    stop.error = GetLastError();
    FreeConsole();
    stop.ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    if (!stop.ended)
        TerminateProcess(process.hProcess, 9);
    GetExitCodeProcess(process.hProcess, &stop.code);
    CloseHandle(process.hProcess);
    return stop;
}

// A pipe whose `child` end is inherited.
void inheritable_pipe(HANDLE *read, HANDLE *write, bool child_reads)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    CreatePipe(read, write, &inherit, 0);
    SetHandleInformation(child_reads ? *write : *read, HANDLE_FLAG_INHERIT, 0);
}

// Runs zeltool and collects its output; `input` becomes its standard input.
Outcome zeltool(const std::vector<std::string> &arguments, const std::string *input = nullptr)
{
    HANDLE out_read, out_write, err_read, err_write, in_read = nullptr, in_write = nullptr;
    inheritable_pipe(&out_read, &out_write, false);
    inheritable_pipe(&err_read, &err_write, false);
    if (input != nullptr)
        inheritable_pipe(&in_read, &in_write, true);
    PROCESS_INFORMATION process;
    Outcome run;
    const bool started = start_zeltool(arguments, input != nullptr ? in_read : GetStdHandle(STD_INPUT_HANDLE),
                                       out_write, err_write, &process);
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (input != nullptr) {
        DWORD written = 0;
        CloseHandle(in_read);
        WriteFile(in_write, input->data(), DWORD(input->size()), &written, nullptr);
        CloseHandle(in_write);
    }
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

// Text as a JSON string holds it, without the quotes.
std::string json_text(const std::string &text)
{
    std::string escaped;
    for (char c : text)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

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

    static void set(HKEY root, const wchar_t *name, const std::wstring &value, DWORD type = REG_SZ)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(root, kEnvironment, 0, nullptr, 0, KEY_ALL_ACCESS | k64, nullptr, &key, nullptr);
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE *>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    static void unset(const wchar_t *name)
    {
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_CURRENT_USER, kEnvironment, 0, KEY_ALL_ACCESS | k64, &key);
        RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
    // The machine's signature switch, as the user's key holds it.
    static void set_verify_signature(DWORD value, HKEY root = HKEY_CURRENT_USER)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(root, L"SOFTWARE\\Arventa\\Orvelle\\Common\\SecurityChecks", 0, nullptr, 0,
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

    // A file below the test's folder as the library names it in a name's own
    // directory: the drive and the directory joined by a separator although
    // the directory begins and ends with one.
    std::string library_path(const std::string &directory, const std::string &file) const
    {
        return root().substr(0, 2) + "\\" + root().substr(2) + directory + "\\\\" + file;
    }
    // A file of the given bytes below the test's folder.
    void put_file(const std::string &name, const std::string &bytes) const
    {
        HANDLE file = CreateFileW((root_ + widen(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    // A log as the library writes it: FF FE, UTF-16LE, each line feed CR LF.
    void put_log(const std::string &name, const std::string &utf8) const
    {
        std::wstring text = L"\uFEFF";
        for (wchar_t unit : widen(utf8))
            text += unit == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, unit);
        put_file(name, std::string(reinterpret_cast<const char *>(text.data()), text.size() * sizeof(wchar_t)));
    }
    ULONGLONG size_of(const std::string &name) const
    {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW((root_ + widen(name)).c_str(), GetFileExInfoStandard, &data))
            return ~0ull;
        return ULONGLONG(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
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

TEST_F(Zeltool, CommandLineConventions)
{
    // -- ends the options.
    EXPECT_EQ(zeltool({"reg", "set", "Test", "--", "--odd", "--int"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "get", "Test", "--", "--odd"}).out, "--int\n");

    const Outcome version = zeltool({"--version"});
    EXPECT_EQ(version.code, 0u);
    EXPECT_EQ(version.out, "zeltool " ZEL_PROJECT_VERSION "\nzel.dll " ZEL_PROJECT_VERSION ".0 (interface version 13)\n");
    expect_usage_error(zeltool({"--version", "x"}));
    EXPECT_EQ(zeltool({"-V"}).out, version.out);
    EXPECT_EQ(zeltool({"/?"}).out, zeltool({"--help"}).out);
    EXPECT_EQ(zeltool({"log", "/?"}).out, zeltool({"log", "--help"}).out);

    const Outcome help = zeltool({"help", "reg"});
    EXPECT_EQ(help.code, 0u);
    EXPECT_EQ(help.out, zeltool({"reg", "--help"}).out);
    expect_usage_error(zeltool({"help", "bogus"}));
    expect_usage_error(zeltool({"help", "reg", "list"}));

    // --json gives JSON or is refused; it is never ignored.
    install();
    EXPECT_EQ(zeltool({"reg", "set", "Test", "Tabbed", "a\tb\x1B"}).code, 0u);
    const std::vector<std::vector<std::string>> with_json = {
        {"info"}, {"env"}, {"paths"}, {"doctor"}, {"version", "split", "v01.02.03.04"}, {"reg", "list", "Test"}};
    for (const auto &words : with_json) {
        SCOPED_TRACE(words[0]);
        std::vector<std::string> json = words;
        json.push_back("--json");
        const Outcome run = zeltool(json);
        EXPECT_EQ(run.code, 0u) << run.err;
        EXPECT_TRUE((run.out.starts_with("{") && run.out.ends_with("}\n")) ||
                    (run.out.starts_with("[") && run.out.ends_with("]\n")))
            << run.out;
    }
    EXPECT_EQ(zeltool({"version", "split", "v01.02.03.04", "--json"}).out,
              "{\"prefix\":\"V\",\"numbers\":[1,2,3,4]}\n");
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"reg", "get", "Test", "Tabbed", "--json"},
          {"reg", "set", "Test", "X", "1", "--json"},
          {"reg", "delete", "Test", "X", "--json"},
          {"verify", "x.dll", "--json"},
          {"load", "x.dll", "--json"}}) {
        SCOPED_TRACE(words[0] + " " + words[1]);
        expect_usage_error(zeltool(words));
    }

    // Control characters are escaped in tables, so that each row stays one line.
    EXPECT_TRUE(contains(zeltool({"reg", "list", "Test"}).out, "Tabbed  string  a\\tb\\x1B\n"));

    // The extension follows the file name, or \* without one, as given.
    const Outcome bare = zeltool({"paths", "--ext", "cfg"});
    EXPECT_TRUE(contains(bare.out, "  " + root() + "\\BIN\\*cfg\n")) << bare.out;
    EXPECT_TRUE(contains(bare.err, "no dot added: *cfg")) << bare.err;
    EXPECT_TRUE(contains(zeltool({"paths", "--ext", "*log"}).out, "  " + root() + "\\BIN\\**log\n"));
    EXPECT_TRUE(contains(zeltool({"paths", "--file", "app.ini", "--ext", ".cfg"}).out, root() + "\\BIN\\app.ini\n"));
}

TEST_F(Zeltool, InfoNamesTheLibraryAndTheProcess)
{
    const Outcome run = zeltool({"info"});
    EXPECT_EQ(run.code, 0u);
    EXPECT_TRUE(contains(run.out, "interface version     13\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "executable name       zeltool\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "library file version  " ZEL_PROJECT_VERSION ".0\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "session number        1\n")) << run.out;
    const Outcome json = zeltool({"info", "--json"});
    EXPECT_TRUE(json.out.starts_with("{\"interface_version\":13,")) << "numbers are numbers: " << json.out;
    // Keys in snake_case, as every command's, and null for what is absent.
    for (const char *part : {",\"library_file_version\":\"" ZEL_PROJECT_VERSION ".0\",", ",\"executable_name\":\"zeltool\",",
                             ",\"session_number\":1,", ",\"session_name\":", ",\"client_name\":", ",\"terminal_services\":"})
        EXPECT_TRUE(contains(json.out, part)) << part << "\n" << json.out;
    EXPECT_FALSE(contains(json.out, "session number")) << json.out;
    EXPECT_FALSE(contains(json.out, "\"not present\"") || contains(json.out, "\"none\"") ||
                 contains(json.out, "\"unknown\""))
        << json.out;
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
    EXPECT_EQ(zeltool({"reg", "get", "ZelTool", "Count", "--int"}).out, "42 0x0000002A\n");

    const Outcome list = zeltool({"reg", "list", "ZelTool"});
    EXPECT_EQ(list.code, 0u);
    EXPECT_TRUE(contains(list.out, "Deep\\     key")) << list.out;
    EXPECT_TRUE(contains(list.out, "Count     integer  42\n")) << list.out;
    EXPECT_TRUE(contains(list.out, "Greeting  string   " + text + "\n")) << list.out;

    const Outcome missing = zeltool({"reg", "get", "ZelTool", "Missing"});
    EXPECT_EQ(missing.code, 1u);
    EXPECT_EQ(missing.err, "zeltool: Missing in HKEY_CURRENT_USER\\SOFTWARE\\Arventa\\Orvelle\\ZelTool is not set\n");

    EXPECT_EQ(zeltool({"reg", "delete", "ZelTool", "Greeting"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "get", "ZelTool", "Greeting"}).code, 1u);
    EXPECT_EQ(zeltool({"reg", "delete", "ZelTool"}).code, 1u) << "Deep is still below";
    EXPECT_EQ(zeltool({"reg", "delete", "ZelTool", "--subkey", "Deep"}).code, 1u) << "Inner is in it";
    EXPECT_EQ(zeltool({"reg", "delete", "ZelTool", "--subkey", "Deep", "--force"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "delete", "ZelTool", "--force"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "list", "ZelTool"}).code, 1u);

    EXPECT_EQ(zeltool({"reg", "set", "ZelTool", "Where", "machine", "--machine"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "get", "ZelTool", "Where", "--machine"}).out, "machine\n");
}

// A value of a component's key as the platform stores it.
DWORD stored_dword(const wchar_t *component, const wchar_t *name)
{
    DWORD value = 0xDEADBEEF, bytes = sizeof value;
    RegGetValueW(HKEY_CURRENT_USER, (std::wstring(L"SOFTWARE\\Arventa\\Orvelle\\") + component).c_str(), name,
                 RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value, &bytes);
    return value;
}

TEST_F(Zeltool, NumbersTakeTheWhole32BitRangeInDecimalOrHex)
{
    const struct {
        const char *text;
        DWORD stored;
    } accepted[] = {
        {"0xFFFFFFFF", 0xFFFFFFFF}, {"4294967295", 0xFFFFFFFF}, {"-2147483648", 0x80000000},
        {"-1", 0xFFFFFFFF},         {"010", 10},                {"0x10", 16},
        {"2147483647", 0x7FFFFFFF}, {"0", 0},
    };
    for (const auto &c : accepted) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zeltool({"reg", "set", "Test", "Ff", c.text, "--int"}).code, 0u);
        EXPECT_EQ(stored_dword(L"Test", L"Ff"), c.stored);
    }
    for (const char *text : {"99999999999", "-99999999999", "4294967296", "-2147483649", "0x100000000", "12abc",
                             "0x", "", "- 1", "1e3", "0x-1"}) {
        SCOPED_TRACE(text);
        expect_usage_error(zeltool({"reg", "set", "Test", "Ff", text, "--int"}));
        EXPECT_EQ(stored_dword(L"Test", L"Ff"), 0u) << "left as it was";
    }

    // Counts are decimal too, and a count too large for any file is refused.
    install();
    const std::wstring log = root_ + L"\\log\\count" + session_w() + L".log";
    std::wstring text = L"\uFEFF";
    for (int i = 0; i < 12; ++i)
        text += L"line " + std::to_wstring(i) + L"\r\n";
    HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    const Outcome tail = zeltool({"log", "show", root() + "\\log\\count.log", "--tail", "010"});
    EXPECT_EQ(tail.code, 0u) << tail.err;
    EXPECT_EQ(std::count(tail.out.begin(), tail.out.end(), '\n'), 10) << tail.out;
    expect_usage_error(zeltool({"log", "show", root() + "\\log\\count.log", "--tail", "99999999999999999999999"}));
    expect_usage_error(zeltool({"log", "show", root() + "\\log\\count.log", "--tail", "-1"}));
}

// A value written as other programs write it, past the tool's own checks.
void put_value(const std::wstring &component, const std::wstring &name, const std::wstring &text, DWORD type = REG_SZ)
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, (L"SOFTWARE\\Arventa\\Orvelle\\" + component).c_str(), 0, nullptr, 0,
                    KEY_ALL_ACCESS | k64, nullptr, &key, nullptr);
    RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE *>(text.c_str()),
                   DWORD((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

bool value_exists(const std::wstring &component, const std::wstring &name)
{
    return RegGetValueW(HKEY_CURRENT_USER, (L"SOFTWARE\\Arventa\\Orvelle\\" + component).c_str(), name.c_str(),
                        RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

TEST_F(Zeltool, RegListSaysWhereTheLibrarysListingStops)
{
    EXPECT_EQ(zeltool({"reg", "set", "Test2", "Alpha", "1"}).code, 0u);
    put_value(L"Test2", std::wstring(300, L'n'), L"long");
    EXPECT_EQ(zeltool({"reg", "set", "Test2", "Zeta", "3"}).code, 0u);

    const Outcome list = zeltool({"reg", "list", "Test2"});
    EXPECT_EQ(list.code, 1u);
    EXPECT_TRUE(contains(list.out, "Alpha  string  1\n")) << list.out;
    EXPECT_FALSE(contains(list.out, "Zeta")) << list.out;
    EXPECT_TRUE(contains(list.err, "stopped at value 2 of 3, whose name has 300 characters")) << list.err;
    EXPECT_TRUE(contains(list.err, ": 2 not shown\n")) << list.err;

    // Names the listings cannot show are refused; 259 characters are the most.
    const std::string longest(259, 'm');
    EXPECT_EQ(zeltool({"reg", "set", "Test3", longest, "x"}).code, 0u);
    for (size_t length : {260, 5000}) {
        expect_usage_error(zeltool({"reg", "set", "Test3", std::string(length, 'm'), "x"}));
        EXPECT_FALSE(value_exists(L"Test3", std::wstring(length, L'm')));
    }
    EXPECT_EQ(zeltool({"reg", "set", "Test3", "Expand", "1", "--int"}).code, 0u);
    put_value(L"Test3", L"Expand", L"%TEMP%", REG_EXPAND_SZ);
    const Outcome whole = zeltool({"reg", "list", "Test3", "--json"});
    EXPECT_EQ(whole.code, 0u) << whole.err;
    EXPECT_TRUE(contains(whole.out, "{\"name\":\"Expand\",\"type\":\"REG_EXPAND_SZ\",\"value\":null}")) << whole.out;

    // A key path the library cannot take is named, not blamed on access.
    const Outcome deep = zeltool({"reg", "set", "Test3", "--subkey", std::string(5000, 'k'), "N", "v"});
    expect_usage_error(deep);
    EXPECT_TRUE(contains(deep.err, "HKEY_CURRENT_USER\\SOFTWARE\\Arventa\\Orvelle\\Test3\\kkk")) << deep.err;
    EXPECT_TRUE(contains(deep.err, "longer than the 259 characters")) << deep.err;
}

TEST_F(Zeltool, RegGetIntRefusesAValueOfAnotherType)
{
    install();
    ASSERT_EQ(zeltool({"reg", "set", "Typed", "S", "20"}).code, 0u);
    // The library reads the string's bytes as a number: 12338 for "20".
    const Outcome read = zeltool({"reg", "get", "Typed", "S", "--int"});
    EXPECT_EQ(read.code, 1u);
    EXPECT_EQ(read.out, "");
    EXPECT_TRUE(contains(read.err, "S in HKEY_CURRENT_USER\\SOFTWARE\\Arventa\\Orvelle\\Typed is a string (REG_SZ): read it without --int\n")) << read.err;
    EXPECT_EQ(zeltool({"reg", "get", "Typed", "S"}).out, "20\n");
    ASSERT_EQ(zeltool({"reg", "set", "Typed", "N", "7", "--int"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "get", "Typed", "N", "--int"}).out, "7 0x00000007\n");
}

TEST_F(Zeltool, RegRefusesNamesOutsideTheAnsiCodePage)
{
    const std::string zh = "\xE5\x90\x8D\xE5\xAD\x97"; // 名字
    const struct {
        std::vector<std::string> words;
        const char *named;
    } refused[] = {
        {{"reg", "set", "\xE7\xBB\x84\xE4\xBB\xB6", "X", "y"}, "\xE7\xBB\x84 \xE4\xBB\xB6"},
        {{"reg", "set", "Uni", "\xE6\x97\xA5", "7", "--int"}, "\xE6\x97\xA5"},
        {{"reg", "set", "Uni", zh, "zh"}, "\xE5\x90\x8D \xE5\xAD\x97"},
        {{"reg", "get", "Uni", "\xE6\x95\xB0", "--int"}, "\xE6\x95\xB0"},
        {{"reg", "delete", "Uni", zh}, "\xE5\x90\x8D \xE5\xAD\x97"},
        {{"reg", "list", "Uni", "--subkey", "\xE6\x97\xA5\xE6\x9C\xAC"}, "\xE6\x97\xA5 \xE6\x9C\xAC"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.words[1] + " " + c.words[2]);
        const Outcome run = zeltool(c.words);
        expect_usage_error(run);
        EXPECT_TRUE(contains(run.err, std::string("cannot hold: ") + c.named)) << run.err;
    }
    HKEY mangled = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Arventa\\Orvelle\\??", 0, KEY_READ | k64, &mangled),
              ERROR_SUCCESS);
    EXPECT_FALSE(value_exists(L"Uni", L"?"));

    // Characters the code page holds pass; a name it cannot hold that another
    // program wrote is shown as it is, and said to be out of reach.
    EXPECT_EQ(zeltool({"reg", "set", "Uni", "caf\xC3\xA9", "7", "--int"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "get", "Uni", "caf\xC3\xA9", "--int"}).out, "7 0x00000007\n");
    put_value(L"Uni", L"\u540D\u5B57", L"zh");
    const Outcome list = zeltool({"reg", "list", "Uni"});
    EXPECT_EQ(list.code, 1u);
    EXPECT_TRUE(contains(list.out, "caf\xC3\xA9")) << list.out;
    EXPECT_TRUE(contains(list.out, zh + "  REG_SZ   (outside the ANSI code page)\n")) << list.out;
    EXPECT_FALSE(contains(list.out, "??")) << list.out;
    EXPECT_TRUE(contains(list.err, "outside the ANSI code page cannot be reached")) << list.err;
}

TEST_F(Zeltool, LogWriteAndShow)
{
    install();
    const std::string log = root() + "\\log\\tool.log";
    const Outcome written = zeltool({"log", "write", log, "first \xC3\xA9 \xE4\xB8\xAD"});
    EXPECT_EQ(written.code, 0u);
    EXPECT_EQ(written.out, "wrote a record to " + library_path("\\log", "tool" + session() + ".log") + "\n");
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

TEST_F(Zeltool, LogWriteNeverRotatesAnotherProgramsLogUnlessAsked)
{
    install();
    // A service's log past the size that used to be the tool's default limit.
    put_log("\\log\\svc" + session() + ".log", std::string(600 * 1024, 'x') + "\n");
    const ULONGLONG before = size_of("\\log\\svc" + session() + ".log");
    ASSERT_GT(before, 0x100000u);
    EXPECT_EQ(zeltool({"log", "write", "svc.log", "marker", "--logdir"}).code, 0u);
    EXPECT_GT(size_of("\\log\\svc" + session() + ".log"), before) << "the record is appended";
    EXPECT_EQ(size_of("\\log\\svc" + session() + "_01.log"), ~0ull) << "and nothing rotated";

    // A limit of 0 rotates at every record: only on explicit request.
    const Outcome refused = zeltool({"log", "write", "svc.log", "gone", "--logdir", "--max", "0"});
    expect_usage_error(refused);
    EXPECT_TRUE(contains(refused.err, "--rotate-every-record")) << refused.err;
    EXPECT_EQ(size_of("\\log\\svc" + session() + "_01.log"), ~0ull);
    expect_usage_error(zeltool({"log", "write", "svc.log", "m", "--logdir", "--rotate-every-record"}));
    expect_usage_error(zeltool({"log", "write", "svc.log", "m", "--logdir", "--max", "4294967296"}));
    for (const char *record : {"one", "two"})
        EXPECT_EQ(zeltool({"log", "write", "svc.log", record, "--logdir", "--no-date", "--max", "0",
                           "--rotate-every-record"})
                      .code,
                  0u);
    EXPECT_EQ(zeltool({"log", "show", "svc.log", "--logdir"}).out, "two\n");
}

TEST_F(Zeltool, LogWriteKeepsOrRefusesTextBeyondTheCodePage)
{
    install();
    const std::string greeting = "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80"; // 你好 😀
    EXPECT_EQ(zeltool({"log", "write", "uni.log", greeting, "--logdir", "--no-date"}).code, 0u);
    EXPECT_EQ(zeltool({"log", "show", "uni.log", "--logdir"}).out, greeting + "\n") << "the UTF-16 writer";

    // The narrow writers cannot hold it, so the tool says so and writes nothing.
    for (const char *option : {"--severity", "--identity"}) {
        std::vector<std::string> command = {"log", "write", "uni.log", greeting, "--logdir", option};
        if (std::string(option) == "--severity")
            command.push_back("INFO");
        const Outcome refused = zeltool(command);
        expect_usage_error(refused);
        EXPECT_TRUE(contains(refused.err, "\xE4\xBD\xA0 \xE5\xA5\xBD \xF0\x9F\x98\x80")) << refused.err;
    }
    const Outcome severity = zeltool({"log", "write", "uni.log", "x", "--logdir", "--severity", "\xE8\xAD\xA6"});
    expect_usage_error(severity);
    EXPECT_EQ(zeltool({"log", "show", "uni.log", "--logdir"}).out, greeting + "\n");

    // Log names are narrow: one the code page cannot hold is refused by name.
    const Outcome name = zeltool({"log", "write", "\xE6\x97\xA5\xE5\xBF\x97.log", "x", "--logdir"}); // 日志.log
    expect_usage_error(name);
    EXPECT_TRUE(contains(name.err, "cannot hold: \xE6\x97\xA5 \xE5\xBF\x97;")) << name.err;
    expect_usage_error(zeltool({"log", "show", "\xE6\x97\xA5.log", "--logdir"}));
    // A character the code page holds is written and found again.
    EXPECT_EQ(zeltool({"log", "write", "caf\xC3\xA9.log", "x", "--logdir", "--no-date"}).code, 0u);
    EXPECT_EQ(zeltool({"log", "show", "caf\xC3\xA9.log", "--logdir"}).out, "x\n");
}

TEST_F(Zeltool, LogSaysWhatIsWrongWithANameOrAFile)
{
    install();
    for (const char *name : {".", "..", "C:\\logs/", "dir\\.."}) {
        const Outcome run = zeltool({"log", "write", name, "x"});
        expect_usage_error(run);
        EXPECT_TRUE(contains(run.err, "a log name needs a file name")) << name << ": " << run.err;
    }
    put_file("\\log\\plain" + session() + ".log", "12/23/26 10:00:00 not UTF-16\r\n");
    const Outcome plain = zeltool({"log", "show", "plain.log", "--logdir"});
    EXPECT_EQ(plain.code, 1u);
    EXPECT_EQ(plain.out, "");
    EXPECT_TRUE(contains(plain.err, "does not begin with the UTF-16 mark FF FE")) << plain.err;
    EXPECT_EQ(zeltool({"log", "show", "plain.log", "--logdir", "--tail", "1"}).code, 1u);
    const Outcome missing = zeltool({"log", "show", "none.log", "--logdir"});
    EXPECT_EQ(missing.code, 1u);
    EXPECT_TRUE(contains(missing.err, "there is no log file ")) << missing.err;

    // A log that cannot be written names its full path and the platform's reason.
    CreateDirectoryA((root() + "\\log\\blocked" + session() + ".log").c_str(), nullptr);
    const struct {
        std::vector<std::string> words;
        std::string path, reason;
    } unwritable[] = {
        {{"log", "write", root() + "\\gone\\a.log", "x"}, root() + "\\gone\\a" + session() + ".log", "(error 3: "},
        {{"log", "write", "--logdir", "blocked.log", "x"}, root() + "\\log\\blocked" + session() + ".log", "(error 5: "},
    };
    for (const auto &c : unwritable) {
        const Outcome run = zeltool(c.words);
        EXPECT_EQ(run.code, 1u);
        EXPECT_TRUE(contains(run.err, "zeltool: the log file " + c.path + " cannot be opened or written " + c.reason))
            << c.path << "\n" << run.err;
    }
}

// A log of a service and a web front end, with a message over two lines.
constexpr char kSampleLog[] = "01/02/24 10:00:00 INFO [svc] Pid: 10 - Thid: 11 started\n"
                              "01/02/24 10:05:00 ERROR [svc] Pid: 10 - Thid: 11 disk full\n"
                              "  on C:\n"
                              "01/03/24 09:00:00 WARN [web] Pid: 20 - Thid: 21 slow\n"
                              "01/04/24 12:00:00 INFO [svc] Pid: 30 - Thid: 31 stopped\n";

// The largest limit is 4 GiB less a byte: a log that already holds that much
// would be rotated by any record, so without --max it is left alone.
TEST_F(Zeltool, LogWriteLeavesALogOf4GiBAlone)
{
    install();
    const std::wstring path = root_ + L"\\log\\huge" + session_w() + L".log";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = 0x100000000LL; // sparse: no 4 GiB are written
    ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
    const Outcome refused = zeltool({"log", "write", "huge.log", "x", "--logdir"});
    EXPECT_EQ(refused.code, 1u);
    EXPECT_TRUE(contains(refused.err, "give --max")) << refused.err;
    EXPECT_EQ(size_of("\\log\\huge" + session() + "_01.log"), ~0ull) << "nothing was rotated";
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

// What a log's writer put there is shown, all of it, and cannot drive the
// administrator's console: a NUL unit does not end the text, and control
// characters but line feeds and tabs are escaped.
TEST_F(Zeltool, LogShowHidesNothingAndPassesNoControlCharacters)
{
    install();
    put_log("\\log\\odd" + session() + ".log",
            std::string("01/02/24 10:00:00 before\0after\n", 31) + "01/02/24 10:00:01 \x1B[2Jcleared\tcolumn\n");
    // A NUL (space never written) is a damaged stretch, marked on a line of
    // its own.
    EXPECT_EQ(zeltool({"log", "show", "odd.log", "--logdir"}).out,
              "01/02/24 10:00:00 before\n[damaged: 2 bytes of NUL]\n"
              "after\n01/02/24 10:00:01 \\x1B[2Jcleared\tcolumn\n");

    // Undated lines after a dated record belong to it, up to 1000 lines; so
    // the last record of such a log is read without holding the whole file.
    std::string many = "01/02/24 10:00:00 head\n";
    for (int i = 0; i < 2500; ++i)
        many += "undated " + std::to_string(i) + "\n";
    put_log("\\log\\many" + session() + ".log", many);
    const Outcome last = zeltool({"log", "show", "many.log", "--logdir", "--tail", "1"});
    EXPECT_EQ(std::count(last.out.begin(), last.out.end(), '\n'), 501);
    EXPECT_TRUE(last.out.starts_with("undated 1999\n")) << last.out.substr(0, 40);
    EXPECT_TRUE(last.out.ends_with("undated 2499\n"));
}

TEST_F(Zeltool, LogTailCountsRecordsFromTheEnd)
{
    install();
    put_log("\\log\\app" + session() + ".log", kSampleLog);
    EXPECT_EQ(zeltool({"log", "show", "app.log", "--logdir", "--tail", "3"}).out,
              "01/02/24 10:05:00 ERROR [svc] Pid: 10 - Thid: 11 disk full\n  on C:\n"
              "01/03/24 09:00:00 WARN [web] Pid: 20 - Thid: 21 slow\n"
              "01/04/24 12:00:00 INFO [svc] Pid: 30 - Thid: 31 stopped\n");
    const Outcome none = zeltool({"log", "show", "app.log", "--logdir", "--tail", "0"});
    EXPECT_EQ(none.code, 0u);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(zeltool({"log", "show", "app.log", "--logdir", "--tail", "99"}).out, kSampleLog);

    // Records longer than a block of the backward reading, and a log without
    // dates, where every line is a record.
    std::string long_records, last_two, undated;
    for (int i = 0; i < 40; ++i) {
        const std::string record = "01/05/24 08:00:00 r" + std::to_string(i) + " " + std::string(30000, 'a') + "\n" +
                                   std::string(50000, 'b') + "\n";
        long_records += record;
        last_two = i >= 38 ? last_two + record : "";
        undated += "line " + std::to_string(i) + "\n";
    }
    put_log("\\log\\long" + session() + ".log", long_records);
    const Outcome tail = zeltool({"log", "show", "long.log", "--logdir", "--tail", "2"});
    EXPECT_EQ(tail.out.size(), last_two.size());
    EXPECT_TRUE(tail.out == last_two) << tail.out.substr(0, 40);
    put_log("\\log\\undated" + session() + ".log", undated);
    EXPECT_EQ(zeltool({"log", "show", "undated.log", "--logdir", "--tail", "2"}).out, "line 38\nline 39\n");
    EXPECT_EQ(zeltool({"log", "show", "undated.log", "--logdir", "--tail=2"}).out, "line 38\nline 39\n");
    expect_usage_error(zeltool({"log", "show", "undated.log", "--logdir", "--tail", "2", "--tail", "3"}));

    // With --all the count goes on into the secondary file, which serves
    // alone when there is no current file.
    put_log("\\log\\app" + session() + "_01.log", "01/01/24 23:00:00 INFO [svc] Pid: 9 - Thid: 9 older\n");
    EXPECT_EQ(zeltool({"log", "show", "app.log", "--logdir", "--tail", "5", "--all"}).out,
              "01/01/24 23:00:00 INFO [svc] Pid: 9 - Thid: 9 older\n" + std::string(kSampleLog));
    DeleteFileW((root_ + L"\\log\\app" + session_w() + L".log").c_str());
    EXPECT_EQ(zeltool({"log", "show", "app.log", "--logdir", "--tail", "5", "--all"}).out,
              "01/01/24 23:00:00 INFO [svc] Pid: 9 - Thid: 9 older\n");
    EXPECT_EQ(zeltool({"log", "show", "app.log", "--logdir", "--tail", "5"}).code, 1u);
}

TEST_F(Zeltool, LogShowFiltersRecords)
{
    install();
    put_log("\\log\\app" + session() + ".log", kSampleLog);
    put_log("\\log\\app" + session() + "_01.log", "01/01/24 23:00:00 ERROR [svc] Pid: 9 - Thid: 9 older\n");
    const std::string started = "01/02/24 10:00:00 INFO [svc] Pid: 10 - Thid: 11 started\n",
                      full = "01/02/24 10:05:00 ERROR [svc] Pid: 10 - Thid: 11 disk full\n  on C:\n",
                      slow = "01/03/24 09:00:00 WARN [web] Pid: 20 - Thid: 21 slow\n",
                      stopped = "01/04/24 12:00:00 INFO [svc] Pid: 30 - Thid: 31 stopped\n",
                      older = "01/01/24 23:00:00 ERROR [svc] Pid: 9 - Thid: 9 older\n";
    const struct {
        std::vector<std::string> options;
        std::string shown;
    } cases[] = {
        {{"--severity", "ERROR"}, full},
        {{"--severity", "info", "--tail", "1"}, stopped},
        {{"--pid", "20"}, slow},
        {{"--module", "svc", "--tail", "2"}, full + stopped},
        {{"--since", "2024-01-03"}, slow + stopped},
        {{"--since", "01/02/24 10:05", "--until", "2024-01-03T09:00:00"}, full + slow},
        {{"--until", "01/02/24"}, started + full},
        {{"--grep", "on C:"}, full},
        {{"--grep", "ON C:"}, ""},
        {{"--severity", "ERROR", "--all"}, older + full},
        {{"--severity", "ERROR", "--all", "--tail", "2"}, older + full},
        {{"--module", "web", "--severity", "INFO"}, ""},
        {{"--severity", "WARN,ERROR"}, full + slow},
        {{"--severity", "warn,,info"}, started + slow + stopped},
        {{"--grep", "ON C:", "-i"}, full},
        {{"-i", "--grep", "SLOW"}, slow},
        {{"--since", "-1h"}, ""},
        {{"--until", "-1h"}, std::string(kSampleLog)},
        {{"--since", "30m"}, ""},
        {{"--until=2d"}, std::string(kSampleLog)},
    };
    for (const auto &c : cases) {
        std::vector<std::string> command = {"log", "show", "app.log", "--logdir"};
        command.insert(command.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : std::string()));
        const Outcome run = zeltool(command);
        EXPECT_EQ(run.code, 0u) << run.err;
        EXPECT_EQ(run.out, c.shown);
    }
    for (const char *bad : {"yesterday", "2024-13-01", "01/02/24 25:00", "2024-01-02 10", "2027-02-30", "-1w", "h", "-"})
        expect_usage_error(zeltool({"log", "show", "app.log", "--logdir", "--since", bad}));
    expect_usage_error(zeltool({"log", "show", "app.log", "--logdir", "--pid", "x"}));
    expect_usage_error(zeltool({"log", "show", "app.log", "--logdir", "-i"}));
    expect_usage_error(zeltool({"log", "show", "app.log", "--logdir", "--severity", ","}));
    // A record written now is within the last hour.
    const Outcome now = zeltool({"log", "write", "app.log", "--logdir", "--quiet", "just now"});
    EXPECT_EQ(now.code, 0u);
    EXPECT_EQ(now.out, "") << "--quiet";
    EXPECT_TRUE(zeltool({"log", "show", "app.log", "--logdir", "--since", "-1h"}).out.ends_with(" just now\n"));
    expect_usage_error(zeltool({"log", "write", "app.log", "m", "--logdir", "--grep", "x"}));

    // One object per record, its fields parsed, its numbers numbers.
    const Outcome json = zeltool({"log", "show", "app.log", "--logdir", "--json", "--severity", "ERROR"});
    EXPECT_EQ(json.out, "{\"file\":\"" + json_text(root()) + "\\\\log\\\\app" + session() + ".log\",\"date\":\"01/02/24\",\"time\":\"10:05:00\","
                        "\"severity\":\"ERROR\",\"module\":\"svc\",\"pid\":10,\"thread\":11,"
                        "\"message\":\"disk full\\n  on C:\",\"text\":\"01/02/24 10:05:00 ERROR [svc] Pid: 10 - "
                        "Thid: 11 disk full\\n  on C:\"}\n");
    put_log("\\log\\bare" + session() + ".log", "WARN no identity\nplain words\n");
    EXPECT_EQ(zeltool({"log", "show", "bare.log", "--logdir", "--json"}).out,
              "{\"file\":\"" + json_text(root()) + "\\\\log\\\\bare" + session() + ".log\",\"date\":null,\"time\":null,\"severity\":null,"
              "\"module\":null,\"pid\":null,\"thread\":null,\"message\":\"WARN no identity\",\"text\":\"WARN no identity\"}\n"
              "{\"file\":\"" + json_text(root()) + "\\\\log\\\\bare" + session() + ".log\",\"date\":null,\"time\":null,\"severity\":null,"
              "\"module\":null,\"pid\":null,\"thread\":null,\"message\":\"plain words\",\"text\":\"plain words\"}\n");
    // A first word is no severity, yet --severity finds it; a severity that
    // could not be read back is not written.
    EXPECT_EQ(zeltool({"log", "show", "bare.log", "--logdir", "--severity", "warn"}).out, "WARN no identity\n");
    for (const char *severity : {"", "DISK C:", "A\tB"}) {
        SCOPED_TRACE(severity);
        const Outcome run = zeltool({"log", "write", "bare.log", "--logdir", "--severity", severity, "x"});
        expect_usage_error(run);
        EXPECT_TRUE(contains(run.err, "--severity takes one word")) << run.err;
    }
    const Outcome years = zeltool({"log", "--help"});
    EXPECT_TRUE(contains(years.out, "MM/DD/YY years are read from 1950 to 2049, the platform's two-digit-year setting"))
        << years.out;
}

TEST_F(Zeltool, LogWriteReadsTheMessageFromStandardInput)
{
    install();
    const std::string input = "first line\r\nsecond \xC3\xA9\n\n";
    const Outcome run = zeltool({"log", "write", "in.log", "-", "--logdir"}, &input);
    EXPECT_EQ(run.code, 0u) << run.err;
    const Outcome shown = zeltool({"log", "show", "in.log", "--logdir", "--tail", "1"});
    EXPECT_TRUE(shown.out.ends_with(" first line\nsecond \xC3\xA9\n")) << shown.out;
    EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 2) << shown.out;
    for (const std::string &invalid : {std::string("caf\xE9\n"), std::string("cut\0off", 7)})
        expect_usage_error(zeltool({"log", "write", "in.log", "-", "--logdir"}, &invalid));
    EXPECT_EQ(zeltool({"log", "show", "in.log", "--logdir"}).out, shown.out) << "nothing more written";
}

TEST_F(Zeltool, LogPathNamesTheFilesAndTheMutex)
{
    install();
    // The names the library composes, with its own separators.
    EXPECT_EQ(zeltool({"log", "path", "app.log", "--logdir"}).out,
              "current    " + root() + "\\log\\app" + session() + ".log\nsecondary  " + root() + "\\log\\app" +
                  session() + "_01.log\nmutex      zellog_app\n");
    EXPECT_EQ(zeltool({"log", "path", root() + "\\log\\x.y.log", "--json"}).out,
              "{\"current\":\"" + json_text(library_path("\\log", "x.y" + session() + ".log")) + "\",\"secondary\":\"" +
                  json_text(library_path("\\log", "x.y" + session() + "_01.log")) +
                  "\",\"mutex\":\"zellog_x.y\",\"session\":" + std::to_string(zel::test::own_session()) + "}\n");
    RegDeleteTreeW(HKEY_CURRENT_USER, kCompany);
    EXPECT_EQ(zeltool({"log", "path", "app.log", "--logdir"}).code, 1u);
}

TEST_F(Zeltool, LogListShowsEachLogOnce)
{
    if (zel::test::own_session() != 1)
        GTEST_SKIP() << "the listing's columns are laid out for names numbered _1";
    install();
    for (const char *record : {"a", "b"})
        zeltool({"log", "write", "app.log", record, "--logdir", "--no-date", "--max", "4"});
    zeltool({"log", "write", "other.txt", "x", "--logdir", "--no-date"});
    put_file("\\log\\notes.txt", "not a log");
    put_log("\\log\\svc_01.log", "older\n");

    // Sizes for people by default, exact with --bytes.
    const Outcome readable = zeltool({"log", "list"});
    EXPECT_EQ(readable.code, 0u) << readable.err;
    EXPECT_TRUE(readable.out.starts_with("file         size    last written         secondary   session\n"))
        << readable.out;
    EXPECT_TRUE(line_of(readable.out, "app_1.log ").starts_with("app_1.log    8 B     20")) << readable.out;
    EXPECT_TRUE(line_of(readable.out, "app_1.log ").ends_with("  yes (8 B)   1")) << readable.out;
    EXPECT_EQ(line_of(readable.out, "svc.log "), "svc.log      (none)  -                    yes (16 B)  -")
        << readable.out;
    const Outcome list = zeltool({"log", "list", "--bytes"});
    EXPECT_EQ(list.code, 0u) << list.err;
    EXPECT_TRUE(list.out.starts_with("file         size    last written         secondary  session\n")) << list.out;
    EXPECT_TRUE(line_of(list.out, "app_1.log ").starts_with("app_1.log    8       20")) << list.out;
    EXPECT_TRUE(line_of(list.out, "app_1.log ").ends_with("  yes (8)    1")) << list.out;
    EXPECT_TRUE(line_of(list.out, "other_1.txt ").ends_with("  no         1")) << list.out;
    EXPECT_EQ(line_of(list.out, "svc.log "), "svc.log      (none)  -                    yes (16)   -") << list.out;
    EXPECT_FALSE(contains(list.out, "notes.txt")) << list.out;
    expect_usage_error(zeltool({"log", "list", "--bytes", "--json"}));
    const Outcome json = zeltool({"log", "list", "--json"});
    EXPECT_TRUE(contains(json.out, "{\"file\":\"app_1.log\",\"size\":8,\"written\":\"")) << json.out;
    EXPECT_TRUE(contains(json.out, "\"secondary\":true,\"secondary_size\":8,\"session\":1}")) << json.out;
    put_log("\\log\\odd_99999999999999999999.log", "no session number\n");
    EXPECT_TRUE(contains(zeltool({"log", "list", "--json"}).out, "\"secondary_size\":null,\"session\":null}"));

    RegDeleteTreeW(HKEY_CURRENT_USER, kCompany);
    EXPECT_EQ(zeltool({"log", "list"}).code, 1u);
}

// --file shows a file by its own path, with every option of a named log.
TEST_F(Zeltool, LogShowFileShowsAnyLogFile)
{
    install();
    const std::string file = root() + "\\log\\\xE6\x97\xA5\xE5\xBF\x97 trace.txt"; // no log name gives it
    put_log("\\log\\\xE6\x97\xA5\xE5\xBF\x97 trace.txt", kSampleLog);
    put_log("\\log\\\xE6\x97\xA5\xE5\xBF\x97 trace_01.txt", "01/01/24 08:00:00 INFO older\n");
    const Outcome whole = zeltool({"log", "show", "--file", file});
    EXPECT_EQ(whole.code, 0u) << whole.err;
    EXPECT_EQ(whole.out, kSampleLog);
    EXPECT_EQ(zeltool({"log", "show", "--file", file, "--tail", "1"}).out,
              "01/04/24 12:00:00 INFO [svc] Pid: 30 - Thid: 31 stopped\n");
    EXPECT_EQ(zeltool({"log", "show", "--file", file, "--all", "--tail", "5"}).out,
              "01/01/24 08:00:00 INFO older\n" + std::string(kSampleLog));
    EXPECT_EQ(zeltool({"log", "show", "--file=" + file, "--module", "web"}).out,
              "01/03/24 09:00:00 WARN [web] Pid: 20 - Thid: 21 slow\n");
    const Outcome json = zeltool({"log", "show", "--file", file, "--json", "--severity", "ERROR"});
    EXPECT_TRUE(json.out.starts_with("{\"file\":\"" + json_text(file) + "\",\"date\":\"01/02/24\"")) << json.out;

    put_file("\\log\\plain.txt", "12/23/26 10:00:00 not UTF-16\r\n");
    const Outcome plain = zeltool({"log", "show", "--file", root() + "\\log\\plain.txt"});
    EXPECT_EQ(plain.code, 1u);
    EXPECT_TRUE(contains(plain.err, "does not begin with the UTF-16 mark FF FE")) << plain.err;
    EXPECT_EQ(zeltool({"log", "show", "--file", root() + "\\log\\none.txt"}).code, 1u);
    expect_usage_error(zeltool({"log", "show", "--file", file, "app.log"}));
    expect_usage_error(zeltool({"log", "show", "--file", file, "--logdir"}));
    expect_usage_error(zeltool({"log", "show", "--file", ""}));
    expect_usage_error(zeltool({"log", "show"}));
}

// log list prints the files' names, which carry the session: log show takes
// them as the files they are, while a log really given such a name keeps it.
TEST_F(Zeltool, LogShowTakesTheNamesLogListPrints)
{
    if (session().empty())
        GTEST_SKIP() << "in session 0 a log's files carry no session number";
    install();
    zeltool({"log", "write", "demo.log", "current", "--logdir", "--no-date"});
    put_log("\\log\\demo" + session() + "_01.log", "older\n");
    const std::string listed = "demo" + session() + ".log";
    const Outcome named = zeltool({"log", "show", listed, "--logdir"});
    EXPECT_EQ(named.code, 0u) << named.err;
    EXPECT_EQ(named.out, "current\n");
    EXPECT_EQ(zeltool({"log", "show", root() + "/log/" + listed}).out, "current\n") << "a full path, as list prints";
    EXPECT_EQ(zeltool({"log", "show", listed, "--logdir", "--all"}).out, "older\ncurrent\n");
    EXPECT_EQ(zeltool({"log", "show", "demo" + session() + "_01.log", "--logdir"}).out, "older\n");
    const Outcome json = zeltool({"log", "show", listed, "--logdir", "--json"});
    EXPECT_TRUE(contains(json.out, json_text(root() + "\\log\\" + listed))) << json.out;
    // A log whose own name ends so keeps its files.
    zeltool({"log", "write", listed, "own", "--logdir", "--no-date"});
    EXPECT_EQ(zeltool({"log", "show", listed, "--logdir"}).out, "own\n");
    EXPECT_EQ(zeltool({"log", "show", "demo_7.log", "--logdir"}).code, 1u) << "no such file either way";
}

// zeltool log show --follow as a child, its output (and its warnings) read
// as they come through a pipe that the test can close.
class Following {
public:
    explicit Following(const std::vector<std::string> &arguments)
    {
        HANDLE write_end;
        inheritable_pipe(&read_end_, &write_end, false);
        started_ = start_zeltool(arguments, GetStdHandle(STD_INPUT_HANDLE), write_end, write_end, &process_);
        CloseHandle(write_end);
    }
    ~Following()
    {
        if (read_end_ != nullptr)
            CloseHandle(read_end_);
        if (started_) {
            TerminateProcess(process_.hProcess, 0);
            WaitForSingleObject(process_.hProcess, INFINITE);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
    }
    // Whether the output comes to hold `part`, waiting for it at most a minute.
    bool wait_for(const std::string &part)
    {
        for (int i = 0; i < 1200 && started_ && !contains(text_, part); ++i) {
            DWORD available = 0, read = 0;
            if (!PeekNamedPipe(read_end_, nullptr, 0, nullptr, &available, nullptr))
                break; // the follower ended
            if (available == 0) {
                Sleep(50);
                continue;
            }
            std::string chunk(available, '\0');
            if (ReadFile(read_end_, chunk.data(), available, &read, nullptr))
                text_.append(chunk, 0, read);
        }
        return contains(text_, part);
    }
    const std::string &text() const { return text_; }
    // Closes the output and gives the follower's exit status once it ends
    // (at its next look); ~0 when it is still running after a minute.
    DWORD close_output()
    {
        CloseHandle(read_end_);
        read_end_ = nullptr;
        if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0)
            return ~0u;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

private:
    HANDLE read_end_ = nullptr;
    PROCESS_INFORMATION process_ = {};
    bool started_ = false;
    std::string text_;
};

TEST_F(Zeltool, LogFollowPrintsNewRecordsAcrossARotation)
{
    install();
    zeltool({"log", "write", "f.log", "before", "--logdir", "--no-date"});
    Following all({"log", "show", "f.log", "--logdir", "--follow", "--tail", "1"});
    ASSERT_TRUE(all.wait_for("before\n")) << all.text();
    Following kept({"log", "show", "f.log", "--logdir", "--follow", "--grep", "keep", "--json"});
    for (const char *record : {"one", "keep two"})
        zeltool({"log", "write", "f.log", record, "--logdir", "--no-date"});
    ASSERT_TRUE(all.wait_for("keep two\n")) << all.text();
    // The next record finds the file over its limit and moves it to the
    // secondary file before it writes; what the followers had not read yet
    // is read from there.
    zeltool({"log", "write", "f.log", "three", "--logdir", "--no-date"});
    zeltool({"log", "write", "f.log", "keep four", "--logdir", "--no-date", "--max", "20"});
    zeltool({"log", "write", "f.log", "five", "--logdir", "--no-date"});
    ASSERT_NE(size_of("\\log\\f" + session() + "_01.log"), ~0ull) << "the log rotated";
    ASSERT_TRUE(all.wait_for("five\n")) << all.text();
    EXPECT_EQ(all.text(), "before\none\nkeep two\nthree\nkeep four\nfive\n");

    ASSERT_TRUE(kept.wait_for("keep four")) << kept.text();
    const std::string json = kept.text();
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 2) << json;
    EXPECT_TRUE(json.starts_with("{\"file\":")) << json;
    EXPECT_TRUE(contains(json, "\"message\":\"keep two\"")) << json;
}

// A file given by its path is followed as a log is, on through its _01 file.
TEST_F(Zeltool, LogFollowOfAFileGoesOnAcrossARotation)
{
    install();
    const std::string log = root() + "\\log\\g.log";
    zeltool({"log", "write", log, "before", "--no-date"});
    Following followed({"log", "show", "--file", root() + "\\log\\g" + session() + ".log", "--follow"});
    ASSERT_TRUE(followed.wait_for("before\n")) << followed.text();
    zeltool({"log", "write", log, "one", "--no-date"});
    zeltool({"log", "write", log, "two", "--no-date", "--max", "12"});
    zeltool({"log", "write", log, "three", "--no-date"});
    ASSERT_NE(size_of("\\log\\g" + session() + "_01.log"), ~0ull) << "the log rotated";
    ASSERT_TRUE(followed.wait_for("three\n")) << followed.text();
    EXPECT_EQ(followed.text(), "before\none\ntwo\nthree\n");
}

// zeltool run with its standard output on `out`; what it wrote on standard
// error is collected.
Outcome zeltool_into(HANDLE out, const std::vector<std::string> &arguments)
{
    HANDLE err_read, err_write;
    inheritable_pipe(&err_read, &err_write, false);
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION process;
    Outcome run;
    const bool started = start_zeltool(arguments, GetStdHandle(STD_INPUT_HANDLE), out, err_write, &process);
    CloseHandle(err_write);
    if (started) {
        run.err = drain(err_read);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(err_read);
    return run;
}

// Records enough to fill any pipe's buffer many times over.
std::string big_log()
{
    std::string log;
    for (int i = 0; i < 20000; ++i)
        log += "01/02/24 10:00:00 INFO [svc] Pid: 10 - Thid: 11 record " + std::to_string(i) + "\n";
    return log;
}

TEST_F(Zeltool, OutputThatCannotBeWrittenFailsTheCommand)
{
    ZEL_SKIP_UNLESS_WINE("the Unix /dev/full, whose every write fails with 112, is Z:\\dev\\full");
    install();
    put_log("\\log\\big" + session() + ".log", big_log());
    // A full device: every write fails with 112.
    HANDLE full = CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(full, INVALID_HANDLE_VALUE) << GetLastError();
    for (const std::vector<std::string> &words : {
             std::vector<std::string>{"log", "show", "big.log", "--logdir", "--tail", "100", "--json"},
             {"log", "show", "big.log", "--logdir"},
             {"doctor", "--json"},
             {"info", "--json"},
             {"version", "split", "v01.02.03.04"},
         }) {
        SCOPED_TRACE(words[0] + " " + words[1]);
        const Outcome run = zeltool_into(full, words);
        EXPECT_EQ(run.code, 1u);
        EXPECT_TRUE(run.err.starts_with("zeltool: standard output cannot be written (error 112: ")) << run.err;
        EXPECT_TRUE(run.err.ends_with(")\n")) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    CloseHandle(full);
}

TEST_F(Zeltool, OutputWhoseReaderHasGoneStopsTheCommandQuietly)
{
    install();
    put_log("\\log\\big" + session() + ".log", big_log());
    HANDLE read_end, write_end;
    inheritable_pipe(&read_end, &write_end, false);
    HANDLE err_read, err_write;
    inheritable_pipe(&err_read, &err_write, false);
    PROCESS_INFORMATION process;
    ASSERT_TRUE(start_zeltool({"log", "show", "big.log", "--logdir"}, GetStdHandle(STD_INPUT_HANDLE), write_end,
                              err_write, &process));
    CloseHandle(write_end);
    CloseHandle(err_write);
    // The reader takes a line, as `head -1` does, and goes.
    char first[64];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(read_end, first, sizeof first, &read, nullptr));
    CloseHandle(read_end);
    const std::string errors = drain(err_read);
    CloseHandle(err_read);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(errors, "");
}

TEST_F(Zeltool, LogTailGivesTheLastRecordsOfAFullRead)
{
    install();
    // A message of 2,500 lines through standard input: one record of the
    // writer's, which the reading splits every 1,000 lines.
    std::string message;
    for (int i = 1; i <= 2500; ++i)
        message += "line " + std::to_string(i) + "\n";
    ASSERT_EQ(zeltool({"log", "write", "ml.log", "-", "--logdir"}, &message).code, 0u);
    ASSERT_EQ(zeltool({"log", "write", "ml.log", "after", "--logdir"}).code, 0u);
    const Outcome full = zeltool({"log", "show", "ml.log", "--logdir", "--json"});
    ASSERT_EQ(full.code, 0u) << full.err;
    std::vector<std::string> records;
    for (size_t start = 0, end; (end = full.out.find('\n', start)) != std::string::npos; start = end + 1)
        records.push_back(full.out.substr(start, end - start + 1));
    ASSERT_EQ(records.size(), 4u) << full.out.substr(0, 200);
    EXPECT_TRUE(contains(records[0], "\\nline 1000\"}")) << records[0].substr(0, 80);
    EXPECT_TRUE(contains(records[1], "\"text\":\"line 1001\\nline 1002")) << records[1].substr(0, 80);
    for (size_t count = 1; count <= records.size() + 1; ++count) {
        SCOPED_TRACE(count);
        std::string last;
        for (size_t i = records.size() > count ? records.size() - count : 0; i < records.size(); ++i)
            last += records[i];
        EXPECT_EQ(zeltool({"log", "show", "ml.log", "--logdir", "--json", "--tail", std::to_string(count)}).out, last);
    }
}

TEST_F(Zeltool, LogShowMarksADamagedStretchOnOneLine)
{
    install();
    // 20 MB of NULs between two records, as space never written leaves them.
    put_log("\\log\\zeros" + session() + ".log", "first\n" + std::string(20 << 20, '\0') + "last\n");
    const std::string marked = "[damaged: 41943040 bytes of NUL]\n";
    EXPECT_EQ(zeltool({"log", "show", "zeros.log", "--logdir"}).out, "first\n" + marked + "last\n");
    EXPECT_EQ(zeltool({"log", "show", "zeros.log", "--logdir", "--tail", "2"}).out, marked + "last\n");
    const Outcome json = zeltool({"log", "show", "zeros.log", "--logdir", "--json", "--tail", "2"});
    EXPECT_TRUE(contains(json.out, "\"damaged\":41943040}\n")) << json.out;
}

TEST_F(Zeltool, LogFollowReadsATruncatedFileAgainAndSaysSo)
{
    install();
    for (const char *record : {"one", "two", "three"})
        zeltool({"log", "write", "t.log", record, "--logdir", "--no-date"});
    Following follower({"log", "show", "t.log", "--logdir", "--follow"});
    ASSERT_TRUE(follower.wait_for("three\n")) << follower.text();
    // Cut to nothing in place; the next writer begins it again.
    HANDLE file = CreateFileW((root_ + L"\\log\\t" + session_w() + L".log").c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    for (const char *record : {"four", "five"})
        zeltool({"log", "write", "t.log", record, "--logdir", "--no-date"});
    ASSERT_TRUE(follower.wait_for("five\n")) << follower.text();
    EXPECT_TRUE(contains(follower.text(), "four\n")) << follower.text();
    EXPECT_TRUE(contains(follower.text(), "from its start")) << follower.text();
    // It ends when its reader has gone, though nothing more arrives.
    EXPECT_EQ(follower.close_output(), 1u);
}

TEST_F(Zeltool, LogFollowNeverManglesARecordAcrossQuickRotations)
{
    install();
    zeltool({"log", "write", "q.log", "start", "--logdir", "--no-date"});
    Following follower({"log", "show", "q.log", "--logdir", "--follow"});
    ASSERT_TRUE(follower.wait_for("start\n")) << follower.text();
    // Three writers, each record rotating a file of a few records.
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 3; ++writer)
        writers.emplace_back([writer] {
            for (int i = 0; i < 40; ++i)
                zeltool({"log", "write", "q.log", "w" + std::to_string(writer) + "-" + std::to_string(i), "--logdir",
                         "--no-date", "--max", "100"});
        });
    for (std::thread &writer : writers)
        writer.join();
    zeltool({"log", "write", "q.log", "end", "--logdir", "--no-date", "--max", "100"});
    ASSERT_TRUE(follower.wait_for("\nend\n")) << follower.text();
    // Each line is a whole record or one of the follower's warnings; a count
    // short of all the records comes with a warning.
    size_t records = 0, warnings = 0;
    const std::string &text = follower.text();
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (line.starts_with("zeltool: ")) {
            ++warnings;
            continue;
        }
        const bool whole = line == "start" || line == "end" ||
                           (line.size() >= 4 && line[0] == 'w' && line[1] >= '0' && line[1] <= '2' && line[2] == '-' &&
                            line.find_first_not_of("0123456789", 3) == std::string::npos);
        EXPECT_TRUE(whole) << "a mangled record: '" << line << "'";
        ++records;
    }
    if (records < 122) {
        EXPECT_GT(warnings, 0u) << text;
    }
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
    EXPECT_TRUE(run.out.ends_with(" 0 FAIL\n")) << run.out;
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
    EXPECT_TRUE(contains(run.out, "FAIL  no log can be written in IVORNLOG: " + root() + "\\log\\zeltool_doctor" +
                                      zel::test::session_suffix() + ".log cannot be written (error 5"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "WARN  VerifySignature is 2, which counts as off")) << run.out;
    EXPECT_TRUE(contains(run.out, "WARN  a per-user Common key exists beside the machine's")) << run.out;
}

// The switch is read from the user's key first: a user's SecurityChecks key,
// with another value or none, decides for that user's loads.
TEST_F(Zeltool, DoctorWarnsWhenTheUsersKeyHidesTheMachinesSwitch)
{
    install();
    set_verify_signature(1, HKEY_LOCAL_MACHINE);
    const std::string warning = "WARN  the user's SecurityChecks key hides the machine's VerifySignature (1)";
    EXPECT_FALSE(contains(zeltool({"doctor"}).out, warning)) << "no user key: the machine's switch is read";

    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Arventa\\Orvelle\\Common\\SecurityChecks", 0, nullptr, 0,
                    KEY_ALL_ACCESS | k64, nullptr, &key, nullptr);
    RegCloseKey(key);
    Outcome run = zeltool({"doctor"});
    EXPECT_TRUE(contains(run.out, warning + ": this user's loads read 0;")) << run.out;

    set_verify_signature(0);
    run = zeltool({"doctor"});
    EXPECT_TRUE(contains(run.out, warning + ": this user's loads read 0;")) << run.out;

    set_verify_signature(1);
    EXPECT_FALSE(contains(zeltool({"doctor"}).out, warning)) << "the same value: nothing hidden";
}

} // namespace

namespace {

TEST_F(Zeltool, EnvAndDoctorSayWhatCallersGetAndWhy)
{
    install();
    set(HKEY_CURRENT_USER, L"IVORNDATA", root_ + L"\\data", REG_EXPAND_SZ);
    set(HKEY_CURRENT_USER, L"IVORNCNF", L"");
    set(HKEY_CURRENT_USER, L"IVORNTEMP", L"tmp");
    set(HKEY_CURRENT_USER, L"VORNHMI", root_ + L"\\\\bin");
    set(HKEY_CURRENT_USER, L"SLPCERT", root_ + L"\\cnf\\");

    const Outcome env = zeltool({"env"});
    EXPECT_TRUE(line_of(env.out, "IVORNDATA ")
                    .ends_with("  HKEY_CURRENT_USER (exists as REG_EXPAND_SZ, a type the library does not read)"))
        << env.out;
    EXPECT_TRUE(line_of(env.out, "IVORNCNF ").ends_with("  HKEY_CURRENT_USER; empty, which counts as not set"))
        << env.out;
    EXPECT_TRUE(line_of(env.out, "IVORNTEMP ").ends_with("; relative")) << env.out;
    EXPECT_TRUE(line_of(env.out, "VORNHMI ").ends_with("; doubled separator")) << env.out;

    const Outcome doctor = zeltool({"doctor"});
    EXPECT_EQ(doctor.code, 1u);
    for (const std::string &line :
         {std::string("FAIL  IVORNDATA exists as REG_EXPAND_SZ in HKEY_CURRENT_USER, a type the library does not "
                      "read, so callers find it not set: store it as REG_SZ\n"),
          std::string("WARN  IVORNCNF is empty: "), std::string("FAIL  IVORNTEMP = tmp is relative: "),
          "WARN  VORNHMI = " + root() + "\\\\bin: doubled separator ",
          "WARN  SLPCERT = " + root() + "\\cnf\\: ends with a separator, so the paths built on it get a doubled one ",
          "WARN  narrow callers get KVSWEBPATH = " + root() + "WEB (IVORNPATH followed by WEB), which does not exist\n"})
        EXPECT_TRUE(contains(doctor.out, line)) << line << "\n" << doctor.out;

    // A root the ANSI code page cannot hold, and no log directory.
    install();
    CreateDirectoryW((root_ + L"\\\u540D").c_str(), nullptr);
    set(HKEY_CURRENT_USER, L"IVORNPATH", root_ + L"\\\u540D");
    unset(L"IVORNLOG");
    const Outcome narrow = zeltool({"doctor"});
    EXPECT_TRUE(contains(narrow.out, "OK    IVORNPATH = " + root() + "\\\xE5\x90\x8D (HKEY_CURRENT_USER)\n"))
        << narrow.out;
    EXPECT_TRUE(contains(narrow.out, "WARN  narrow callers get IVORNPATH = " + root() +
                                         "\\? because the ANSI code page cannot hold \xE5\x90\x8D\n"))
        << narrow.out;
    EXPECT_TRUE(contains(narrow.out, "WARN  IVORNLOG is not set: the paths built on it cannot be resolved; set it in "
                                     "HKEY_CURRENT_USER\\SOFTWARE\\Arventa\\Orvelle\\Common\\Environment; signature "
                                     "refusals are then logged nowhere\n"))
        << narrow.out;
    EXPECT_TRUE(contains(zeltool({"env"}).out, "; narrow: outside the ANSI code page (\xE5\x90\x8D)"));

    // A missing file is not an untrusted one.
    const Outcome missing = zeltool({"verify", root() + "\\missing.dll"});
    EXPECT_EQ(missing.code, 1u);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(contains(missing.err, "missing.dll: no such file (" + root() + "\\missing.dll: ")) << missing.err;
}

TEST_F(Zeltool, DoctorStrictSummaryIdsAndFolders)
{
    install();
    for (const wchar_t *folder :
         {L"\\SETUP", L"\\DOCUMENTATION", L"\\MES", L"\\MES\\BIN", L"\\MES\\DATA", L"\\MES\\CONF", L"\\cnf\\ELG",
          L"\\cnf\\ELG\\ARCHIVE", L"\\cnf\\ELG\\DAY_CATALOG", L"\\cnf\\DBSNAPSHOT", L"\\cnf\\DBSNAPSHOT\\ELG",
          L"\\cnf\\DBSNAPSHOT\\ELG\\ARCHIVE", L"\\cnf\\DBSNAPSHOT\\ELG\\DAY_CATALOG"})
        CreateDirectoryW((root_ + folder).c_str(), nullptr);
    // Narrow callers get IVORNPATH followed by WEB.
    const std::wstring web = root_ + L"WEB";
    CreateDirectoryW(web.c_str(), nullptr);

    const Outcome healthy = zeltool({"doctor", "--strict"});
    EXPECT_EQ(healthy.code, 0u) << healthy.out;
    EXPECT_TRUE(contains(healthy.out, "OK    all 15 sub-folders that the path identifiers lead to exist\n")) << healthy.out;
    EXPECT_TRUE(contains(healthy.out, " MiB free in the log directory\n")) << healthy.out;
    EXPECT_TRUE(healthy.out.ends_with(" checks: " + std::to_string(std::count(healthy.out.begin(), healthy.out.end(), '\n') - 1) +
                                      " OK, 0 WARN, 0 FAIL\n"))
        << healthy.out;

    RemoveDirectoryW((root_ + L"\\SETUP").c_str());
    set_verify_signature(1);
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Arventa\\Orvelle\\Common\\SecurityChecks", 0, KEY_ALL_ACCESS | k64,
                  &key);
    RegSetValueExW(key, L"VerifySignature", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"1"), 4);
    RegCloseKey(key);
    const Outcome warned = zeltool({"doctor"});
    EXPECT_EQ(warned.code, 0u) << "warnings fail only --strict";
    EXPECT_TRUE(contains(warned.out, "WARN  " + root() + "\\SETUP does not exist: path identifier 193 leads there; "))
        << warned.out;
    EXPECT_TRUE(contains(warned.out, "WARN  VerifySignature is stored as REG_SZ in HKEY_CURRENT_USER: ")) << warned.out;
    EXPECT_TRUE(contains(warned.out, "WARN  VerifySignature is 49, which counts as off")) << warned.out;
    EXPECT_TRUE(warned.out.ends_with(" OK, 3 WARN, 0 FAIL\n")) << warned.out;
    EXPECT_EQ(zeltool({"doctor", "--strict"}).code, 1u);

    const Outcome json = zeltool({"doctor", "--json"});
    EXPECT_EQ(json.code, 0u);
    for (const char *part : {"{\"checks\":[{\"id\":\"env.IVORNPATH\",\"verdict\":\"OK\",", "{\"id\":\"path.193\",\"verdict\":\"WARN\",",
                             "{\"id\":\"log.writable\",\"verdict\":\"OK\",", "{\"id\":\"log.space\",",
                             "{\"id\":\"signature.type\",\"verdict\":\"WARN\",", "\"warn\":3,\"fail\":0,\"passed\":true}\n"})
        EXPECT_TRUE(contains(json.out, part)) << part << "\n" << json.out;
    RemoveDirectoryW(web.c_str());
}

// A log directory the log writers cannot open fails, whatever the reason;
// values whose quotes or spaces become part of the path are named.
TEST_F(Zeltool, DoctorFailsWhatCannotLogAndNamesQuotesSpacesAndTwoRoots)
{
    install();
    const std::wstring unicode = root_ + L"\\\u65E5\u5FD7";
    CreateDirectoryW(unicode.c_str(), nullptr);
    set(HKEY_CURRENT_USER, L"IVORNLOG", unicode);
    const Outcome json = zeltool({"doctor", "--json"});
    EXPECT_EQ(json.code, 1u) << json.out;
    for (const std::string &part :
         {std::string("{\"id\":\"log.writable\",\"verdict\":\"FAIL\",\"finding\":\"no log can be written in IVORNLOG ("),
          std::string("because the ANSI code page cannot hold \xE6\x97\xA5 \xE5\xBF\x97; choose a folder"),
          std::string("{\"id\":\"log.space\",\"verdict\":\"OK\""), std::string("\"passed\":false}")})
        EXPECT_TRUE(contains(json.out, part)) << part << "\n" << json.out;
    // The same log directory written through the tool fails as doctor said.
    EXPECT_EQ(zeltool({"log", "write", "--logdir", "a.log", "hello"}).code, 1u);

    install();
    set(HKEY_CURRENT_USER, L"IVORNLOG", L"\"" + root_ + L"\\log\"");
    set(HKEY_CURRENT_USER, L"IVORNDATA", root_ + L"\\data ");
    set(HKEY_CURRENT_USER, L"IVORNCNF", L" " + root_ + L"\\cnf");
    set(HKEY_CURRENT_USER, L"IVORNPATH32", root_ + L"\\bin");
    const Outcome run = zeltool({"doctor"});
    EXPECT_EQ(run.code, 1u);
    // Each root is checked as it is stored, not as the library's one answer
    // for both gives it.
    set(HKEY_CURRENT_USER, L"IVORNPATH32", root_ + L"\\nowhere");
    const Outcome nowhere = zeltool({"doctor"});
    EXPECT_TRUE(contains(nowhere.out, "FAIL  IVORNPATH32 = " + root() + "\\nowhere is not an existing directory"))
        << nowhere.out;
    for (const std::string &line :
         {"FAIL  IVORNLOG = \"" + root() + "\\log\": quoted: the quotes and spaces are part of the path",
          "WARN  IVORNDATA = " + root() + "\\data : trailing space (",
          "FAIL  IVORNCNF =  " + root() + "\\cnf: leading space: ",
          "WARN  IVORNPATH = " + root() + " and IVORNPATH32 = " + root() + "\\bin differ: callers get whichever is "
          "asked for first in a process, so narrow and UTF-16 queries can disagree"})
        EXPECT_TRUE(contains(run.out, line)) << line << "\n" << run.out;
    EXPECT_FALSE(contains(run.out, "is relative")) << run.out;
}

// A registry change says what it does and asks before it changes a type or
// drops values; a value of each type is named with what to do.
// A user's key that can be read but not written: the library reads the
// machine's key instead, and every answer says so with the platform's reason
// rather than guessing that the key or value is missing.
TEST_F(Zeltool, RegSaysWhyTheUsersKeyIsPassedOver)
{
    put_value(L"Locked", L"a", L"here");
    const std::wstring path = L"SOFTWARE\\Arventa\\Orvelle\\Locked";
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC | k64, &key), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR readable = nullptr, open = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KRWD;;;WD)", SDDL_REVISION_1, &readable, nullptr));
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KA;;;WD)", SDDL_REVISION_1, &open, nullptr));
    ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, readable), ERROR_SUCCESS);
    const std::string reason = "the library reads HKEY_LOCAL_MACHINE\\SOFTWARE\\Arventa\\Orvelle\\Locked instead: "
                               "HKEY_CURRENT_USER\\SOFTWARE\\Arventa\\Orvelle\\Locked cannot be opened for reading and writing (error 5";
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {"reg", "get", "Locked", "a"}, {"reg", "list", "Locked"}, {"reg", "delete", "Locked", "a"}}) {
        const Outcome run = zeltool(words);
        EXPECT_EQ(run.code, 1u) << words[1];
        EXPECT_TRUE(run.err.find(reason) != std::string::npos) << words[1] << ": " << run.err;
    }
    // Nor is a key deleted while the one shown is the machine's and the one
    // the library would delete is the user's.
    HKEY machine = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | k64, nullptr, &machine,
                              nullptr), ERROR_SUCCESS);
    RegSetValueExW(machine, L"m", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"kept"), 10);
    RegCloseKey(machine);
    const Outcome deleted = zeltool({"reg", "delete", "Locked", "--force"});
    EXPECT_EQ(deleted.code, 1u) << deleted.out;
    EXPECT_TRUE(deleted.err.find(reason) != std::string::npos) << deleted.err;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"m", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                           nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | k64, &machine), ERROR_SUCCESS);
    RegCloseKey(machine);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    const Outcome set = zeltool({"reg", "set", "Locked", "a", "there"});
    EXPECT_EQ(set.code, 1u);
    EXPECT_TRUE(set.err.find("cannot be created or written (error 5") != std::string::npos) << set.err;
    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, open);
    LocalFree(readable);
    LocalFree(open);
    RegCloseKey(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
}

TEST_F(Zeltool, RegAsksBeforeChangesAndNamesEachType)
{
    const std::string key = "HKEY_CURRENT_USER\\SOFTWARE\\Arventa\\Orvelle\\Env";
    put_value(L"Env", L"Expand", L"%TEMP%", REG_EXPAND_SZ);
    for (const bool as_int : {false, true}) {
        std::vector<std::string> words = {"reg", "get", "Env", "Expand"};
        if (as_int)
            words.push_back("--int");
        const Outcome run = zeltool(words);
        EXPECT_EQ(run.code, 1u);
        EXPECT_EQ(run.err, "zeltool: Expand in " + key + " is REG_EXPAND_SZ, a type the library does not read: "
                           "store it as REG_SZ or REG_DWORD\n");
    }
    ASSERT_EQ(zeltool({"reg", "set", "Env", "Big", "4294967295", "--int"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "get", "Env", "Big", "--int"}).out, "4294967295 0xFFFFFFFF\n");
    EXPECT_EQ(zeltool({"reg", "get", "Env", "Big"}).err,
              "zeltool: Big in " + key + " is an integer (REG_DWORD): read it with --int\n");

    // A string value is not turned into an integer unless asked.
    ASSERT_EQ(zeltool({"reg", "set", "Env", "IVORNLOG", "C:\\Orvelle\\log"}).code, 0u);
    const Outcome retyped = zeltool({"reg", "set", "Env", "IVORNLOG", "5", "--int"});
    EXPECT_EQ(retyped.code, 1u);
    EXPECT_EQ(retyped.err, "zeltool: IVORNLOG in " + key + " is REG_SZ; storing it as REG_DWORD would change its type: "
                           "give --force to mean it\n");
    EXPECT_EQ(zeltool({"reg", "get", "Env", "IVORNLOG"}).out, "C:\\Orvelle\\log\n") << "left as it was";
    EXPECT_EQ(zeltool({"reg", "set", "Env", "IVORNLOG", "5", "--int", "--force"}).code, 0u);
    EXPECT_EQ(zeltool({"reg", "get", "Env", "IVORNLOG", "--int"}).out, "5 0x00000005\n");

    // A key holding values is deleted only when asked, and it says so.
    const Outcome kept = zeltool({"reg", "delete", "Env"});
    EXPECT_EQ(kept.code, 1u);
    EXPECT_EQ(kept.err, "zeltool: nothing deleted: " + key + " holds 3 value(s) and 0 subkey(s): give --force to "
                        "delete it with them (reg export keeps a copy)\n");
    EXPECT_TRUE(value_exists(L"Env", L"Big"));
    const Outcome value = zeltool({"reg", "delete", "Env", "Big"});
    EXPECT_EQ(value.out, "deleted the value Big (REG_DWORD) from " + key + "\n");
    const Outcome forced = zeltool({"reg", "delete", "Env", "--force"});
    EXPECT_EQ(forced.code, 0u);
    EXPECT_EQ(forced.out, "deleted the key " + key + " with its 2 value(s)\n");
    EXPECT_EQ(zeltool({"reg", "list", "Env"}).code, 1u);
}

// Runs a command line and gives its exit code.
DWORD run_command(std::wstring line)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return ~0u;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = ~0u;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

// A value's type and bytes as the platform stores them.
std::pair<DWORD, std::string> stored(const std::wstring &path, const wchar_t *name)
{
    std::vector<BYTE> data(4 << 20);
    DWORD type = 0, bytes = DWORD(data.size());
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY | RRF_NOEXPAND, &type,
                     data.data(), &bytes) != ERROR_SUCCESS)
        return {0, ""};
    return {type, std::string(reinterpret_cast<const char *>(data.data()), bytes)};
}

// An export is a backup that the platform's own import restores.
TEST_F(Zeltool, RegExportWritesWhatRegImportRestores)
{
    const std::wstring key = L"SOFTWARE\\Arventa\\Orvelle\\Saved", deep = key + L"\\Deep";
    put_value(L"Saved", L"Root", L"C:\\Orvelle \"quoted\"");
    put_value(L"Saved", L"Expand", L"%TEMP%\\x", REG_EXPAND_SZ);
    put_value(L"Saved", L"Many", std::wstring(L"a\0bc\0", 6), REG_MULTI_SZ);
    put_value(L"Saved", L"", L"default");
    ASSERT_EQ(zeltool({"reg", "set", "Saved", "Count", "0xFFFFFFFE", "--int"}).code, 0u);
    ASSERT_EQ(zeltool({"reg", "set", "Saved", "--subkey", "Deep", "Inner", "\xE6\x97\xA5"}).code, 0u);
    HKEY handle = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS | k64, &handle);
    const std::string blob(200, '\x5A');
    RegSetValueExW(handle, L"Blob", 0, REG_BINARY, reinterpret_cast<const BYTE *>(blob.data()), DWORD(blob.size()));
    // Larger than any first guess at a value's size: it is exported whole,
    // and so are the values after it.
    std::string large(1536 * 1024, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char(i * 7);
    RegSetValueExW(handle, L"Large", 0, REG_BINARY, reinterpret_cast<const BYTE *>(large.data()), DWORD(large.size()));
    RegSetValueExW(handle, L"After", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"after"), 12);
    // Types the editor's text names in hex (11 is hex(b)), a short integer,
    // and strings that a quoted line cannot carry: a NUL inside (the import
    // stops there), line ends, and one stored without its terminator.
    const ULONGLONG wide = 0x0123456789ABCDEFull;
    RegSetValueExW(handle, L"Qword", 0, REG_QWORD, reinterpret_cast<const BYTE *>(&wide), sizeof wide);
    RegSetValueExW(handle, L"Odd type", 0, 0x12345678, reinterpret_cast<const BYTE *>("xyz"), 3);
    RegSetValueExW(handle, L"Short", 0, REG_DWORD, reinterpret_cast<const BYTE *>("\x01\x02"), 2);
    RegSetValueExW(handle, L"Nul", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"a\0b"), 8);
    RegSetValueExW(handle, L"Lines", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"a\r\nb"), 10);
    RegSetValueExW(handle, L"Return", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"a\rb"), 8);
    RegSetValueExW(handle, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"ab"), 4);
    RegSetValueExW(handle, L"Last", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"last"), 10);
    RegCloseKey(handle);
    const wchar_t *names[] = {L"Root",  L"Expand", L"Many", L"",    L"Count", L"Blob", L"Large", L"After",
                              L"Qword", L"Odd type", L"Short", L"Nul", L"Lines", L"Return", L"Bare", L"Last"};
    std::vector<std::pair<DWORD, std::string>> before;
    for (const wchar_t *name : names)
        before.push_back(stored(key, name));
    const auto inner = stored(deep, L"Inner");

    const std::string file = root() + "\\saved.reg";
    const Outcome exported = zeltool({"reg", "export", "Saved", file});
    ASSERT_EQ(exported.code, 0u) << exported.err;
    EXPECT_EQ(exported.out, "exported HKEY_CURRENT_USER\\SOFTWARE\\Arventa\\Orvelle\\Saved to " + file + "\n");
    HANDLE read = CreateFileW(widen(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    char head[2 + 2 * 36] = {};
    DWORD got = 0;
    ReadFile(read, head, sizeof head, &got, nullptr);
    CloseHandle(read);
    const std::wstring title = L"\uFEFFWindows Registry Editor Version 5.00";
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t *>(head), got / 2), title) << "UTF-16 with its mark";
    EXPECT_EQ(zeltool({"reg", "export", "Saved", file}).code, 1u) << "an existing file is kept";

    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()), ERROR_SUCCESS);
    ASSERT_EQ(run_command(L"reg.exe import \"" + widen(file) + L"\""), 0u);
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_TRUE(stored(key, names[i]) == before[i]) << i << ": type " << stored(key, names[i]).first;
    EXPECT_EQ(stored(deep, L"Inner"), inner);

    // A name with a line end cannot be written in the editor's text: the
    // export fails, saying so, and writes no file.
    put_value(L"Saved", L"two\nlines", L"x");
    const std::string broken = root() + "\\broken.reg";
    const Outcome refused = zeltool({"reg", "export", "Saved", broken});
    EXPECT_EQ(refused.code, 1u);
    EXPECT_TRUE(refused.err.find("whose name holds a line end") != std::string::npos) << refused.err;
    EXPECT_EQ(GetFileAttributesW(widen(broken).c_str()), INVALID_FILE_ATTRIBUTES);
    // So does a key's name, which would end its [key] line and let what
    // follows it be read as values of their own.
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\a]\r\n\"inj\"=dword:7").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | k64, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    HKEY saved = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS | k64, &saved);
    RegDeleteValueW(saved, L"two\nlines");
    RegCloseKey(saved);
    const Outcome injected = zeltool({"reg", "export", "Saved", broken});
    EXPECT_EQ(injected.code, 1u);
    EXPECT_TRUE(injected.err.find("whose name holds a line end") != std::string::npos) << injected.err;
    EXPECT_EQ(GetFileAttributesW(widen(broken).c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---- log forward, to a real collector ------------------------------------------------

// A record as the suite writes it, with the identity and the severity.
std::string suite_record(const std::string &severity, const std::string &module, int pid, const std::string &text,
                         const std::string &date = "01/02/26 10:00:00")
{
    return date + " " + severity + " [" + module + "] Pid: " + std::to_string(pid) + " - Thid: 7 " + text + "\n";
}

// A log_child process started with `arguments`.
HANDLE start_writer(const std::string &arguments)
{
    return zel::test::start_program(zel::test::beside_test_program("log_child.exe"), arguments);
}

// "TAG n" records as log_child writes them, by tag, in the order received.
std::map<std::string, std::vector<int>> received_by_tag(const std::vector<zel::test::Received> &messages)
{
    std::map<std::string, std::vector<int>> tags;
    for (const zel::test::Received &message : messages) {
        const std::string text = message.msg.starts_with("\xEF\xBB\xBF") ? message.msg.substr(3) : message.msg;
        const size_t space = text.find(' ');
        if (space != std::string::npos && text.find_first_not_of("0123456789", space + 1) == std::string::npos)
            tags[text.substr(0, space)].push_back(std::stoi(text.substr(space + 1)));
    }
    return tags;
}

// Sends `text` as one syslog line to 127.0.0.1:port over TCP or UDP.
bool send_line(int type, unsigned short port, const std::string &text)
{
    SOCKET s = socket(AF_INET, type, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const std::string line = "<13>1 - - probe - - - " + text + "\n";
    const bool sent = connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                      send(s, line.data(), int(line.size()), 0) == int(line.size());
    closesocket(s);
    return sent;
}

// Two tests' collectors given the same ports (as two tests running at once
// can find the same port free): the second moves to ports of its own, and
// what is sent to it reaches it alone.
TEST_F(Zeltool, ForwardTestCollectorsNeverShareAPort)
{
    ASSERT_TRUE(zel::test::SyslogCollector::installed()) << "rsyslogd is not installed (scripts/setup.sh installs it)";
    CreateDirectoryW((root_ + L"\\first").c_str(), nullptr);
    CreateDirectoryW((root_ + L"\\second").c_str(), nullptr);
    zel::test::SyslogCollector first(root_ + L"\\first");
    const zel::test::SyslogCollector::Ports taken = first.ports();
    zel::test::SyslogCollector second(root_ + L"\\second", &taken);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    for (const char *scheme : {"tcp", "udp", "relp"})
        EXPECT_NE(first.url(scheme), second.url(scheme)) << scheme;
    ASSERT_TRUE(send_line(SOCK_STREAM, second.ports().tcp, "to-second-by-tcp"));
    ASSERT_TRUE(send_line(SOCK_DGRAM, second.ports().udp, "to-second-by-udp"));
    ASSERT_TRUE(send_line(SOCK_STREAM, first.ports().tcp, "to-first"));
    std::vector<std::string> got_first, got_second;
    for (const zel::test::Received &r : first.wait_for(1, 20000))
        got_first.push_back(r.msg);
    for (const zel::test::Received &r : second.wait_for(2, 20000))
        got_second.push_back(r.msg);
    std::sort(got_second.begin(), got_second.end());
    EXPECT_EQ(got_first, std::vector<std::string>{"to-first"});
    EXPECT_EQ(got_second, (std::vector<std::string>{"to-second-by-tcp", "to-second-by-udp"}));
}

// Which protocol a row of a table runs over.
class Forwarding : public Zeltool, public testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        Zeltool::SetUp();
        ASSERT_TRUE(zel::test::SyslogCollector::installed()) << "rsyslogd is not installed (scripts/setup.sh installs it)";
        collector_ = std::make_unique<zel::test::SyslogCollector>(root_);
        ASSERT_TRUE(collector_->start()) << "the collector did not start";
        // The RELP rows wait for the RELP client: a build without it says so
        // at once, to a port where nothing listens.
        if (std::string(GetParam()) == "relp") {
            put_log(log_file("probe"), "probe\n");
            const Outcome probe = zeltool({"log", "forward", log_name("probe"), "--to",
                                           "relp://127.0.0.1:" + std::to_string(zel::test::free_port(SOCK_STREAM)),
                                           "--from-start", "--once"});
            if (contains(probe.err, "RELP is not available in this build"))
                GTEST_SKIP() << "the RELP client is not in this build: " << probe.err;
        }
    }
    void TearDown() override
    {
        collector_.reset();
        Zeltool::TearDown();
    }
    std::string url() const { return collector_->url(GetParam()); }
    std::string log_name(const std::string &base) const { return root() + "\\" + base + ".log"; }
    std::string log_file(const std::string &base) const { return "\\" + base + session() + ".log"; }
    std::string state() const { return root() + "\\forward.state"; }

    std::unique_ptr<zel::test::SyslogCollector> collector_;
};

std::string row_name(const testing::TestParamInfo<const char *> &row) { return row.param; }

TEST_P(Forwarding, SendsEachRecordWithItsFields)
{
    // Non-ASCII in the message, the module and the log's name, a record of
    // two lines, a record without an identity, a damaged stretch, each
    // severity of the table.
    const std::string base = "j\xC3\xB6urnal";
    put_log(log_file(base), suite_record("ERROR", "m\xC3\xB6" "dule", 42, "h\xC3\xA9llo w\xC3\xB6rld\n  and its second line") +
                                suite_record("WARN", "svc", 43, "careful") + suite_record("INFO", "svc", 44, "fine") +
                                suite_record("DEBUG", "svc", 45, "detail") + suite_record("Odd", "svc", 46, "other") +
                                "01/02/26 10:00:01 no identity here\n");
    {
        // A run of NULs, as a torn write leaves one, then a record.
        HANDLE file = CreateFileW((root_ + widen(log_file(base))).c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        const std::string zeros(64, '\0');
        const std::wstring after = L"01/02/26 10:00:02 INFO [svc] Pid: 47 - Thid: 7 after the damage\r\n";
        DWORD written = 0;
        WriteFile(file, zeros.data(), DWORD(zeros.size()), &written, nullptr);
        WriteFile(file, after.data(), DWORD(after.size() * 2), &written, nullptr);
        CloseHandle(file);
    }
    const Outcome run = zeltool({"log", "forward", log_name(base), "--to", url(), "--from-start", "--once"});
    ASSERT_EQ(run.code, 0u) << run.err;
    const std::vector<zel::test::Received> got = collector_->wait_for(8, 20000);
    ASSERT_EQ(got.size(), 8u) << run.err;

    wchar_t host[256];
    DWORD host_size = 256;
    GetComputerNameExW(ComputerNameDnsHostname, host, &host_size);
    const std::string bom = "\xEF\xBB\xBF";
    // pri (local0 is 16), app-name, procid, msg.
    const struct {
        const char *pri, *app, *procid;
        std::string msg;
    } expected[] = {
        {"131", "m_dule", "42", bom + "h\xC3\xA9llo w\xC3\xB6rld\n  and its second line"},
        {"132", "svc", "43", bom + "careful"},
        {"134", "svc", "44", bom + "fine"},
        {"135", "svc", "45", bom + "detail"},
        {"133", "svc", "46", bom + "other"},
        {"133", "j_urnal", "-", bom + "no identity here"},
        {"133", "j_urnal", "-", bom + "[damaged: 64 bytes of NUL]"},
        {"134", "svc", "47", bom + "after the damage"},
    };
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].pri, expected[i].pri);
        EXPECT_EQ(got[i].app, expected[i].app);
        EXPECT_EQ(got[i].procid, expected[i].procid == std::string("-") ? "-" : expected[i].procid);
        EXPECT_EQ(got[i].msgid, "j_urnal");
        EXPECT_EQ(got[i].hostname, std::string(host, host + host_size));
        // The record's local time with the machine's offset, as the collector read it.
        const std::string when = i < 5 ? "2026-01-02T10:00:00" : i == 5 ? "2026-01-02T10:00:01" : "";
        if (!when.empty()) {
            EXPECT_TRUE(got[i].timestamp.starts_with(when)) << got[i].timestamp;
        }
        // The raw message holds the text exactly, BOM and all; UDP's too.
        EXPECT_TRUE(got[i].raw.ends_with(" - " + expected[i].msg)) << got[i].raw;
    }
    // A datagram past 2048 bytes is cut, and says so.
    if (std::string(GetParam()) == "udp") {
        put_log(log_file("long"), suite_record("INFO", "svc", 1, std::string(3000, 'x')));
        ASSERT_EQ(zeltool({"log", "forward", log_name("long"), "--to", url(), "--from-start", "--once"}).code, 0u);
        const std::vector<zel::test::Received> more = collector_->wait_for(9, 20000);
        ASSERT_EQ(more.size(), 9u);
        EXPECT_EQ(more[8].raw.size(), 2048u);
        EXPECT_TRUE(more[8].raw.ends_with("xxx[cut]")) << more[8].raw.substr(more[8].raw.size() - 20);
    }
}

TEST_P(Forwarding, JsonCarriesTheFieldsOfLogShow)
{
    put_log(log_file("js"), suite_record("ERROR", "svc", 42, "a \"quoted\" w\xC3\xB6rd"));
    const Outcome run = zeltool({"log", "forward", log_name("js"), "--to", url(), "--from-start", "--once", "--format",
                                 "json", "--facility", "daemon"});
    ASSERT_EQ(run.code, 0u) << run.err;
    const std::vector<zel::test::Received> got = collector_->wait_for(1, 20000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].pri, "27"); // daemon (3), err (3)
    const Outcome shown = zeltool({"log", "show", "--file", root() + log_file("js"), "--json"});
    ASSERT_EQ(shown.code, 0u);
    EXPECT_EQ(got[0].msg, "@cee:" + shown.out.substr(0, shown.out.size() - 1));
}

INSTANTIATE_TEST_SUITE_P(Protocols, Forwarding, testing::Values("relp", "tcp", "udp"), row_name);

// The rows whose collector tells what it took: RELP acknowledges, TCP is written.
class ReliableForwarding : public Forwarding {};

TEST_P(ReliableForwarding, ThreeWritersThroughRotationsArriveOnceEachInOrder)
{
    zeltool({"log", "write", log_name("w"), "start"});
    Following forwarder({"log", "forward", log_name("w"), "--to", url(), "--state", state(), "--from-start"});
    ASSERT_EQ(collector_->wait_for(1, 20000).size(), 1u) << forwarder.text();
    std::vector<HANDLE> writers;
    for (const char *tag : {"a", "b", "c"})
        writers.push_back(start_writer("write \"" + log_name("w") + "\" " + tag + " 500 75000"));
    for (HANDLE writer : writers) {
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(WaitForSingleObject(writer, 120000), WAIT_OBJECT_0);
        CloseHandle(writer);
    }
    const std::vector<zel::test::Received> got = collector_->wait_for(1501);
    const std::map<std::string, std::vector<int>> tags = received_by_tag(got);
    std::vector<int> all(500);
    for (int i = 0; i < 500; ++i)
        all[i] = i;
    for (const char *tag : {"a", "b", "c"}) {
        ASSERT_TRUE(tags.count(tag)) << forwarder.text();
        EXPECT_EQ(tags.at(tag), all) << tag << ": " << forwarder.text();
    }
    EXPECT_EQ(got.size(), 1501u);
    // The files rotated while they were read.
    EXPECT_NE(size_of("\\w" + session() + "_01.log"), ~0ull);
}

TEST_P(ReliableForwarding, AKilledForwarderGoesOnFromItsStateFile)
{
    HANDLE writer = start_writer("write \"" + log_name("k") + "\" k 4000 100000000");
    ASSERT_NE(writer, nullptr);
    WaitForSingleObject(writer, 120000);
    CloseHandle(writer);
    {
        Following forwarder({"log", "forward", log_name("k"), "--to", url(), "--state", state(), "--from-start"});
        ASSERT_GE(collector_->wait_for(300).size(), 300u) << forwarder.text();
        // ~Following ends it with TerminateProcess, part way.
    }
    const size_t before_restart = collector_->received().size();
    const Outcome resumed = zeltool({"log", "forward", log_name("k"), "--to", url(), "--state", state(), "--once"});
    ASSERT_EQ(resumed.code, 0u) << resumed.err;
    std::vector<zel::test::Received> got = collector_->wait_for(4000);
    std::vector<int> count(4000);
    for (int n : received_by_tag(got)["k"])
        ++count[n];
    // Nothing lost; what came twice is one run of records, no longer than a
    // batch (256 KiB of the log) and the messages in flight (over RELP its
    // window of 1024), and it begins before the restart.
    int first_twice = -1, last_twice = -1;
    for (int i = 0; i < 4000; ++i) {
        EXPECT_GE(count[i], 1) << i;
        EXPECT_LE(count[i], 2) << i;
        if (count[i] == 2) {
            if (first_twice < 0)
                first_twice = i;
            last_twice = i;
        }
    }
    if (first_twice >= 0) {
        for (int i = first_twice; i <= last_twice; ++i)
            EXPECT_EQ(count[i], 2) << i;
        EXPECT_LE(last_twice - first_twice + 1, 256 * 1024 / 100 + 1024) << "more than a batch in flight came twice";
        EXPECT_LT(size_t(first_twice), before_restart);
    }

    // After a clean stop nothing comes twice.
    const size_t whole = got.size();
    writer = start_writer("write \"" + log_name("k") + "\" later 100 100000000");
    WaitForSingleObject(writer, 120000);
    CloseHandle(writer);
    ASSERT_EQ(zeltool({"log", "forward", log_name("k"), "--to", url(), "--state", state(), "--once"}).code, 0u);
    ASSERT_EQ(zeltool({"log", "forward", log_name("k"), "--to", url(), "--state", state(), "--once"}).code, 0u);
    got = collector_->wait_for(whole + 100, 20000);
    Sleep(500);
    got = collector_->received();
    EXPECT_EQ(got.size(), whole + 100);
    std::vector<int> later(100);
    for (int i = 0; i < 100; ++i)
        later[i] = i;
    EXPECT_EQ(received_by_tag(got)["later"], later);
}

TEST_P(ReliableForwarding, ACollectorThatStopsIsWaitedFor)
{
    zeltool({"log", "write", log_name("s"), "start"});
    Following forwarder({"log", "forward", log_name("s"), "--to", url(), "--state", state(), "--from-start"});
    ASSERT_EQ(collector_->wait_for(1, 20000).size(), 1u) << forwarder.text();
    HANDLE writer = start_writer("write \"" + log_name("s") + "\" one 200 100000000");
    WaitForSingleObject(writer, 120000);
    CloseHandle(writer);
    ASSERT_EQ(collector_->wait_for(201).size(), 201u) << forwarder.text();
    collector_->stop();
    writer = start_writer("write \"" + log_name("s") + "\" two 200 100000000");
    WaitForSingleObject(writer, 120000);
    CloseHandle(writer);
    Sleep(5000);
    ASSERT_TRUE(collector_->start());
    ASSERT_TRUE(forwarder.wait_for("trying again")) << forwarder.text();
    writer = start_writer("write \"" + log_name("s") + "\" three 200 100000000");
    WaitForSingleObject(writer, 120000);
    CloseHandle(writer);
    std::vector<zel::test::Received> got;
    for (int i = 0; i < 600 && received_by_tag(got = collector_->received())["three"].size() < 200; ++i)
        Sleep(100);
    std::map<std::string, std::vector<int>> tags = received_by_tag(got);
    std::vector<int> all(200);
    for (int i = 0; i < 200; ++i)
        all[i] = i;
    EXPECT_EQ(tags["one"], all);
    EXPECT_EQ(tags["three"], all);
    // Over RELP nothing is lost; over TCP only what sat in the socket's
    // buffers when the collector went: records just before the outage.
    if (std::string(GetParam()) == "relp") {
        // Each record's first arrival, in order (one the collector took but
        // could not acknowledge as it stopped comes again).
        std::vector<int> first;
        for (int n : tags["two"])
            if (std::find(first.begin(), first.end(), n) == first.end())
                first.push_back(n);
        EXPECT_EQ(first, all) << forwarder.text();
    } else {
        const std::vector<int> &two = tags["two"];
        for (size_t i = 0; i < two.size(); ++i)
            EXPECT_EQ(two[i], int(200 - two.size() + i)) << "a record missing past the outage's start";
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, ReliableForwarding, testing::Values("relp", "tcp"), row_name);

// A collector that takes part of a message and closes: the forwarder says so,
// connects again and sends on, each message whole.
TEST_F(Zeltool, ForwardGoesOnAfterACollectorClosesMidMessage)
{
    unsigned short port = 0;
    SOCKET listener = zel::test::loopback_socket(SOCK_STREAM, &port);
    ASSERT_NE(listener, INVALID_SOCKET);
    listen(listener, 4);
    std::string second;
    HANDLE first_closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread fake([&] {
        SOCKET first = accept(listener, nullptr, nullptr);
        char part[10];
        recv(first, part, sizeof part, MSG_WAITALL);
        closesocket(first);
        SetEvent(first_closed);
        // A forwarder that never comes back must not hold the test.
        fd_set waiting;
        FD_ZERO(&waiting);
        FD_SET(listener, &waiting);
        timeval patience = {20, 0};
        if (select(0, &waiting, nullptr, nullptr, &patience) != 1)
            return;
        SOCKET again = accept(listener, nullptr, nullptr);
        DWORD timeout = 20000;
        setsockopt(again, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout), sizeof timeout);
        char chunk[4096];
        int got = 0;
        while (!contains(second, "last one") && (got = recv(again, chunk, sizeof chunk, 0)) > 0)
            second.append(chunk, size_t(got));
        closesocket(again);
    });
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += suite_record("INFO", "svc", 1, "record " + std::to_string(i));
    put_log("\\cut" + session() + ".log", text);
    Following forwarder({"log", "forward", root() + "\\cut.log", "--to",
                         "tcp://127.0.0.1:" + std::to_string(port), "--from-start"});
    // Written to the socket, the first records count as taken, as TCP can
    // tell no more; the next record's write finds the connection closed.
    EXPECT_EQ(WaitForSingleObject(first_closed, 20000), WAIT_OBJECT_0);
    {
        // Shared as the library shares it: the forwarder may be looking.
        HANDLE file = CreateFileW((root_ + widen("\\cut" + session() + ".log")).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        const std::wstring last = widen(suite_record("INFO", "svc", 1, "last one"));
        std::wstring lines;
        for (wchar_t unit : last)
            lines += unit == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, unit);
        DWORD written = 0;
        WriteFile(file, lines.data(), DWORD(lines.size() * 2), &written, nullptr);
        CloseHandle(file);
    }
    fake.join();
    closesocket(listener);
    CloseHandle(first_closed);
    EXPECT_TRUE(forwarder.wait_for("the collector")) << forwarder.text();
    // The second connection holds whole octet-counted messages only, up to the last.
    size_t at = 0, messages = 0;
    while (at < second.size()) {
        const size_t space = second.find(' ', at);
        ASSERT_NE(space, std::string::npos);
        const size_t size = std::stoul(second.substr(at, space - at));
        ASSERT_LE(space + 1 + size, second.size()) << "a message cut short";
        EXPECT_TRUE(second.substr(space + 1, 3) == "<13") << second.substr(space + 1, 20);
        at = space + 1 + size;
        ++messages;
    }
    EXPECT_TRUE(contains(second, "last one"));
    EXPECT_GT(messages, 0u);
}

// Several logs through one connection, with one state file, given in any order.
TEST_P(ReliableForwarding, SeveralLogsShareAStateFile)
{
    const auto write = [&](const char *log, const char *tag, int count) {
        HANDLE writer = start_writer("write \"" + log_name(log) + "\" " + tag + " " + std::to_string(count) + " 100000000");
        WaitForSingleObject(writer, 120000);
        CloseHandle(writer);
    };
    write("one", "a", 50);
    write("two", "b", 70);
    const std::vector<std::string> both = {"log", "forward", log_name("one"), log_name("two"), "--to", url(),
                                           "--state", state(), "--once", "--from-start"};
    const Outcome first = zeltool(both);
    ASSERT_EQ(first.code, 0u) << first.err;
    EXPECT_TRUE(contains(first.out, "forwarded 50 records") && contains(first.out, "forwarded 70 records")) << first.out;
    write("one", "c", 30);
    write("two", "d", 20);
    const Outcome second = zeltool({"log", "forward", log_name("two"), log_name("one"), "--to", url(), "--state",
                                    state(), "--once"});
    ASSERT_EQ(second.code, 0u) << second.err;
    collector_->wait_for(170, 20000);
    Sleep(300);
    std::map<std::string, std::vector<int>> tags = received_by_tag(collector_->received());
    const auto upto = [](int count) {
        std::vector<int> all(count);
        for (int i = 0; i < count; ++i)
            all[i] = i;
        return all;
    };
    EXPECT_EQ(tags["a"], upto(50));
    EXPECT_EQ(tags["b"], upto(70));
    EXPECT_EQ(tags["c"], upto(30));
    EXPECT_EQ(tags["d"], upto(20));
    // One log fewer is another set of logs.
    const Outcome fewer = zeltool({"log", "forward", log_name("one"), "--to", url(), "--state", state(), "--once"});
    EXPECT_EQ(fewer.code, 1u);
    EXPECT_TRUE(contains(fewer.err, "other logs")) << fewer.err;
}

// Ctrl+C sends what was read, saves the bookmark and exits 0: a restart
// sends nothing again.
TEST_P(ReliableForwarding, CtrlCSavesTheBookmarkAndExits0)
{
    HANDLE writer = start_writer("write \"" + log_name("c") + "\" c 300 100000000");
    WaitForSingleObject(writer, 120000);
    CloseHandle(writer);
    const std::vector<std::string> words = {"log", "forward", log_name("c"), "--to", url(), "--state", state(), "--from-start"};
    HANDLE out_read, out_write;
    inheritable_pipe(&out_read, &out_write, false);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(start_zeltool(words, nullptr, out_write, out_write, &process, CREATE_NEW_CONSOLE));
    CloseHandle(out_write);
    CloseHandle(process.hThread);
    std::string said;
    std::thread reader([&] { said = drain(out_read); });
    EXPECT_EQ(collector_->wait_for(300).size(), 300u);
    // Ctrl+C on the forwarder's console.
    const Interrupted stop = interrupt(process);
    reader.join();
    CloseHandle(out_read);
    ASSERT_TRUE(stop.sent) << "the console's Ctrl+C cannot be sent here: " << stop.error;
    ASSERT_TRUE(stop.ended);
    EXPECT_EQ(stop.code, 0u) << said;
    EXPECT_TRUE(contains(said, "forwarded 300 records")) << said;
    ASSERT_EQ(zeltool({"log", "forward", log_name("c"), "--to", url(), "--state", state(), "--once"}).code, 0u);
    Sleep(500);
    EXPECT_EQ(collector_->received().size(), 300u);
}

TEST_F(Zeltool, ForwardRefusesABadCommandLineAndADamagedStateFile)
{
    put_log("\\st" + session() + ".log", suite_record("INFO", "svc", 1, "one"));
    const std::string log = root() + "\\st.log", state = root() + "\\st.state";
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {"log", "forward", log},
             {"log", "forward", log, "--to", "http://127.0.0.1:514"},
             {"log", "forward", log, "--to", "tcp://127.0.0.1"},
             {"log", "forward", log, "--to", "tcp://127.0.0.1:0"},
             {"log", "forward", log, "--to", "tcp://127.0.0.1:70000"},
             {"log", "forward", log, "--to", "tcp://a;b:514"},
             {"log", "forward", log, "--to", "tcp://[::1:514"},
             {"log", "forward", log, "--to", "tcp://h:514", "--format", "xml"},
             {"log", "forward", log, "--to", "tcp://h:514", "--facility", "local9"},
             {"log", "forward", "--to", "tcp://h:514"},
             {"log", "forward", log, log, "--to", "tcp://h:514"},
         }) {
        SCOPED_TRACE(words.back());
        expect_usage_error(zeltool(words));
    }
    // A state file made by a first run (nothing to send: no collector needed).
    ASSERT_EQ(zeltool({"log", "forward", log, "--to", "tcp://127.0.0.1:9", "--state", state, "--once"}).code, 0u);
    HANDLE file = CreateFileW(widen(state).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string whole(4096, '\0');
    DWORD got = 0;
    ReadFile(file, whole.data(), DWORD(whole.size()), &got, nullptr);
    CloseHandle(file);
    whole.resize(got);
    ASSERT_TRUE(whole.starts_with("zeltool log forward state 2\n")) << whole;
    // Cut in half, or another log's: refused at once, kept, never reset.
    put_log("\\other" + session() + ".log", "x\n");
    const struct {
        std::string bytes, other_log, reason;
    } cases[] = {{whole.substr(0, whole.size() / 2), "", "cut short"},
                 {whole, root() + "\\other.log", "other logs"}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.reason);
        put_file("\\st.state", row.bytes);
        DeleteFileW(widen(state + ".kept").c_str());
        const Outcome run = zeltool({"log", "forward", row.other_log.empty() ? log : row.other_log, "--to",
                                     "tcp://127.0.0.1:9", "--state", state, "--once"});
        EXPECT_EQ(run.code, 1u);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_TRUE(contains(run.err, row.reason) && contains(run.err, "kept as")) << run.err;
        EXPECT_EQ(GetFileAttributesW(widen(state).c_str()), INVALID_FILE_ATTRIBUTES);
        HANDLE kept = CreateFileW(widen(state + ".kept").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        std::string held(4096, '\0');
        ReadFile(kept, held.data(), DWORD(held.size()), &got, nullptr);
        CloseHandle(kept);
        EXPECT_EQ(held.substr(0, got), row.bytes);
    }
}

// --once sends everything the log held when it began, however many batches
// (256 KiB of the log each) a record spans: here the last record begins in
// the first batch and ends in the third, held as the last of its file.
TEST_P(ReliableForwarding, OnceSendsARecordLongerThanABatch)
{
    const std::string big(200000, 'x');
    put_log(log_file("big"), suite_record("INFO", "svc", 1, "before " + std::string(100000, 'b')) +
                                 suite_record("INFO", "svc", 2, big));
    const std::vector<std::string> once = {"log", "forward", log_name("big"), "--to", url(), "--state", state(),
                                           "--from-start", "--once"};
    const Outcome run = zeltool(once);
    ASSERT_EQ(run.code, 0u) << run.err;
    EXPECT_TRUE(contains(run.out, "forwarded 2 records")) << run.out;
    const std::vector<zel::test::Received> got = collector_->wait_for(2, 20000);
    ASSERT_EQ(got.size(), 2u) << run.out;
    EXPECT_TRUE(got[1].raw.ends_with(" - \xEF\xBB\xBF" + big)) << got[1].raw.size();
    // The bookmark is past it: the next run sends nothing.
    const Outcome again = zeltool(once);
    ASSERT_EQ(again.code, 0u) << again.err;
    EXPECT_TRUE(contains(again.out, "forwarded 0 records")) << again.out;
    Sleep(300);
    EXPECT_EQ(collector_->received().size(), 2u);
}

// A stop whose last save fails is no clean stop: it says so on one line and
// exits 1.  The state file's temporary name is taken by a directory once the
// forwarder runs, so every save after that fails.
TEST_P(ReliableForwarding, CtrlCWhoseLastSaveFailsExits1)
{
    HANDLE writer = start_writer("write \"" + log_name("f") + "\" f 100 100000000");
    WaitForSingleObject(writer, 120000);
    CloseHandle(writer);
    const std::vector<std::string> words = {"log", "forward", log_name("f"), "--to", url(), "--state", state(), "--from-start"};
    HANDLE out_read, out_write, err_read, err_write;
    inheritable_pipe(&out_read, &out_write, false);
    inheritable_pipe(&err_read, &err_write, false);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(start_zeltool(words, nullptr, out_write, err_write, &process, CREATE_NEW_CONSOLE));
    CloseHandle(out_write);
    CloseHandle(err_write);
    CloseHandle(process.hThread);
    std::string said, complained;
    std::thread reader([&] { said = drain(out_read); });
    std::thread err_reader([&] { complained = drain(err_read); });
    EXPECT_EQ(collector_->wait_for(100).size(), 100u);
    const std::wstring blocked = widen(state() + ".tmp");
    EXPECT_TRUE(CreateDirectoryW(blocked.c_str(), nullptr)) << GetLastError();
    writer = start_writer("write \"" + log_name("f") + "\" g 50 100000000");
    WaitForSingleObject(writer, 120000);
    CloseHandle(writer);
    EXPECT_EQ(collector_->wait_for(150).size(), 150u);
    const Interrupted stop = interrupt(process);
    reader.join();
    err_reader.join();
    CloseHandle(out_read);
    CloseHandle(err_read);
    RemoveDirectoryW(blocked.c_str());
    ASSERT_TRUE(stop.sent) << "the console's Ctrl+C cannot be sent here: " << stop.error;
    ASSERT_TRUE(stop.ended);
    EXPECT_EQ(stop.code, 1u) << said << complained;
    EXPECT_TRUE(contains(said, "forwarded 150 records")) << said;
    // The last line says the save failed and what a restart will do.
    const size_t last = complained.rfind('\n', complained.size() - 2);
    const std::string line = complained.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_TRUE(contains(line, "cannot be made") && contains(line, "a restart sends again")) << complained;
}

} // namespace
