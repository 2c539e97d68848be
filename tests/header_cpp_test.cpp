// zel.hpp as a C++ caller uses it: built against the import library only,
// calling the DLL through the header's wrappers.  The tests own the product
// key of the test prefix's registry while they run (they take turns with
// zeltool_test), and give every environment value they read a directory of
// their own.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/host_facts.h"
#include "zel.hpp"

// header_cpp_test_module.dll: a second module built from zel.hpp.
extern "C" __declspec(dllimport) void header_module_open_unnamed_log(std::error_code *error);

namespace {

namespace fs = std::filesystem;

// Checks the C++ wrappers by their effects as well as their answers: log files are read back as
// raw bytes, registry values through plain Win32 calls, and open handles through named mutexes.
// The text, error, loading, permission and host tests stand alone, while the log, path and
// registry suites share the Installation fixture, which prepares the library's registry values and
// a scratch directory. Wrappers that only report success or failure return an error code, so
// EXPECT_FALSE on such a call means that it succeeded.
constexpr char kScratchKey[] = "Software\\ZelHppTest";
constexpr wchar_t kCompanyKey[] = L"SOFTWARE\\" ZEL_WIDE(ZEL_COMPANY_KEY_NAME);

// A log's files are closed between records, so only its mutex shows whether
// a handle on it is still open: the mutex is gone once the last one closes.
bool log_is_open(const std::string &base_name)
{
    // Opens an existing mutex and does not create one, so a null result means that no handle on
    // that name is left.
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, ("zellog_" + base_name).c_str());
    if (mutex == nullptr)
        return false;
    // This probe's own handle would keep the mutex alive and make the next check report an open
    // log, so it is closed at once.
    CloseHandle(mutex);
    return true;
}

// The file a log of that name writes: outside session 0 the names carry the
// session number.
fs::path log_file(const fs::path &name)
{
    // Stays 0 if the lookup fails, which leaves the name unchanged.
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    if (session == 0)
        return name;
    fs::path file = name;
    // In session 2, for example, records.log becomes records_2.log in the same directory.
    return file.replace_filename(name.stem().string() + "_" + std::to_string(session) + name.extension().string());
}

// The records of a UTF-16LE log file, without their line ends.
std::vector<std::wstring> records_of(const fs::path &file)
{
    std::string bytes;
    // Sharing for read, write and delete lets the file be read even while another handle on it is
    // open.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    char chunk[4096];
    DWORD read = 0;
    // A file that cannot be opened skips the loop and ends as an empty list, so a missing log
    // shows up as a mismatch in the caller's comparison.
    while (handle != INVALID_HANDLE_VALUE && ReadFile(handle, chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    // Two bytes make one unit; an odd last byte is dropped by the division.
    std::wstring text(bytes.size() / 2, L'\0');
    // The low byte comes first: 0x16 followed by 0x04 gives 0x0416. Going through unsigned char
    // keeps bytes of 0x80 and above from being sign-extended into the other half.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = wchar_t(unsigned(static_cast<unsigned char>(bytes[2 * i])) |
                          unsigned(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
    std::vector<std::wstring> records;
    // Without the byte-order mark no records are returned, so a file in another encoding fails the
    // test that reads it.
    if (text.empty() || text[0] != 0xFEFF)
        return records;
    // Index 0 holds the byte-order mark, which must not become part of the first record.
    size_t start = 1;
    // Only text closed by a line end counts as a record; an unfinished tail is left out. The next
    // search starts two units on, past the carriage return and line feed.
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        records.push_back(text.substr(start, end - start));
    return records;
}

// A path as text for comparisons, "<none>" for no path.
std::wstring text_of(const std::optional<fs::path> &path) { return path ? path->wstring() : L"<none>"; }

// An installation of the test's own: IVORNLOG and IVORNCNF point into a
// scratch directory before the library reads any value in this process.
class Installation : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        forget();
        root_ = fs::temp_directory_path() / ("zel_hpp_" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(root_ / "log");
        auto common = zel::RegistryKey::user(ZEL_COMMON_COMPONENT);
        ASSERT_TRUE(common);
        ASSERT_FALSE(common.set_string(ZEL_ENVIRONMENT_SUBKEY, ZEL_ENV_IVORNLOG, (root_ / "log").string()));
        ASSERT_FALSE(
            common.set_string(ZEL_ENVIRONMENT_SUBKEY, ZEL_WIDE(ZEL_ENV_IVORNCNF), (root_ / L"cnf\u00e9").wstring()));
        // Characters beyond the ANSI code page.
        ASSERT_FALSE(common.set_string(ZEL_ENVIRONMENT_SUBKEY, ZEL_WIDE(ZEL_ENV_IVORNPATH), install().wstring()));
        ASSERT_FALSE(common.set_string(ZEL_ENVIRONMENT_SUBKEY, ZEL_ENV_IVORNDATA, (root_ / "data").string()));
    }
    static void TearDownTestSuite()
    {
        forget();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    static void forget()
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, kCompanyKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kCompanyKey);
    }
    static fs::path install() { return root_ / L"\u043a\u043e\u043d\u0444\u0438\u0433"; }
    static fs::path root_;
};
fs::path Installation::root_;

// ---- Strings passed in and text ---------------------------------------------------

TEST(HppText, ViewsAreCopiedToTheirEndAndTerminatedStringsPassAsTheyAre)
{
    const char text[] = "abcdef";
    const std::string_view view(text, 3); // not terminated where it ends
    zel::detail::terminated copied(view);
    EXPECT_STREQ(copied.c_str(), "abc");
    EXPECT_NE(copied.c_str(), text);

    const std::string owner = "abc";
    EXPECT_EQ(zel::detail::terminated(owner).c_str(), owner.c_str());
    EXPECT_EQ(zel::detail::terminated(text).c_str(), text);
    EXPECT_EQ(zel::detail::terminated(nullptr).c_str(), nullptr);

    // A view reaches the export as just its characters.
    EXPECT_EQ(zel::to_utf16(std::string_view("h\xC3\xA9llo", 3)), std::wstring(L"h\u00e9"));
    EXPECT_EQ(zel::from_utf16(std::wstring_view(L"xyz", 2)), std::string("xy"));
}

TEST(HppText, CharactersOfUtf8AndUtf16WalkBothWays)
{
    // Four characters of 1, 2, 4 and 1 bytes.
    const std::string utf8 = "a\xC3\xA9\xF0\x9F\x98\x80z";
    const zel::utf8_characters characters(utf8);
    EXPECT_EQ(characters.size(), 4u);
    const std::vector<std::string_view> forward(characters.begin(), characters.end());
    EXPECT_EQ(forward, (std::vector<std::string_view>{"a", "\xC3\xA9", "\xF0\x9F\x98\x80", "z"}));
    std::vector<std::string_view> backward;
    // The end position has no character to read, so each step moves back before it reads.
    for (auto it = characters.end(); it != characters.begin();)
        backward.push_back(*--it);
    EXPECT_EQ(backward, (std::vector<std::string_view>(forward.rbegin(), forward.rend())));

    // Two literals, since a B straight after the escape would be taken as another hex digit.
    const wchar_t *utf16 = L"A\xD83D\xDE00"
                           L"B";
    const zel::utf16_characters wide(utf16);
    EXPECT_EQ(wide.size(), 3u);
    auto it = wide.begin();
    EXPECT_EQ(*++it, std::wstring_view(L"\xD83D\xDE00"));
    // One unit for A and two for the surrogate pair put B at offset 3, though it is only the third
    // character.
    EXPECT_EQ((++it).position(), utf16 + 3);
    EXPECT_EQ(std::distance(wide.begin(), wide.end()), 3);
    // The cast picks the pointer overload; a null pointer gives an empty range.
    EXPECT_TRUE(zel::utf8_characters(static_cast<const char *>(nullptr)).empty());
}

// Text that opens with continuation units is one character up to the next
// lead unit; a walk back stops at the string's first unit, never before it.
TEST(HppText, AWalkBackNeverLeavesTextThatOpensWithContinuations)
{
    // The X in front is a lead byte outside the string, so a walk back that looked too far would
    // stop there. The a stands in a literal of its own to stay out of the hex escape.
    const char buffer[] = "X\x80\x80"
                          "a";
    const char *text = buffer + 1; // the string starts at the continuation bytes
    const zel::utf8_characters characters(text);
    auto it = characters.end();
    EXPECT_EQ(*--it, "a");
    // Both continuation bytes come back as one character, because no lead byte lies between them
    // and the start of the string.
    EXPECT_EQ(*--it, "\x80\x80");
    EXPECT_EQ(it.position(), text);
    EXPECT_EQ(it, characters.begin());

    // The same case in UTF-16: a low surrogate with no high one before it opens the string, and X
    // again lies just outside.
    const wchar_t wide_buffer[] = L"X\xDC00"
                                  L"b";
    const zel::utf16_characters wide(wide_buffer + 1);
    auto back = wide.end();
    // The first step lands on b and the second on the lone surrogate, which is the first unit of
    // the string.
    --back;
    --back;
    EXPECT_EQ(back.position(), wide_buffer + 1);
}

TEST(HppText, ConversionsGiveValuesAndOwnedBlocks)
{
    EXPECT_EQ(zel::to_utf16("caf\xE9", CP_ACP), std::wstring(L"caf\u00e9"));
    EXPECT_EQ(zel::to_utf16("\x82", CP_OEMCP), std::wstring(L"\u00e9"));
    EXPECT_EQ(zel::from_utf16(L"\u00e9", CP_ACP), std::string("\xE9"));
    EXPECT_EQ(zel::from_utf16(L"\xFEFF"
                              L"a\u00e9"),
              std::string("a\xC3\xA9")); // byte-order marks go
    EXPECT_EQ(zel::to_utf8("\xE9"), std::string("\xC3\xA9"));
    EXPECT_EQ(zel::to_utf8("\x82", CP_OEMCP), std::string("\xC3\xA9"));
    EXPECT_EQ(zel::to_utf8(L"\u0416\U0001F600"), std::string("\xD0\x96\xF0\x9F\x98\x80"));

    EXPECT_FALSE(zel::to_utf16("a", 12345)); // no such code page
    EXPECT_FALSE(zel::to_utf8("a", 12345));
    EXPECT_FALSE(zel::to_utf16(nullptr));

    const zel::utf16_ptr wide = zel::owned::to_utf16("h\xC3\xA9");
    ASSERT_TRUE(wide);
    EXPECT_STREQ(wide.get(), L"h\u00e9");
    const zel::secret_ptr secret = zel::owned::secure_to_utf8(L"\xFEFFpw");
    ASSERT_TRUE(secret);
    EXPECT_STREQ(secret.get(), "\xEF\xBB\xBFpw"); // kept, as for every secret
}

// Every code page the library converts gives UTF-8, not only ANSI and OEM.
TEST(HppText, TextOfAnyCodePageBecomesUtf8)
{
    EXPECT_EQ(zel::to_utf8("h\xC3\xA9", CP_UTF8), std::string("h\xC3\xA9"));
    EXPECT_EQ(zel::to_utf8("caf\xE9", 1252), std::string("caf\xC3\xA9"));
    EXPECT_EQ(zel::to_utf8("\xC6", 1251), std::string("\xD0\x96"));
    EXPECT_EQ(zel::to_utf8("", CP_UTF8), std::string());
}

// ---- Errors ------------------------------------------------------------------------------

TEST(HppErrors, EveryCodeSaysWhatItMeansInTheLibrarysCategory)
{
    std::vector<std::string> messages;
    for (zel::errc code : {zel::errc::log_unavailable, zel::errc::log_busy, zel::errc::null_handle,
                           zel::errc::registry_failed, zel::errc::bad_argument, zel::errc::unexpected_result}) {
        const std::error_code error = zel::make_error_code(code);
        EXPECT_STREQ(error.category().name(), "zel");
        EXPECT_TRUE(error);
        messages.push_back(error.message());
    }
    std::vector<std::string> sorted = messages;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "two codes share a message";
    EXPECT_EQ(zel::make_error_code(zel::errc::log_busy).message(), "the log's mutex is not available");
    // Platform codes are no zel codes, whatever their number.
    EXPECT_NE(std::error_code(2, std::system_category()), zel::errc::log_busy);
}

TEST(HppErrors, AResultHoldsAValueOrAnError)
{
    const zel::result<int> value = 4, error = zel::errc::log_busy, empty = std::error_code();
    EXPECT_EQ(*value, 4);
    EXPECT_FALSE(value.error());
    EXPECT_EQ(error.error(), zel::errc::log_busy);
    EXPECT_EQ(error.value_or(9), 9);
    EXPECT_EQ(value.value_or(9), 4);
    // An empty code would read as success.
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.error(), zel::errc::unexpected_result);
}

TEST(HppErrors, CodesFromAnotherModuleOfTheHeaderCompareEqual)
{
    std::error_code theirs;
    header_module_open_unnamed_log(&theirs);
    EXPECT_NE(&theirs.category(), &zel::category()) << "one module only";
    EXPECT_EQ(theirs, zel::errc::log_unavailable);
    EXPECT_NE(theirs, zel::errc::log_busy);
    EXPECT_EQ(theirs.message(), zel::make_error_code(zel::errc::log_unavailable).message());
}

// ---- Logs ------------------------------------------------------------------------------------

using HppLog = Installation;

TEST_F(HppLog, RecordsCarryTheStampsAskedFor)
{
    const fs::path file = root_ / "records.log";
    {
        auto log = zel::Log::open(file, 100000);
        ASSERT_TRUE(log) << log.error().message();
        EXPECT_FALSE(log->write("plain", zel::Stamp::none));
        EXPECT_FALSE(log->write("WARN", "severe", zel::Stamp::none));
        EXPECT_FALSE(log->write_utf16(L"wide \u0416\U0001F600", zel::Stamp::none));
        EXPECT_FALSE(log->write("dated"));
        EXPECT_FALSE(log->write("who", zel::Stamp::date | zel::Stamp::identity));
        // The UTF-16 writer records no identity: refused, nothing written;
        // nor is text the narrow writer cannot carry changed.
        EXPECT_EQ(log->write_utf16(L"lost", zel::Stamp::identity), zel::errc::bad_argument);
        EXPECT_EQ(log->write("\xD0\x96 lost", zel::Stamp::none), zel::errc::bad_argument);
        EXPECT_EQ(log->write(L"WARN", L"\u0416 lost", zel::Stamp::none), zel::errc::bad_argument);
        EXPECT_FALSE(log->write("caf\xC3\xA9", zel::Stamp::none)); // UTF-8 the ANSI page carries
        EXPECT_FALSE(log->write_utf16("utf-8 \xD0\x96", zel::Stamp::none));
    }
    const std::vector<std::wstring> records = records_of(log_file(file));
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0], L"plain");
    EXPECT_EQ(records[1], L"WARN severe");
    EXPECT_EQ(records[2], L"wide \u0416\U0001F600");
    EXPECT_EQ(records[3].size(), std::wstring(L"MM/DD/YY HH:MM:SS dated").size());
    EXPECT_EQ(records[3].substr(18), L"dated");
    EXPECT_NE(records[4].find(L"[header_cpp_test] Pid: " + std::to_wstring(GetCurrentProcessId())), std::wstring::npos);
    EXPECT_EQ(records[5], L"caf\u00e9");
    EXPECT_EQ(records[6], L"utf-8 \u0416");
}

TEST_F(HppLog, TheLogDirectoryModeUsesIvornlog)
{
    {
        // The directory in the name is given up in this mode: only rooted.log is kept and placed
        // in the directory that IVORNLOG names.
        auto log = zel::Log::open("C:\\elsewhere\\rooted.log", 1000, zel::LogDirectory::log_root);
        ASSERT_TRUE(log) << log.error().message();
        EXPECT_FALSE(log->write("in the log root", zel::Stamp::none));
    }
    EXPECT_EQ(records_of(log_file(root_ / "log" / "rooted.log")), std::vector<std::wstring>{L"in the log root"});
}

// The handle closes exactly once, wherever it went; a failed open leaves
// nothing to close.
TEST_F(HppLog, AHandleClosesOnceWhereverItWent)
{
    const fs::path name = root_ / "moved.log";
    {
        auto opened = zel::Log::open(name, 1000);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(log_is_open("moved"));
        zel::Log moved = std::move(*opened);
        EXPECT_EQ(opened->get(), nullptr);
        EXPECT_EQ(opened->write("from the moved-from log"), zel::errc::null_handle);
        EXPECT_FALSE(moved.write("from the log it moved to", zel::Stamp::none));

        zel::Log other = std::move(*zel::Log::open(root_ / "other.log", 1000));
        EXPECT_TRUE(log_is_open("other"));
        other = std::move(moved); // closes other's own handle
        EXPECT_FALSE(log_is_open("other"));
        EXPECT_TRUE(log_is_open("moved"));
    }
    EXPECT_FALSE(log_is_open("moved"));
    EXPECT_EQ(records_of(log_file(name)), std::vector<std::wstring>{L"from the log it moved to"});

    // An early return closes it too.
    auto write_unless = [](const fs::path &file, bool leave) -> std::error_code {
        auto log = zel::Log::open(file, 1000);
        if (!log)
            return log.error();
        if (leave)
            return zel::make_error_code(zel::errc::bad_argument);
        return log->write("written");
    };
    EXPECT_EQ(write_unless(root_ / "early.log", true), zel::errc::bad_argument);
    EXPECT_FALSE(log_is_open("early"));

    auto failed = zel::Log::open("", 1000);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), zel::errc::log_unavailable);
    auto unwritable = zel::Log::open(root_ / "missing" / "dir.log", 1000);
    EXPECT_EQ(zel::Log::open(install() / "x.log", 1000).error(), zel::errc::bad_argument); // beyond the ANSI page
    EXPECT_EQ(unwritable.error(), zel::errc::log_unavailable);
    EXPECT_FALSE(log_is_open("dir"));
}

// ---- Environment and paths ------------------------------------------------------------------

using HppPaths = Installation;

TEST_F(HppPaths, AKnownIdentifierWithItsRootGivesAPath)
{
    EXPECT_EQ(text_of(zel::query_path(ZEL_PATH_LOG_1001, "app", ".log")), (root_ / "log" / "app.log").wstring());
    EXPECT_EQ(text_of(zel::query_path(ZEL_PATH_LOG_1001, nullptr, L".log")), (root_ / "log" / "*.log").wstring());
    EXPECT_EQ(text_of(zel::query_path(ZEL_PATH_LOG_1001, L"\u0416")), (root_ / "log" / L"\u0416").wstring());
    EXPECT_EQ(text_of(zel::query_path(ZEL_PATH_LOG_1001, "\xD0\x96")), (root_ / "log" / L"\u0416").wstring());
    EXPECT_EQ(text_of(zel::query_path(ZEL_PATH_LOG_1001, fs::path(L"\u0416"))), (root_ / "log" / L"\u0416").wstring());
    EXPECT_EQ(text_of(zel::query_path(ZEL_PATH_CONFIG_0010)), (root_ / L"cnf\u00e9").wstring());
}

// Where the two queries differ, query_path follows the UTF-16 one and
// query_path_ansi the narrow one.
TEST_F(HppPaths, EachQueryKeepsItsOwnRule)
{
    EXPECT_EQ(text_of(zel::query_path(ZEL_PATH_TEMP)), (install() / "TEMP").wstring());
    EXPECT_EQ(text_of(zel::query_path_ansi(ZEL_PATH_TEMP)), (root_ / "data" / "TEMP").wstring());
    EXPECT_FALSE(zel::query_path(ZEL_PATH_ELG)); // served by the narrow query only
    EXPECT_EQ(text_of(zel::query_path_ansi(ZEL_PATH_ELG)), (root_ / L"cnf\u00e9" / "ELG").wstring());
    EXPECT_EQ(text_of(zel::query_path_ansi(ZEL_PATH_LOG_1001, nullptr, ".log")), (root_ / "log" / "*.log").wstring());
    EXPECT_FALSE(zel::query_path_ansi(ZEL_PATH_LOG_1001, L"\u0416")); // the ANSI page cannot carry it
}

TEST_F(HppPaths, APathKeepsCharactersBeyondTheAnsiCodePage)
{
    EXPECT_EQ(text_of(zel::query_path(ZEL_PATH_INSTALL_DATA_0019, "app", ".log")),
              (install() / "DATA" / "app.log").wstring());
}

TEST_F(HppPaths, AnUnknownIdentifierOrAMissingRootGivesNone)
{
    EXPECT_FALSE(zel::query_path(1, "app"));
    EXPECT_FALSE(zel::query_path_ansi(1, "app"));
    EXPECT_FALSE(zel::query_path(ZEL_PATH_HMI)); // VORNHMI has no value
    EXPECT_FALSE(zel::query_path_ansi(ZEL_PATH_HMI));
    EXPECT_FALSE(zel::query_path(ZEL_PATH_LOG_1001, std::string(300, 'x'))); // too long to fit
}

TEST_F(HppPaths, GetenvGivesTheCachedValue)
{
    EXPECT_EQ(zel::getenv(ZEL_ENV_IVORNLOG), (root_ / "log").string());
    EXPECT_EQ(zel::getenv(ZEL_ENV_IVORNPATH), zel::to_utf8(install().wstring())); // every character
    EXPECT_EQ(zel::getenv_w(ZEL_WIDE(ZEL_ENV_IVORNCNF)), (root_ / L"cnf\u00e9").wstring());
    const std::optional<std::string_view> log = zel::getenv_ansi(ZEL_ENV_IVORNLOG);
    ASSERT_TRUE(log);
    EXPECT_EQ(zel::getenv_ansi("ivornlog")->data(), log->data()); // the library's own slot
    EXPECT_EQ(zel::getenv_w(L"ivornlog")->data(), zel::getenv_w(ZEL_ENV_IVORNLOG)->data());
    EXPECT_FALSE(zel::getenv(ZEL_ENV_VORNHMI));
    EXPECT_FALSE(zel::getenv("NOT_A_NAME"));
    EXPECT_FALSE(zel::getenv(L"NOT_A_NAME"));
}

// ---- Registry ---------------------------------------------------------------------------------

class HppRegistry : public Installation {
  protected:
    // Also cleared before each test, so values left by a run that ended early cannot change the
    // result.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, kScratchKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kScratchKey); }
};

TEST_F(HppRegistry, ValuesGoAndComeBack)
{
    auto key = zel::RegistryKey::path(HKEY_CURRENT_USER, kScratchKey);
    ASSERT_TRUE(key);
    EXPECT_FALSE(key.set_int(nullptr, "count", 42));
    EXPECT_EQ(key.get_int(nullptr, "count", 7), 42);
    EXPECT_EQ(key.get_int(nullptr, "missing", 7), 7);

    EXPECT_FALSE(key.set_string("sub", "text", std::string_view("narrowed", 6)));
    EXPECT_EQ(key.get_string("sub", "text"), std::string("narrow"));
    EXPECT_FALSE(key.set_string("sub", L"wide", L"\u0416\U0001F600"));
    EXPECT_EQ(key.get_string_w("sub", L"wide"), std::wstring(L"\u0416\U0001F600"));
    EXPECT_EQ(key.get_string("sub", "wide"), std::string("\xD0\x96\xF0\x9F\x98\x80"));
    // UTF-8 names and text keep every character; the ANSI names of integers refuse what they cannot carry.
    EXPECT_FALSE(key.set_string("sub", "\xD0\x96", "\xF0\x9F\x98\x80"));
    EXPECT_EQ(key.get_string_w("sub", L"\u0416"), std::wstring(L"\U0001F600"));
    EXPECT_EQ(key.set_int("sub", "\xD0\x96", 1), zel::errc::bad_argument);
    EXPECT_EQ(key.get_int("sub", "\xD0\x96", 5), 5);
    EXPECT_FALSE(key.get_string("sub", "missing"));
    EXPECT_EQ(key.get_string("sub", "missing", "fallback"), "fallback");
    EXPECT_EQ(key.get_string_w("sub", L"missing", L"fallback"), L"fallback");
    EXPECT_EQ(key.set_string("sub", "null", nullptr), zel::errc::bad_argument);

    // Longer than a path: read whole through the second, longer room.
    const std::string long_text(5000, 'q');
    EXPECT_FALSE(key.set_string(nullptr, "long", long_text));
    EXPECT_EQ(key.get_string(nullptr, "long"), long_text);
    EXPECT_EQ(key.get_string_w(nullptr, L"long"), std::wstring(5000, L'q'));

    EXPECT_FALSE(key.set_int(nullptr, "third", 3));
    EXPECT_EQ(key.int_vector(nullptr, {"count", "missing", "third"}, -1), (std::vector<int>{42, -1, 3}));
    EXPECT_FALSE(key.int_vector("no such subkey", {"count"}));
}

TEST_F(HppRegistry, ListsAndRemovals)
{
    auto key = zel::RegistryKey::path(HKEY_CURRENT_USER, kScratchKey);
    ASSERT_TRUE(key);
    EXPECT_FALSE(key.set_int("a", "x", 1));
    EXPECT_FALSE(key.set_int("b\\deeper", "y", 2));
    EXPECT_FALSE(key.set_string(nullptr, "", "default"));
    EXPECT_FALSE(key.set_int(nullptr, "named", 3));
    EXPECT_FALSE(key.set_int("caf\xC3\xA9", "x", 1)); // an ANSI name, given and listed as UTF-8

    for (const std::string &name : key.subkeys()) // one shape: a vector either way
        EXPECT_FALSE(name.empty());
    EXPECT_EQ(key.subkeys(), (std::vector<std::string>{"a", "b", "caf\xC3\xA9"}));
    const std::optional<zel::name_list> owned = key.subkey_list_ansi("a");
    ASSERT_TRUE(owned);
    EXPECT_TRUE(owned->empty()); // an array even for none
    EXPECT_FALSE(key.subkey_list_ansi("no such subkey"));
    EXPECT_TRUE(key.subkeys("no such subkey").empty());
    EXPECT_EQ(key.values(), (std::vector<std::string>{"", "named"}));
    EXPECT_TRUE(key.values("a\\none").empty());

    EXPECT_FALSE(key.remove_value("named"));
    EXPECT_EQ(key.values(), std::vector<std::string>{""});
    EXPECT_EQ(key.remove_key("b"), zel::errc::registry_failed); // it has a subkey of its own
    EXPECT_FALSE(key.remove_key("b\\deeper"));
    EXPECT_FALSE(key.remove_key("b"));
    EXPECT_FALSE(key.remove_key("caf\xC3\xA9"));
    EXPECT_EQ(key.remove_key(nullptr), zel::errc::bad_argument);
    // Removing what is missing creates nothing.
    EXPECT_EQ(key.remove_value("gone", "x"), zel::errc::registry_failed);
    EXPECT_EQ(key.remove_key("gone"), zel::errc::registry_failed);
    EXPECT_EQ(key.subkeys(), std::vector<std::string>{"a"});

    // A null name is the default value, never the key.
    EXPECT_FALSE(key.set_int("keep", "x", 1));
    EXPECT_FALSE(key.set_string("keep", "", "default"));
    EXPECT_FALSE(key.remove_value("keep", nullptr));
    EXPECT_EQ(key.get_int("keep", "x", 0), 1);
    EXPECT_EQ(key.values("keep"), std::vector<std::string>{"x"});
    EXPECT_FALSE(key.remove_value(nullptr));
    EXPECT_TRUE(key.values().empty());
    EXPECT_EQ(key.subkeys(), (std::vector<std::string>{"a", "keep"}));

    // The handle's own key, once it has no subkeys.
    auto keep = zel::RegistryKey::path(HKEY_CURRENT_USER, std::string(kScratchKey) + "\\keep");
    EXPECT_FALSE(keep.remove_own_key());
    EXPECT_EQ(key.subkeys(), std::vector<std::string>{"a"});
}

TEST_F(HppRegistry, EveryConstructorNamesItsKey)
{
    // Each writes where its root and path say; a plain registry read checks.
    auto read_back = [](HKEY root, const char *path) {
        HKEY key = nullptr;
        DWORD value = 0, size = sizeof value;
        if (RegOpenKeyExA(root, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
            return -1;
        const LONG status = RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? int(value) : -1;
    };
    EXPECT_FALSE(zel::RegistryKey::user().set_int(nullptr, "v", 1));
    EXPECT_EQ(read_back(HKEY_CURRENT_USER, ZEL_PRODUCT_KEY), 1);
    EXPECT_FALSE(zel::RegistryKey::user("Comp", 5).set_int(nullptr, "v", 2));
    EXPECT_EQ(read_back(HKEY_CURRENT_USER, ZEL_PRODUCT_KEY "\\Comp"), 2);
    EXPECT_FALSE(zel::RegistryKey::machine("Comp").set_int(nullptr, "v", 3));
    EXPECT_EQ(read_back(HKEY_LOCAL_MACHINE, ZEL_PRODUCT_KEY "\\Comp"), 3);
    EXPECT_FALSE(zel::RegistryKey::machine_path(ZEL_PRODUCT_KEY).set_int("Own", "v", 4));
    EXPECT_EQ(read_back(HKEY_LOCAL_MACHINE, ZEL_PRODUCT_KEY "\\Own"), 4);
    EXPECT_FALSE(zel::RegistryKey::path(HKEY_CURRENT_USER, kScratchKey).set_int(nullptr, "v", 5));
    EXPECT_EQ(read_back(HKEY_CURRENT_USER, kScratchKey), 5);

    // Names too long, or no path: no handle, so nothing to close.
    const std::string too_long(300, 'k');
    EXPECT_FALSE(zel::RegistryKey::user(too_long));
    EXPECT_FALSE(zel::RegistryKey::machine(too_long, 1));
    EXPECT_FALSE(zel::RegistryKey::machine_path(nullptr));
    EXPECT_FALSE(zel::RegistryKey::path(HKEY_CURRENT_USER, too_long));
    EXPECT_FALSE(zel::RegistryKey::user(L"\u0416")); // beyond the ANSI code page
    zel::RegistryKey refused = zel::RegistryKey::user(too_long);
    EXPECT_EQ(refused.set_int(nullptr, "v", 1), zel::errc::registry_failed);
    EXPECT_EQ(refused.get_int(nullptr, "v", 7), 7);
    EXPECT_FALSE(refused.get_string(nullptr, "v"));
    EXPECT_TRUE(refused.subkeys().empty());
}

TEST_F(HppRegistry, AMovedKeyKeepsItsHandleAndTheOldOneHasNone)
{
    auto made = zel::RegistryKey::path(HKEY_CURRENT_USER, kScratchKey);
    ASSERT_TRUE(made);
    RegistryHandle *handle = made.get();
    // Taking the handle over leaves the old object empty, so only one of the two closes it.
    zel::RegistryKey key = std::move(made);
    EXPECT_EQ(key.get(), handle);
    EXPECT_EQ(made.get(), nullptr);
    EXPECT_EQ(made.set_int(nullptr, "v", 1), zel::errc::registry_failed);
    EXPECT_FALSE(key.set_int(nullptr, "v", 1));

    // After release the object no longer closes the handle, so the caller must do it, as the last
    // line here does.
    RegistryHandle *released = key.release();
    EXPECT_EQ(released, handle);
    EXPECT_EQ(key.get(), nullptr);
    ZELRegClose(released);
}

// ---- The rest of the surface ----------------------------------------------------------------

fs::path beside_this_program(const wchar_t *name)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // An empty name leaves the directory with a separator at its end, which the module path check
    // relies on.
    return fs::path(self).parent_path() / name;
}

TEST(HppLoading, ALoadedModuleIsFreedByItsOwner)
{
    const fs::path plugin = beside_this_program(L"plugin.dll");
    {
        auto module = zel::load_library(plugin);
        ASSERT_TRUE(module) << module.error().message();
        EXPECT_EQ(GetModuleHandleW(plugin.c_str()), module->get());
    }
    EXPECT_EQ(GetModuleHandleW(plugin.c_str()), nullptr);

    const auto missing =
        zel::load_library(plugin.parent_path() / "missing.dll", zel::SignatureCheck::if_switch);
    EXPECT_EQ(missing.error(), std::error_code(ERROR_MOD_NOT_FOUND, std::system_category()));
    EXPECT_EQ(zel::load_library("plugin.dll").error(),
              std::error_code(ERROR_INVALID_PARAMETER, std::system_category()));
    EXPECT_EQ(zel::load_library(nullptr).error(), zel::errc::bad_argument);
    EXPECT_FALSE(zel::verify_signature(plugin)); // unsigned
}

TEST(HppPermissions, RefusalsAndPlatformCodesAreErrorCodes)
{
    EXPECT_EQ(zel::set_file_permission(L""), zel::errc::bad_argument);
    EXPECT_EQ(zel::set_permission(nullptr, zel::ObjectKind::file), zel::errc::bad_argument);

    // The optional group's lookup code comes out as the export gives it.
    const fs::path file = fs::temp_directory_path() / ("zel_hpp_acl_" + std::to_string(GetCurrentProcessId()));
    std::ofstream(file).put('x');
    DWORD group_lookup = 7, raw = 0;
    ASSERT_EQ(ZELSetFilePermission(file.c_str(), &raw), ZEL_PERMISSION_OK);
    EXPECT_FALSE(zel::set_file_permission(file, &group_lookup));
    EXPECT_EQ(group_lookup, raw);
    EXPECT_FALSE(zel::set_permission(file, zel::ObjectKind::file, true));
    fs::remove(file);
}

TEST(HppHost, NamesVersionsProvidersAndDebugLines)
{
    char expected[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof expected;
    ASSERT_TRUE(GetComputerNameA(expected, &size));
    EXPECT_EQ(zel::computer_name(), std::string(expected));
    // Under Wine the session queries fail: no name either way, no leak.
    // Windows answers them, so there the names are not checked.
    if (zel::test::under_wine()) {
        EXPECT_FALSE(zel::session_name());
        EXPECT_FALSE(zel::client_name());
    }
    EXPECT_EQ(zel::module_name(), std::string("header_cpp_test"));
    EXPECT_EQ(text_of(zel::module_path()), beside_this_program(L"").wstring()); // with its trailing separator

    const std::optional<zel::Version> version = zel::split_version("v01.02.03.04");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->prefix, "V");
    EXPECT_EQ(version->numbers, (std::array<int, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(zel::split_version("v01.02"));
    EXPECT_FALSE(zel::split_version(nullptr));

    zel::provider_ptr<IEventLog> provider = zel::event_log_provider();
    ASSERT_TRUE(provider);
    provider->Open("source");
    provider->Write(1, 2, "text");
    provider->Close();
    EXPECT_FALSE(zel::owned::provider(0));

    zel::debug_line("100% sent as it is \xD0\x96");
    zel::debug_line(L"100% sent as it is");
}

} // namespace
