// Signature checks and guarded loading, on real files under Wine: an
// unsigned copy of the test plug-in, a copy signed for this run (ctest's
// fixture loader_signed_plugin), that copy with one byte changed, a text file
// and a missing file.  The trust service's other answers come through the
// seam.  The refusal log's directory is read once per process, so every test
// needs a process of its own (ctest runs each test that way).
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <string.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lifecycle/lifecycle.h"
#include "loader/loader.h"
#include "support/allocator_log.h"
#include "support/host_facts.h"
#include "support/log_file.h"
#include "support/scratch_registry.h"
#include "support/seam.h"
#include "support/unix_command.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::kEnvironment;
using zel::test::kProduct;
using zel::test::Swap;

// The path starts below a root and names none, so set_switch can put the same key under the user's
// scratch root and under the machine's.
const std::string kSecurityChecks = kProduct + std::string("\\" ZEL_COMMON_COMPONENT "\\" ZEL_SECURITY_CHECKS_SUBKEY);
// With these flags Windows looks for a library's dependencies in the library's own directory and
// in System32, not in the current directory or along PATH. The first flag also demands a fully
// qualified path, which is why a relative name ends in ERROR_INVALID_PARAMETER in
// FailuresGiveNullAndTheirCode.
constexpr DWORD kQuietAndRestricted = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// The test's paths are ASCII but for the names a test gives on purpose.
std::string ascii(const std::wstring &text) { return std::string(text.begin(), text.end()); }

// The result keeps its trailing backslash (the + 1), so callers append a file name directly.
std::wstring program_directory()
{
    wchar_t path[MAX_PATH];
    // The call that fills the buffer also gives the string's length. Both arguments are evaluated
    // before the constructor reads the buffer, so it finds the finished path.
    const std::wstring program(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return program.substr(0, program.find_last_of(L'\\') + 1);
}

// Stands in for the trust service when `answer` is set (status and last
// error), else watches the real one; every call is recorded as it arrives,
// with the number of refusal lines the log held at that moment.  The real
// service reads its providers from the registry, so it is called with the
// process's own registry roots: behind the scratch ones Wine finds no
// provider and trusts every file.
struct TrustCalls {
    // The request and the file information are copied, because the caller may change or drop them
    // once the call returns. Pointers inside the copies still lead to the caller's memory, so the
    // path's text is kept separately and tests read `path`, not file.pcwszFilePath.
    struct Call {
        HWND window;
        GUID action;
        zel::TrustRequest request;
        WINTRUST_FILE_INFO file;
        std::wstring path;
        size_t logged;
    };
    // The recorder's state is static because the seam takes a plain function pointer, which cannot
    // carry an object.
    static inline std::vector<Call> calls;
    // When set, first is the status that verify returns and second the last error it leaves.
    // ZELVerifySignature is tested on both, since one status can lead to different lines.
    static inline std::optional<std::pair<LONG, DWORD>> answer;
    // verify calls this without a null check, so Loader::SetUp must set it before the first
    // signature check.
    static inline size_t (*count_logged)() = nullptr;
    static inline HKEY scratch_user = nullptr, scratch_machine = nullptr;
    // A recognisable value, never used as a real handle: the faked verification hands it out, and
    // the test looks for it again in the close.
    static inline const HANDLE kState = reinterpret_cast<HANDLE>(0x5EED);

    // The call is recorded before anything answers it. A recorded request therefore shows what the
    // library passed in, not what the service wrote back: the first call's state handle is still
    // null there.
    static LONG WINAPI verify(HWND window, GUID *action, LPVOID data)
    {
        auto *request = static_cast<zel::TrustRequest *>(data);
        // count_logged() reads the log at this moment. For a close, the number shows whether the
        // refusal line had already been written.
        Call call{window, *action, *request, {}, {}, count_logged()};
        if (request->data.pFile != nullptr) {
            call.file = *request->data.pFile;
            if (call.file.pcwszFilePath != nullptr)
                call.path = call.file.pcwszFilePath;
        }
        calls.push_back(call);
        if (!answer) {
            // A null key gives the process its own root back. The override holds for the whole
            // process, so both scratch roots must be in place again before returning, or the
            // library's next registry read would miss the test's values.
            RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
            const LONG status = WinVerifyTrust(window, action, data);
            // The last error is taken before the registry calls below can replace it and is put
            // back after them, because the library chooses its message by it when the status is
            // TRUST_E_NOSIGNATURE.
            const DWORD last_error = GetLastError();
            RegOverridePredefKey(HKEY_CURRENT_USER, scratch_user);
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch_machine);
            SetLastError(last_error);
            return status;
        }
        // A faked close always succeeds and leaves the last error alone: `answer` describes the
        // verification and not the close that follows it.
        if (request->data.dwStateAction == WTD_STATEACTION_CLOSE)
            return 0;
        request->data.hWVTStateData = kState;
        SetLastError(answer->second);
        return answer->first;
    }

    TrustCalls()
    {
        // Static members outlive the object, so each new recorder starts them afresh. With
        // `answer` empty the real service is asked until a test sets one.
        calls.clear();
        answer.reset();
    }
    Swap<decltype(platform.WinVerifyTrust)> swap{platform.WinVerifyTrust, verify};
};

// Watches the load: what it was asked for and the thread's error mode meanwhile.
struct LoadCalls {
    struct Call {
        std::wstring name;
        HANDLE file;
        DWORD flags;
        UINT mode;
    };
    static inline std::vector<Call> calls;
    LoadCalls() { calls.clear(); }
    Swap<decltype(platform.LoadLibraryExW)> swap{
        platform.LoadLibraryExW, [](LPCWSTR name, HANDLE file, DWORD flags) -> HMODULE {
            // The mode is sampled before the real load starts, so it is the one the library has
            // set for the load.
            calls.push_back({name, file, flags, GetThreadErrorMode()});
            return LoadLibraryExW(name, file, flags);
        }};
};

// Counts the library's registry key opens.
struct KeyOpens {
    static inline int count = 0;
    KeyOpens() { count = 0; }
    Swap<decltype(platform.RegOpenKeyExA)> swap{
        platform.RegOpenKeyExA, [](HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key) -> LONG {
            // Attempts are counted, including those that find no key, so a count of 0 means the
            // registry was not consulted through this call at all.
            ++count;
            return RegOpenKeyExA(root, path, options, access, key);
        }};
};

class Loader : public zel::test::ScratchRegistry {
protected:
    void SetUp() override
    {
        // A process in which the library is already initialised may have settled its log
        // directory, and this test's directory would then be ignored.
        ASSERT_EQ(zel::InitializedFlag.load(), 0) << "this test needs a fresh process (ctest runs one per test)";
        // The base comes first because user_ and machine_ are needed below: TrustCalls gets copies
        // of them, and the log directory is written under user_.
        ScratchRegistry::SetUp();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const char *test = testing::UnitTest::GetInstance()->current_test_info()->name();
        // Process number and test name together keep tests that run side by side out of each
        // other's files.
        directory_ = std::wstring(temp) + L"zel_loader_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                     std::wstring(test, test + strlen(test));
        // Creation also fails when the directory exists, so no test starts among files left by
        // another.
        ASSERT_TRUE(CreateDirectoryW(directory_.c_str(), nullptr));
        current_ = this;
        TrustCalls::count_logged = count_refusals;
        TrustCalls::scratch_user = user_;
        TrustCalls::scratch_machine = machine_;
        // This must come before the first refusal, when the library looks for its log directory.
        put_string(user_, kEnvironment, "IVORNLOG", ascii(directory_));
    }

    void TearDown() override
    {
        current_ = nullptr;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((directory_ + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW(file(found.cFileName).c_str());
            while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(directory_.c_str());
        // Folders and links that a test made below its directory.
        if (zel::test::under_wine() && zel::test::exists(directory_))
            zel::test::unix_command(L"/bin/rm -rf " + zel::test::unix_path(directory_));
        ScratchRegistry::TearDown();
    }

    std::wstring file(const std::wstring &name) const { return directory_ + L"\\" + name; }
    std::wstring plugin_copy(const std::wstring &name) const
    {
        EXPECT_TRUE(CopyFileW((program_directory() + L"plugin.dll").c_str(), file(name).c_str(), FALSE));
        return file(name);
    }
    // The other build of the plug-in, whose answer is 7 (the plug-in's: 42).
    std::wstring other_copy(const std::wstring &name) const
    {
        EXPECT_TRUE(CopyFileW((program_directory() + L"plugin_other.dll").c_str(), file(name).c_str(), FALSE));
        return file(name);
    }
    static int answer(HMODULE module)
    {
        const auto call = reinterpret_cast<int (*)()>(
            reinterpret_cast<void *>(GetProcAddress(module, "zel_plugin_answer")));
        return call != nullptr ? call() : -1;
    }
    static std::wstring signed_plugin() { return program_directory() + L"signed\\plugin_signed.dll"; }

    // The refusal log, named with the session number outside session 0.
    std::string log_path() const
    {
        return ascii(directory_) + "\\VERIFYSIGN" + zel::test::session_suffix() + ".LOG";
    }
    // Its records, each checked for its date and time and given without them.
    std::vector<std::wstring> refusals() const
    {
        // The pattern covers exactly 18 characters: 8 for the date, 8 for the time and a space
        // after each. The slices below rely on that width.
        static const std::wregex stamp(LR"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d )");
        std::vector<std::wstring> messages;
        // No file means no refusal yet, which is a normal answer: an empty list.
        if (!zel::test::file_exists(log_path()))
            return messages;
        for (const std::wstring &line : zel::test::lines_of(log_path())) {
            EXPECT_TRUE(line.size() >= 18 && std::regex_match(line.substr(0, 18), stamp)) << ascii(line);
            // A line too short for a stamp is kept whole, so that a failing comparison shows what
            // was really in the log.
            messages.push_back(line.size() >= 18 ? line.substr(18) : line);
        }
        return messages;
    }
    // Static so that it fits TrustCalls::count_logged, and it reaches the running test through
    // current_. Each call reads the log file again.
    static size_t count_refusals() { return current_->refusals().size(); }
    std::wstring last_refusal() const
    {
        const std::vector<std::wstring> lines = refusals();
        EXPECT_FALSE(lines.empty());
        return lines.empty() ? L"" : lines.back();
    }

    static std::wstring not_signed(const std::wstring &path) { return L"The file " + path + L" is not signed."; }
    static std::wstring other_status(const std::wstring &code, const std::wstring &path)
    {
        return L"Error 0x" + code + L" in verifying signature of file " + path + L".";
    }

    // Puts the switch in the user's or the machine's key, or takes it away.
    void set_switch(std::optional<DWORD> user, std::optional<DWORD> machine, bool empty_user_key = false)
    {
        // Both keys go first, so nothing from the preceding case remains. When there is no key yet
        // the deletion fails, which does not matter.
        RegDeleteTreeA(user_, kSecurityChecks.c_str());
        RegDeleteTreeA(machine_, kSecurityChecks.c_str());
        if (user)
            put_dword(user_, kSecurityChecks, "VerifySignature", *user);
        // The key is created and its handle closed at once: what counts is that the key exists
        // without the value.
        if (empty_user_key)
            RegCloseKey(create(user_, kSecurityChecks));
        if (machine)
            put_dword(machine_, kSecurityChecks, "VerifySignature", *machine);
    }

    // Kept without a trailing backslash; file() puts one in.
    std::wstring directory_;
    inline static Loader *current_ = nullptr;
    TrustCalls trust_; // every check of every test goes through it
};

// ---- the signature check ---------------------------------------------------------

TEST_F(Loader, TheTrustServiceIsAskedForOneVerificationAndItsClose)
{
    // The answer is faked and the test creates no file at this path. There is nothing to hold
    // open, so hFile is expected to be null below; TheCheckedFileIsHeldUntilItIsLoaded covers the
    // case with a handle.
    trust_.answer = {ERROR_SUCCESS, 0};
    const std::wstring path = L"C:\\plug-ins\\a.dll";
    EXPECT_EQ(ZELVerifySignature(path.c_str(), 1), 1);

    ASSERT_EQ(trust_.calls.size(), 2u);
    const GUID generic_verify_v2 = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // The verification and the close must agree in every field checked here. Only the action and
    // the state handle differ, and they are compared after the loop.
    for (const TrustCalls::Call &call : trust_.calls) {
        const WINTRUST_DATA &data = call.request.data;
        EXPECT_EQ(call.window, nullptr);
        EXPECT_TRUE(IsEqualGUID(call.action, generic_verify_v2));
        // The size in a 64-bit build: 80 bytes up to and including dwUIContext, and 8 for the
        // pSignatureSettings pointer that the request carries after `data`. The 32 for the file
        // information below is also the 64-bit size.
        EXPECT_EQ(data.cbStruct, 88u);
        EXPECT_EQ(data.pPolicyCallbackData, nullptr);
        EXPECT_EQ(data.pSIPClientData, nullptr);
        EXPECT_EQ(data.dwUIChoice, DWORD(WTD_UI_NONE));
        EXPECT_EQ(data.fdwRevocationChecks, DWORD(WTD_REVOKE_NONE));
        EXPECT_EQ(data.dwUnionChoice, DWORD(WTD_CHOICE_FILE));
        EXPECT_NE(data.pFile, nullptr);
        EXPECT_EQ(data.pwszURLReference, nullptr);
        EXPECT_EQ(data.dwProvFlags, DWORD(WTD_REVOCATION_CHECK_NONE));
        EXPECT_EQ(data.dwUIContext, 0u);
        EXPECT_EQ(call.request.pSignatureSettings, nullptr);
        EXPECT_EQ(call.file.cbStruct, 32u);
        EXPECT_EQ(call.path, path);
        EXPECT_EQ(call.file.hFile, nullptr);
        EXPECT_EQ(call.file.pgKnownSubject, nullptr);
    }
    EXPECT_EQ(trust_.calls[0].request.data.dwStateAction, DWORD(WTD_STATEACTION_VERIFY));
    EXPECT_EQ(trust_.calls[0].request.data.hWVTStateData, nullptr);
    EXPECT_EQ(trust_.calls[1].request.data.dwStateAction, DWORD(WTD_STATEACTION_CLOSE));
    EXPECT_EQ(trust_.calls[1].request.data.hWVTStateData, TrustCalls::kState) << "the close gets the verification's state";
    EXPECT_TRUE(refusals().empty());
}

TEST_F(Loader, RealFilesGetTheTrustServicesAnswer)
{
    ZEL_SKIP_UNLESS_WINE("the trust service trusts the run's self-signed certificate, and gives its own codes for "
                         "text and missing files");
    const std::wstring signed_copy = file(L"signed.dll");
    ASSERT_TRUE(CopyFileW(signed_plugin().c_str(), signed_copy.c_str(), FALSE))
        << "the signed plug-in comes from ctest's fixture loader_signed_plugin";
    EXPECT_EQ(ZELVerifySignature(signed_copy.c_str(), 1), 1);
    EXPECT_FALSE(zel::test::file_exists(log_path())) << "a trusted file touches no file";
    EXPECT_EQ(trust_.calls.size(), 2u);

    // One byte of the DOS stub changed: still a loadable image, but not the
    // one that was signed.
    const std::wstring tampered = file(L"tampered.dll");
    std::string bytes = zel::test::file_bytes(ascii(signed_copy));
    // The DOS header takes the first 0x40 bytes and e_lfanew says where the PE header starts. If
    // that is beyond 0x60, the byte at 0x60 lies in the stub between them, and changing it touches
    // neither header.
    ASSERT_GT(*reinterpret_cast<const LONG *>(bytes.data() + offsetof(IMAGE_DOS_HEADER, e_lfanew)), 0x60);
    // An exclusive or with a non-zero value always changes the byte, whatever it was.
    bytes[0x60] ^= 0x20;
    HANDLE out = CreateFileW(tampered.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(out, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(out);

    const std::wstring text = file(L"notes.txt");
    out = CreateFileW(text.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // 12 is the length of the text with its line end, 10 + 2, without the terminating zero.
    WriteFile(out, "plain text\r\n", 12, &written, nullptr);
    CloseHandle(out);

    const std::wstring unsigned_copy = plugin_copy(L"unsigned.dll");
    // Characters no narrow message could hold reach the log as they are.
    const std::wstring wide_name = plugin_copy(L"unsigned \x4E2D\xD83D\xDE00.dll");
    // Each path stands beside the line it must produce. Codes are written in hexadecimal without
    // leading zeros, so the missing file, ERROR_FILE_NOT_FOUND, reads "Error 0x2".
    const std::pair<std::wstring, std::wstring> cases[] = {
        {unsigned_copy, not_signed(unsigned_copy)},
        {wide_name, not_signed(wide_name)},
        {text, other_status(L"800b0003", text)},
        {file(L"missing.dll"), other_status(L"2", file(L"missing.dll"))},
        {tampered, other_status(L"80096010", tampered)},
    };
    // The log is not emptied between cases, so its expected length grows by one each time.
    size_t logged = 0;
    for (const auto &[path, line] : cases) {
        SCOPED_TRACE(ascii(path));
        trust_.calls.clear();
        EXPECT_EQ(ZELVerifySignature(path.c_str(), 1), 0);
        const std::vector<std::wstring> lines = refusals();
        ASSERT_EQ(lines.size(), ++logged);
        EXPECT_EQ(lines.back(), line);
        ASSERT_EQ(trust_.calls.size(), 2u);
        EXPECT_EQ(trust_.calls[1].request.data.dwStateAction, DWORD(WTD_STATEACTION_CLOSE));
        EXPECT_EQ(trust_.calls[1].logged, logged) << "the line is written before the close";
    }
}

TEST_F(Loader, EveryStatusHasItsLine)
{
    const std::wstring path = L"C:\\plug-ins\\a.dll";
    struct Case {
        LONG status;
        DWORD last_error;
        const wchar_t *line; // null: trusted
    };
    // For TRUST_E_NOSIGNATURE the last error decides: three values mean "not signed", any other is
    // an unknown error. With other statuses it does not count, as the 0x800B0101 row shows by
    // pairing its status with one of those three values.
    const Case cases[] = {
        {ERROR_SUCCESS, 0, nullptr},
        {TRUST_E_NOSIGNATURE, DWORD(TRUST_E_NOSIGNATURE), L"The file C:\\plug-ins\\a.dll is not signed."},
        {TRUST_E_NOSIGNATURE, DWORD(TRUST_E_SUBJECT_FORM_UNKNOWN), L"The file C:\\plug-ins\\a.dll is not signed."},
        {TRUST_E_NOSIGNATURE, DWORD(TRUST_E_PROVIDER_UNKNOWN), L"The file C:\\plug-ins\\a.dll is not signed."},
        {TRUST_E_NOSIGNATURE, ERROR_FILE_NOT_FOUND,
         L"An unknown error occurred trying to verify the signature of the C:\\plug-ins\\a.dll file."},
        {TRUST_E_NOSIGNATURE, 0,
         L"An unknown error occurred trying to verify the signature of the C:\\plug-ins\\a.dll file."},
        {TRUST_E_EXPLICIT_DISTRUST, 0,
         L"Error in verifying signature of file C:\\plug-ins\\a.dll: the signature is present, but specifically "
         L"disallowed."},
        {TRUST_E_SUBJECT_NOT_TRUSTED, 0,
         L"Error in verifying signature of file C:\\plug-ins\\a.dll: the signature is present, but not trusted."},
        {CRYPT_E_SECURITY_SETTINGS, 0,
         L"Error in verifying signature of file C:\\plug-ins\\a.dll: the hash that represents the subject or the "
         L"publisher was not explicitly trusted by the admin."},
        {CRYPT_E_FILE_ERROR, 0, L"An error occurred while reading file C:\\plug-ins\\a.dll."},
        {LONG(0x800B0101), DWORD(TRUST_E_NOSIGNATURE),
         L"Error 0x800b0101 in verifying signature of file C:\\plug-ins\\a.dll."},
        {ERROR_FILE_NOT_FOUND, 0, L"Error 0x2 in verifying signature of file C:\\plug-ins\\a.dll."},
        {LONG(0xFFFFFFFF), 0, L"Error 0xffffffff in verifying signature of file C:\\plug-ins\\a.dll."},
    };
    size_t logged = 0;
    // Every status is tried with three values of the second argument, which must make no
    // difference. The 12 refused statuses therefore leave 36 lines, and the trusted one none.
    for (const Case &c : cases)
        for (int reserved : {1, 0, -1}) {
            SCOPED_TRACE(testing::Message() << std::hex << c.status << " " << c.last_error << " " << reserved);
            trust_.calls.clear();
            trust_.answer = {c.status, c.last_error};
            EXPECT_EQ(ZELVerifySignature(path.c_str(), reserved), c.line == nullptr ? 1 : 0);
            if (c.line != nullptr)
                ++logged;
            const std::vector<std::wstring> lines = refusals();
            ASSERT_EQ(lines.size(), logged);
            // The trusted case comes first, while the list is still empty and has no last line to
            // compare.
            if (c.line != nullptr) {
                EXPECT_EQ(lines.back(), c.line);
            }
            ASSERT_EQ(trust_.calls.size(), 2u) << "one verification, one close";
            EXPECT_EQ(trust_.calls[1].request.data.dwStateAction, DWORD(WTD_STATEACTION_CLOSE));
        }
}

TEST_F(Loader, ALongMessageIsCutAndANullNameIsRefused)
{
    trust_.answer = {TRUST_E_NOSIGNATURE, DWORD(TRUST_E_NOSIGNATURE)};
    const std::wstring long_name = L"C:\\" + std::wstring(600, L'n') + L".dll";
    EXPECT_EQ(ZELVerifySignature(long_name.c_str(), 1), 0);
    ASSERT_EQ(refusals().size(), 1u);
    // kRefusalRoom includes the terminating zero, so one character less of the message survives.
    EXPECT_EQ(last_refusal(), not_signed(long_name).substr(0, zel::kRefusalRoom - 1));

    // A cut that would end between the halves of a surrogate pair drops both.
    const std::wstring prefix = not_signed(L"").substr(0, 9); // "The file "
    // "The file " is 9 characters and "C:\" is 3, so the run of n's ends after kRefusalRoom - 2
    // characters. The high surrogate would take the last free place and the low one would be cut
    // off; dropping both leaves kRefusalRoom - 2.
    const std::wstring split = L"C:\\" + std::wstring(zel::kRefusalRoom - 2 - prefix.size() - 3, L'n') +
                               L"\xD83D\xDE00 and more.dll";
    EXPECT_EQ(ZELVerifySignature(split.c_str(), 1), 0);
    ASSERT_EQ(refusals().size(), 2u);
    EXPECT_EQ(last_refusal(), (prefix + split).substr(0, zel::kRefusalRoom - 2));

    trust_.calls.clear();
    // A null name counts as not trusted, yet it neither reaches the service nor adds a line: the
    // log still holds the two from above.
    EXPECT_EQ(ZELVerifySignature(nullptr, 1), 0);
    EXPECT_TRUE(trust_.calls.empty()) << "nothing to verify";
    EXPECT_EQ(refusals().size(), 2u);
}

TEST_F(Loader, ARefusalThatCannotBeLoggedStillClosesTheVerification)
{
    // This replaces the directory from SetUp and still takes effect, because no refusal has been
    // logged in this process so far. The directory named here is never created.
    put_string(user_, kEnvironment, "IVORNLOG", ascii(file(L"missing")));
    trust_.answer = {TRUST_E_NOSIGNATURE, DWORD(TRUST_E_NOSIGNATURE)};
    EXPECT_EQ(ZELVerifySignature(L"C:\\plug-ins\\a.dll", 1), 0);
    ASSERT_EQ(trust_.calls.size(), 2u);
    EXPECT_EQ(trust_.calls[1].request.data.dwStateAction, DWORD(WTD_STATEACTION_CLOSE));
    // The library must not create the log directory itself.
    EXPECT_FALSE(zel::test::file_exists(ascii(file(L"missing"))));
}

// ---- loading ----------------------------------------------------------------------

TEST_F(Loader, TheSwitchDecidesWhetherTheLoadIsVerifiedFirst)
{
    const std::wstring plugin = plugin_copy(L"unsigned.dll");
    struct Case {
        const char *what;
        int request; // -1: ZELLoadLibrary
        std::optional<DWORD> user, machine;
        bool empty_user_key, verified;
    };
    // The request must be 1 and the switch exactly 1; a switch of 2 does not count. The user's key
    // hides the machine's as soon as it exists, even without the value, so the machine's 1 works
    // only when the user has no key.
    const Case cases[] = {
        {"request 1, switch 1", 1, 1, {}, false, true},
        {"request 1, the machine's switch 1", 1, {}, 1, false, true},
        {"request 1, switch 0", 1, 0, 1, false, false},
        {"request 1, switch 2", 1, 2, {}, false, false},
        {"request 1, no switch", 1, {}, {}, false, false},
        {"request 1, a user key without the value hides the machine's 1", 1, {}, 1, true, false},
        {"request 0, switch 1", 0, 1, 1, false, false},
        {"request 2, switch 1", 2, 1, 1, false, false},
        {"ZELLoadLibrary, switch 1", -1, 1, 1, false, false},
    };
    size_t logged = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The switch changes between loads in one process, and each load must follow the value in
        // force at that moment.
        set_switch(c.user, c.machine, c.empty_user_key);
        trust_.calls.clear();
        KeyOpens opens;
        // 99 is a value the library should not leave behind, so the 0 expected after a success
        // shows that it was written.
        DWORD error = 99;
        HMODULE module = c.request < 0 ? ZELLoadLibrary(ascii(plugin).c_str(), &error)
                                       : ZELLoadLibraryEx(ascii(plugin).c_str(), c.request, &error);
        ASSERT_NE(module, nullptr) << "an unsigned library is loaded all the same";
        EXPECT_EQ(error, 0u);
        // Finding the export shows that the module is the plug-in and can be used, although its
        // signature was refused.
        EXPECT_NE(GetProcAddress(module, "zel_plugin_answer"), nullptr);
        FreeLibrary(module);

        EXPECT_EQ(trust_.calls.size(), c.verified ? 2u : 0u);
        if (c.verified)
            ++logged;
        const std::vector<std::wstring> lines = refusals();
        ASSERT_EQ(lines.size(), logged);
        if (c.verified) {
            EXPECT_EQ(lines.back(), not_signed(plugin));
        }
        // A request other than 1 settles the matter by itself, so the switch is not even looked
        // up. No count is asserted for request 1.
        if (c.request != 1) {
            EXPECT_EQ(opens.count, 0) << "the registry is not read";
        }
    }
}

TEST_F(Loader, TheFileVerifiedIsTheFileLoaded)
{
    set_switch(1, {});
    // The first name holds one character each of two, three and four bytes. In the second, 0x80
    // cannot begin a UTF-8 sequence, so the name is not valid UTF-8 and the code page applies.
    const std::pair<std::string, std::wstring> cases[] = {
        // Valid UTF-8 is read as UTF-8.
        {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80.dll", L"\xE9\x4E2D\xD83D\xDE00.dll"},
        // Anything else in the ANSI code page (1252 here): 0x80 is the euro sign.
        {"\x80\xE9.dll", L"\x20AC\xE9.dll"},
    };
    for (const auto &[name, wide] : cases) {
        SCOPED_TRACE(name);
        const std::wstring plugin = plugin_copy(wide);
        DWORD error = 99;
        // The file was created under its wide name, whereas the library gets the raw bytes. Only
        // the right conversion finds the file.
        HMODULE module = ZELLoadLibraryEx((ascii(directory_) + "\\" + name).c_str(), 1, &error);
        ASSERT_NE(module, nullptr) << error;
        wchar_t loaded[MAX_PATH];
        const DWORD length = GetModuleFileNameW(module, loaded, MAX_PATH);
        // The comparison ignores case because Windows file names do, and the loader may report the
        // path in another case.
        EXPECT_EQ(_wcsicmp(std::wstring(loaded, length).c_str(), plugin.c_str()), 0);
        FreeLibrary(module);
        EXPECT_EQ(last_refusal(), not_signed(plugin)) << "the check named the file that was loaded";
    }
}

// Between the check and the load nobody may change the file: from inside the
// trust call, every way of putting another file in its place is refused.
struct Tampering {
    static inline std::wstring path, replacement;
    static inline std::vector<std::pair<const char *, DWORD>> refused; // how, and the code
    static inline int attempts = 0;

    // `done` is the result of a call made just before this one, so the last error is still that
    // call's. Nothing may come between them that could change it.
    static void attempt(const char *how, bool done)
    {
        ++attempts;
        if (!done)
            refused.push_back({how, GetLastError()});
    }
    static LONG WINAPI verify(HWND window, GUID *action, LPVOID data)
    {
        const auto *request = static_cast<zel::TrustRequest *>(data);
        // The attempts belong to the verification only. Making them at the close too would double
        // the five that the test expects.
        if (request->data.dwStateAction == WTD_STATEACTION_VERIFY) {
            // This open shares everything itself, so a sharing violation can only come from the
            // way the file is already held.
            HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
            attempt("overwrite", writer != INVALID_HANDLE_VALUE);
            // Should the open succeed, its handle must go at once, or the following attempts would
            // fail because of the test's own handle.
            if (writer != INVALID_HANDLE_VALUE)
                CloseHandle(writer);
            attempt("copy over", CopyFileW(replacement.c_str(), path.c_str(), FALSE));
            attempt("move over", MoveFileExW(replacement.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
            attempt("rename", MoveFileExW(path.c_str(), (path + L".moved").c_str(), 0));
            attempt("delete", DeleteFileW(path.c_str()));
        }
        // The call then goes the usual way, so it is recorded and gets its answer as in the other
        // tests.
        return TrustCalls::verify(window, action, data);
    }
};

TEST_F(Loader, TheCheckedFileIsHeldUntilItIsLoaded)
{
    set_switch(1, {});
    Tampering::path = plugin_copy(L"held.dll");
    Tampering::replacement = plugin_copy(L"replacement.dll");
    Tampering::refused.clear();
    Tampering::attempts = 0;
    // This takes the place of the fixture's hook, which Tampering::verify calls in turn. It stays
    // until the test ends, so the later check of signed.dll makes the five attempts again, after
    // the counts have been compared.
    Swap<decltype(platform.WinVerifyTrust)> tamper{platform.WinVerifyTrust, Tampering::verify};

    DWORD error = 99;
    HMODULE module = ZELLoadLibraryEx(ascii(Tampering::path).c_str(), 1, &error);
    EXPECT_EQ(Tampering::attempts, 5);
    EXPECT_EQ(Tampering::refused.size(), 5u) << "every attempt fails while the file is held";
    for (const auto &[how, code] : Tampering::refused)
        EXPECT_TRUE(code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) << how << ": " << code;
    ASSERT_NE(module, nullptr) << error;
    wchar_t loaded[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, loaded, MAX_PATH);
    EXPECT_EQ(_wcsicmp(std::wstring(loaded, length).c_str(), Tampering::path.c_str()), 0);
    FreeLibrary(module);
    // The plug-in is unsigned, so the refusal is logged and the library is loaded all the same.
    EXPECT_EQ(last_refusal(), not_signed(Tampering::path));
    ASSERT_EQ(trust_.calls.size(), 2u);
    EXPECT_NE(trust_.calls[0].file.hFile, nullptr) << "the service reads the held handle";
    EXPECT_EQ(trust_.calls[0].path, Tampering::path);

    // Once the load has returned, the file is the caller's again; the check
    // alone holds it no longer than itself.
    EXPECT_TRUE(MoveFileExW(Tampering::replacement.c_str(), Tampering::path.c_str(), MOVEFILE_REPLACE_EXISTING));
    const std::wstring signed_copy = file(L"signed.dll");
    ASSERT_TRUE(CopyFileW(signed_plugin().c_str(), signed_copy.c_str(), FALSE));
    // Only Wine trusts the run's self-signed certificate.
    if (zel::test::under_wine()) {
        EXPECT_EQ(ZELVerifySignature(signed_copy.c_str(), 1), 1) << "a check on the held handle still passes";
    } else {
        // Off Wine the answer depends on the machine, so it is ignored. What matters is the
        // deletion below, which needs the check to have let go of the file.
        ZELVerifySignature(signed_copy.c_str(), 1);
    }
    EXPECT_TRUE(DeleteFileW(signed_copy.c_str()));
}

// A file that another handle may rename or delete cannot be held, so a check
// by its path could be undone before the load: it is refused without asking
// the service, and the line says why.
TEST_F(Loader, AFileThatCannotBeHeldIsNotTrusted)
{
    const std::wstring path = plugin_copy(L"shared.dll");
    // A handle with DELETE access clashes with any later open that does not share deletion. The
    // library's attempt to hold the file therefore fails with a sharing violation.
    HANDLE other = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ZELVerifySignature(path.c_str(), 1), 0);
    EXPECT_TRUE(trust_.calls.empty()) << "nothing was checked by the path alone";
    // ERROR_SHARING_VIOLATION is 32, so as an HRESULT the line shows 0x80070020.
    wchar_t expected[zel::kRefusalRoom];
    swprintf_s(expected, zel::kRefusalRoom, L"Error 0x%x in verifying signature of file %ls.",
               unsigned(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)), path.c_str());
    EXPECT_EQ(last_refusal(), expected);
    // With the other handle gone the file can be held, and the service is asked. The result is
    // still 0, now because the copy is unsigned.
    CloseHandle(other);
    EXPECT_EQ(ZELVerifySignature(path.c_str(), 1), 0) << "held again, the file is checked";
    EXPECT_EQ(trust_.calls.size(), 2u) << "the check and its close";
}

TEST_F(Loader, TheLoadRunsQuietlyWithARestrictedSearch)
{
    // Neither flag is the one expected during the load, so both the change and the restoring can
    // be seen.
    const DWORD before = SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
    ASSERT_TRUE(SetThreadErrorMode(before, nullptr));
    const std::wstring plugin = plugin_copy(L"plugin.dll");
    // The first path loads and the second fails; the caller's mode must come back either way.
    for (const std::wstring &path : {plugin, file(L"missing.dll")}) {
        SCOPED_TRACE(ascii(path));
        LoadCalls loads;
        DWORD error = 99;
        HMODULE module = ZELLoadLibrary(ascii(path).c_str(), &error);
        EXPECT_EQ(module != nullptr, path == plugin);
        EXPECT_EQ(error, path == plugin ? 0u : DWORD(ERROR_MOD_NOT_FOUND));
        ASSERT_EQ(loads.calls.size(), 1u);
        EXPECT_EQ(loads.calls[0].name, path);
        EXPECT_EQ(loads.calls[0].file, nullptr);
        EXPECT_EQ(loads.calls[0].flags, kQuietAndRestricted);
        // Equality shows that the caller's two flags are replaced for the load, not added to.
        EXPECT_EQ(loads.calls[0].mode, UINT(SEM_FAILCRITICALERRORS));
        EXPECT_EQ(GetThreadErrorMode(), before) << "the caller's mode is back";
        if (module != nullptr)
            FreeLibrary(module);
    }
}

TEST_F(Loader, FailuresGiveNullAndTheirCode)
{
    // The restoring call may change the last error: the code is read first.
    Swap<decltype(platform.SetThreadErrorMode)> clobber{platform.SetThreadErrorMode,
                                                       [](DWORD mode, LPDWORD previous) -> BOOL {
                                                           const BOOL done = SetThreadErrorMode(mode, previous);
                                                           SetLastError(ERROR_GEN_FAILURE);
                                                           return done;
                                                       }};
    set_switch(1, {});
    LoadCalls loads;
    DWORD error = 99;
    EXPECT_EQ(ZELLoadLibraryEx(ascii(file(L"missing.dll")).c_str(), 1, &error), nullptr);
    EXPECT_EQ(error, DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(last_refusal(), other_status(L"2", file(L"missing.dll")));
    EXPECT_EQ(ZELLoadLibraryEx("plugin.dll", 1, &error), nullptr) << "a relative name";
    EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ZELLoadLibrary(ascii(file(L"missing.dll")).c_str(), nullptr), nullptr);
    EXPECT_EQ(loads.calls.size(), 3u);

    // A relative name of a file that the check can open in the current
    // folder keeps the loader's refusal too.
    plugin_copy(L"here.dll");
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_TRUE(SetCurrentDirectoryW(directory_.c_str()));
    for (const char *relative : {"here.dll", "here", ".\\here.dll"}) {
        SCOPED_TRACE(relative);
        const size_t logged = refusals().size();
        error = 99;
        HMODULE module = ZELLoadLibraryEx(relative, 1, &error);
        EXPECT_EQ(module, nullptr);
        EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(refusals().size(), logged + 1) << "the check's line";
        if (module != nullptr)
            FreeLibrary(module);
    }
    SetCurrentDirectoryW(current);

    loads.calls.clear();
    error = 99;
    EXPECT_EQ(ZELLoadLibraryEx(nullptr, 1, &error), nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(ZELLoadLibrary(nullptr, nullptr), nullptr);

    // No memory for the name's UTF-16 form: nothing is loaded.
    zel::test::AllocatorLog allocations;
    allocations.exhaust();
    EXPECT_EQ(ZELLoadLibrary(ascii(plugin_copy(L"plugin.dll")).c_str(), &error), nullptr);
    EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(loads.calls.empty());
}

TEST_F(Loader, AnErrorModeThatCannotBeSetIsNotRestored)
{
    const DWORD before = SEM_NOOPENFILEERRORBOX;
    ASSERT_TRUE(SetThreadErrorMode(before, nullptr));
    // The lambda must convert to a plain function pointer and so cannot capture, hence the static.
    // It is set to 0 on its own line because a static's initialiser would run only once.
    static int calls;
    calls = 0;
    Swap<decltype(platform.SetThreadErrorMode)> refuse{platform.SetThreadErrorMode,
                                                      [](DWORD, LPDWORD) -> BOOL {
                                                          ++calls;
                                                          return FALSE;
                                                      }};
    DWORD error = 99;
    HMODULE module = ZELLoadLibrary(ascii(plugin_copy(L"plugin.dll")).c_str(), &error);
    // Failing to change the error mode does not stop the load.
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(error, 0u);
    FreeLibrary(module);
    // The one call is the attempt to set the mode. A second would be a restore, with no earlier
    // mode to put back.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GetThreadErrorMode(), before);
}

// ---- the file checked is the file loaded ---------------------------------------

std::wstring other_file_loaded(const std::wstring &loaded, const std::wstring &checked)
{
    return L"The file loaded as " + loaded + L" is not the verified file " + checked + L".";
}

// The loader appends ".dll" to a name whose last component has no dot, and
// drops a trailing dot or space; the check holds the file that the loader
// loads, so the line names that file.
TEST_F(Loader, ANameWithoutAnExtensionIsCheckedAsTheLoaderLoadsIt)
{
    set_switch(1, {});
    const std::wstring plug = plugin_copy(L"plug.dll");
    struct Case {
        const char *what;
        std::wstring name, checked; // as given, and as the line names it
        int answer;
    };
    std::vector<Case> cases = {
        {"no extension, plug.dll beside it", file(L"plug"), plug, 42},
        {"a trailing space after the extension", file(L"plug.dll "), file(L"plug.dll "), 42},
        {"a trailing dot: the file without an extension", file(L"bare."), file(L"bare."), 7},
        {"no extension after a '/', a dot in the folder before it", file(L"d.x/plug"), file(L"d.x/plug.dll"), 7},
    };
    other_copy(L"bare");
    ASSERT_TRUE(CreateDirectoryW(file(L"d.x").c_str(), nullptr));
    other_copy(L"d.x\\plug.dll");
    // A signed file of the bare name must not vouch for plug.dll (only Wine
    // trusts the run's self-signed certificate).
    if (zel::test::under_wine()) {
        ASSERT_TRUE(CopyFileW(signed_plugin().c_str(), file(L"plug").c_str(), FALSE));
        cases.push_back({"no extension, a signed file of that name and plug.dll beside it", file(L"plug"), plug, 42});
    }
    size_t logged = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DWORD error = 99;
        HMODULE module = ZELLoadLibraryEx(ascii(c.name).c_str(), 1, &error);
        ASSERT_NE(module, nullptr) << error;
        EXPECT_EQ(answer(module), c.answer);
        FreeLibrary(module);
        const std::vector<std::wstring> lines = refusals();
        ASSERT_EQ(lines.size(), ++logged) << "one line, for the file loaded";
        EXPECT_EQ(lines.back(), not_signed(c.checked));
    }
}

// A load by a full path returns a module already loaded under that path,
// even when the file there has been renamed away (Windows allows that of a
// loaded image) and replaced since.  That module is not the file checked;
// the result is the module, as before, and a line names both.  The file
// checked, loaded at another base than its build's, gets no line.
TEST_F(Loader, AModuleLoadedEarlierUnderThePathIsComparedWithTheFileChecked)
{
    const std::wstring path = other_copy(L"plug.dll");
    HMODULE earlier = ZELLoadLibrary(ascii(path).c_str(), nullptr);
    ASSERT_NE(earlier, nullptr);
    ASSERT_TRUE(MoveFileW(path.c_str(), file(L"plug.old").c_str()));
    plugin_copy(L"plug.dll");

    set_switch(1, {});
    DWORD error = 99;
    HMODULE module = ZELLoadLibraryEx(ascii(path).c_str(), 1, &error);
    EXPECT_EQ(module, earlier) << "the module already loaded, as the loader gives it";
    EXPECT_EQ(answer(module), 7);
    std::vector<std::wstring> lines = refusals();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], not_signed(path));
    wchar_t expected[zel::kRefusalRoom];
    swprintf_s(expected, zel::kRefusalRoom, L"The module already loaded at 0x%p as %ls is not the verified file %ls.",
               static_cast<void *>(module), path.c_str(), path.c_str());
    EXPECT_EQ(lines[1], expected);
    FreeLibrary(module);
    FreeLibrary(earlier);

    // The same build at another path: loaded at another base, relocated, and
    // still the file checked.
    HMODULE first = ZELLoadLibrary(ascii(plugin_copy(L"first.dll")).c_str(), nullptr);
    ASSERT_NE(first, nullptr);
    const std::wstring second = plugin_copy(L"second.dll");
    module = ZELLoadLibraryEx(ascii(second).c_str(), 1, &error);
    ASSERT_NE(module, nullptr) << error;
    const std::string bytes = zel::test::file_bytes(ascii(second));
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(bytes.data());
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(bytes.data() + dos->e_lfanew);
    EXPECT_NE(uintptr_t(module), uintptr_t(nt->OptionalHeader.ImageBase)) << "the copy was not relocated";
    lines = refusals();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back(), not_signed(second));
    FreeLibrary(module);
    FreeLibrary(first);
}

// A copy of the plug-in with `from` replaced by `to` where it occurs once in
// the file: its headers unchanged, one section's raw data changed.
std::wstring patched_copy(const std::wstring &source, const std::wstring &target, const std::string &from,
                          const std::string &to)
{
    std::string bytes = zel::test::file_bytes(ascii(source));
    const size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.find(from, at + 1), std::string::npos) << "the bytes to patch occur once";
    if (at != std::string::npos)
        bytes.replace(at, to.size(), to);
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    CloseHandle(file);
    return target;
}

// A module loaded earlier is the file checked only when it was mapped from
// that very file.  Content cannot tell: a running module's writable data
// changes, and a copy of equal content put in place of a renamed module is
// still not the file the module came from.
TEST_F(Loader, AnEarlierModuleIsTheFileCheckedOnlyWhenItWasMappedFromIt)
{
    const std::string kAnswer("\xB8\x2A\0\0\0", 5), kValue("\x01\0\xED\x5E", 4);
    struct Case {
        const char *what;
        std::string from, to; // the earlier module's file, patched from the plug-in
        int answer;
        unsigned value;
    };
    const Case cases[] = {
        {"code alone differs (mov eax, 43)", kAnswer, std::string("\xB8\x2B\0\0\0", 5), 43, 0x5EED0001},
        {"writable data alone differs", kValue, std::string("\x02\0\xED\x5E", 4), 42, 0x5EED0002},
        {"equal content", kValue, kValue, 42, 0x5EED0001},
    };
    set_switch(1, {});
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path = file(L"plug" + std::to_wstring(++index) + L".dll");
        patched_copy(program_directory() + L"plugin.dll", path, c.from, c.to);
        HMODULE earlier = ZELLoadLibrary(ascii(path).c_str(), nullptr);
        ASSERT_NE(earlier, nullptr);
        ASSERT_TRUE(MoveFileW(path.c_str(), file(L"plug" + std::to_wstring(index) + L".old").c_str()));
        plugin_copy(L"plug" + std::to_wstring(index) + L".dll");

        const size_t logged = refusals().size();
        DWORD error = 99;
        HMODULE module = ZELLoadLibraryEx(ascii(path).c_str(), 1, &error);
        EXPECT_EQ(module, earlier);
        EXPECT_EQ(answer(module), c.answer);
        const auto *value = reinterpret_cast<volatile unsigned *>(GetProcAddress(module, "zel_plugin_value"));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, c.value);
        const std::vector<std::wstring> lines = refusals();
        EXPECT_EQ(lines.size(), logged + 2) << "the check's line and the earlier module's";
        wchar_t expected[zel::kRefusalRoom];
        swprintf_s(expected, zel::kRefusalRoom,
                   L"The module already loaded at 0x%p as %ls is not the verified file %ls.",
                   static_cast<void *>(module), path.c_str(), path.c_str());
        EXPECT_EQ(lines.back(), expected);
        FreeLibrary(module);
        FreeLibrary(earlier);
    }

    // The earlier module of the file itself, and the file at a path that
    // holds no earlier module, are the file checked.
    const std::wstring same = plugin_copy(L"same.dll");
    HMODULE earlier = ZELLoadLibrary(ascii(same).c_str(), nullptr);
    ASSERT_NE(earlier, nullptr);
    const size_t logged = refusals().size();
    DWORD error = 99;
    HMODULE module = ZELLoadLibraryEx(ascii(same).c_str(), 1, &error);
    EXPECT_EQ(module, earlier);
    EXPECT_EQ(refusals().size(), logged + 1) << "the check's line alone";
    FreeLibrary(module);
    FreeLibrary(earlier);
}

// From inside the trust call, the path is made to lead to another file
// while the checked one stays held: its parent folder renamed and made
// again, or a link on the way re-pointed.  The load goes by the held file's
// own path, so the link is not followed again, and the loaded module is
// compared with the held file.  NTFS refuses to rename a folder above an
// open file, and Windows' junctions are no Unix links: Wine shows the first
// case with its own rename rule (the held file's path it reports is then
// stale, so the line tells of it) and the second with a Unix link, the
// nearest it has to a junction.
struct Redirect {
    static inline std::wstring command;   // run by the Unix side
    static inline bool done = false;
    static LONG WINAPI verify(HWND window, GUID *action, LPVOID data)
    {
        const auto *request = static_cast<zel::TrustRequest *>(data);
        if (request->data.dwStateAction == WTD_STATEACTION_VERIFY)
            done = zel::test::unix_command(command);
        return TrustCalls::verify(window, action, data);
    }
};

// The plug-in in folders "moved" and "real", the other build in "other", and
// a Unix link "link" to "real".
class LoaderPaths : public Loader {
protected:
    void SetUp() override
    {
        Loader::SetUp();
        if (!zel::test::under_wine())
            GTEST_SKIP() << "relies on a Wine-only fact: a folder renamed above an open file, and a Unix link in "
                            "the prefix's path";
        set_switch(1, {});
        for (const wchar_t *folder : {L"moved", L"real", L"other"})
            ASSERT_TRUE(CreateDirectoryW(file(folder).c_str(), nullptr));
        plugin_copy(L"moved\\plug.dll");
        plugin_copy(L"real\\plug.dll");
        other_copy(L"other\\plug.dll");
        ASSERT_TRUE(zel::test::unix_command(L"/bin/ln -s real " + zel::test::unix_path(file(L"link"))));
        Redirect::done = false;
    }
    Swap<decltype(platform.WinVerifyTrust)> redirect_{platform.WinVerifyTrust, Redirect::verify};
};

TEST_F(LoaderPaths, AParentFolderRenamedDuringTheCheckLoadsNoFileUnnoticed)
{
    // The folder renamed and made again, with the other build in it.
    const std::wstring moved = file(L"moved\\plug.dll");
    Redirect::command = L"/bin/mv " + zel::test::unix_path(file(L"moved")) + L" " +
                        zel::test::unix_path(file(L"moved.old")) + L" && /bin/mkdir " +
                        zel::test::unix_path(file(L"moved")) + L" && /bin/cp " +
                        zel::test::unix_path(file(L"other\\plug.dll")) + L" " + zel::test::unix_path(moved);
    DWORD error = 99;
    HMODULE module = ZELLoadLibraryEx(ascii(moved).c_str(), 1, &error);
    ASSERT_TRUE(Redirect::done);
    ASSERT_NE(module, nullptr) << error;
    std::vector<std::wstring> lines = refusals();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], not_signed(moved));
    RecordProperty("answer", answer(module)); // 7 under Wine: its stale path of the held file
    if (answer(module) == 42) {
        EXPECT_EQ(lines.size(), 1u) << "the file checked was loaded";
    } else {
        ASSERT_EQ(lines.size(), 2u) << "another file was loaded, and no line says so";
        EXPECT_EQ(lines[1], other_file_loaded(moved, moved));
    }
    FreeLibrary(module);
}

TEST_F(LoaderPaths, ALinkRepointedDuringTheCheckIsNotFollowedAgain)
{
    // The link re-pointed at the other build's folder.
    const std::wstring through_link = file(L"link\\plug.dll");
    Redirect::command = L"/bin/ln -sfn other " + zel::test::unix_path(file(L"link"));
    DWORD error = 99;
    HMODULE module = ZELLoadLibraryEx(ascii(through_link).c_str(), 1, &error);
    ASSERT_TRUE(Redirect::done);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_EQ(answer(module), 42) << "the file checked is the file loaded";
    wchar_t loaded[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, loaded, MAX_PATH);
    EXPECT_EQ(_wcsicmp(std::wstring(loaded, length).c_str(), file(L"real\\plug.dll").c_str()), 0)
        << "loaded by the held file's own path";
    const std::vector<std::wstring> lines = refusals();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.back(), not_signed(through_link));
    FreeLibrary(module);
}

} // namespace
