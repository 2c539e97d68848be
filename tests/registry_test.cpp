// The registry configuration store, against the test prefix's real registry.
// Each test redirects the process's HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE
// to scratch keys of its own, so it sees and leaves nothing else.
#include <windows.h>
#include <sddl.h>
#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "registry/registry.h"
#include "support/scratch_registry.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::test::Swap;
using Registry = zel::test::ScratchRegistry;
using zel::test::kProduct;
using zel::test::Stored;
using zel::test::take_list;

std::string component_path(const char *component) { return std::string(kProduct) + "\\" + component; }

// ---- handles -----------------------------------------------------------------

TEST(RegistryHandle, ConstructorsNameTheirKeys)
{
    struct Case {
        const char *name;
        RegistryHandle *handle;
        HKEY root;
        const char *key_path, *component;
        DWORD option;
    };
    const Case cases[] = {
        {"open0 null", ZELRegOpen0(nullptr), HKEY_CURRENT_USER, kProduct, "", 0},
        {"open", ZELRegOpen("Common", 1), HKEY_CURRENT_USER, "SOFTWARE\\Arventa\\Orvelle\\Common", "Common", 1},
        {"open empty", ZELRegOpen("", 0), HKEY_CURRENT_USER, "SOFTWARE\\Arventa\\Orvelle\\", "", 0},
        {"config", ZELRegOpenConfig("Common", 9), HKEY_LOCAL_MACHINE, "SOFTWARE\\Arventa\\Orvelle\\Common", "Common",
         9},
        {"key path", ZELRegOpenKeyEx("SOFTWARE\\Other"), HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", "", 0},
        {"root and key path", ZELRegOpenKeyEx2(HKEY_USERS, "X\\Y"), HKEY_USERS, "X\\Y", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.handle, nullptr);
        EXPECT_EQ(c.handle->root, c.root);
        EXPECT_STREQ(c.handle->key_path, c.key_path);
        EXPECT_STREQ(c.handle->component, c.component);
        EXPECT_EQ(c.handle->option, c.option);
        EXPECT_EQ(c.handle->tag, 3);
        EXPECT_EQ(c.handle->write_guard, 0);
        ZELRegClose(c.handle);
    }
    ZELRegClose(nullptr);
}

TEST(RegistryHandle, MakingOneTouchesNoRegistry)
{
    static int opens;
    opens = 0;
    Swap open{platform.RegOpenKeyExA, +[](HKEY, LPCSTR, DWORD, REGSAM, PHKEY) -> LONG {
        ++opens;
        return ERROR_ACCESS_DENIED;
    }};
    ZELRegClose(ZELRegOpen("Common", 1));
    ZELRegClose(ZELRegOpenKeyEx2(HKEY_CURRENT_USER, "Software"));
    EXPECT_EQ(opens, 0);
}

TEST(RegistryHandle, NamesThatDoNotFitAreRefused)
{
    // The product key path and its separator take 25 of the 259 characters.
    const std::string fits(259 - 25, 'c'), too_long(fits + "c");
    RegistryHandle *handle = ZELRegOpen(fits.c_str(), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(strlen(handle->key_path), 259u);
    ZELRegClose(handle);

    EXPECT_EQ(ZELRegOpen0(too_long.c_str()), nullptr);
    EXPECT_EQ(ZELRegOpen(std::string(300, 'c').c_str(), 0), nullptr);
    EXPECT_EQ(ZELRegOpenConfig(too_long.c_str(), 0), nullptr);

    const std::string path(259, 'p');
    handle = ZELRegOpenKeyEx(path.c_str());
    EXPECT_NE(handle, nullptr);
    ZELRegClose(handle);
    EXPECT_EQ(ZELRegOpenKeyEx((path + "p").c_str()), nullptr);
    EXPECT_EQ(ZELRegOpenKeyEx2(HKEY_CURRENT_USER, (path + "p").c_str()), nullptr);
    EXPECT_EQ(ZELRegOpenKeyEx(nullptr), nullptr);
    EXPECT_EQ(ZELRegOpenKeyEx2(HKEY_CURRENT_USER, nullptr), nullptr);
}

// The scratch registry redirects the machine's key into the user's, where
// there is no 32/64-bit split; this test uses the process's real machine key,
// with a value of one name in each view, and reads the 64-bit one.
TEST(RegistryMachineView, MachineValuesAreReadInThe64BitView)
{
    const std::string component = "ZelTestView" + std::to_string(GetCurrentProcessId());
    const std::string path = std::string(ZEL_PRODUCT_KEY "\\") + component;
    for (const auto &[view, value] : {std::pair{KEY_WOW64_64KEY, 64}, std::pair{KEY_WOW64_32KEY, 32}}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS)
            << "the machine's key in the " << value << "-bit view";
        const DWORD data = DWORD(value);
        RegSetValueExA(key, "View", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&data), sizeof data);
        RegCloseKey(key);
    }

    RegistryHandle *handle = ZELRegOpenConfig(component.c_str(), 0);
    EXPECT_EQ(ZELRegGetInt(handle, nullptr, "View", 0), 64);
    ZELRegClose(handle);

    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        EXPECT_EQ(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), view, 0), ERROR_SUCCESS);
}

TEST_F(Registry, NullHandleFailsEveryOperation)
{
    char text[8] = "keep";
    wchar_t wide[8] = L"keep";
    const char *names[] = {"a"};
    int results[1] = {5};
    char **list = nullptr;
    DWORD count = 9;
    EXPECT_EQ(ZELRegGetInt(nullptr, nullptr, "v", 7), 0);
    EXPECT_EQ(ZELRegSetInt(nullptr, nullptr, "v", 7), 0);
    EXPECT_EQ(ZELRegGetIntVec(nullptr, nullptr, names, results, 1), 0);
    EXPECT_EQ(ZELRegGetString(nullptr, nullptr, "v", "d", text, 8), 0);
    EXPECT_EQ(ZELRegGetStringW(nullptr, nullptr, L"v", L"d", wide, 8), 0);
    EXPECT_EQ(ZELRegSetString(nullptr, nullptr, "v", "t"), 0);
    EXPECT_EQ(ZELRegSetStringW(nullptr, nullptr, L"v", L"t"), 0);
    EXPECT_EQ(ZELRegEnumKeys(nullptr, nullptr, &list, &count), 0);
    EXPECT_EQ(ZELRegEnumValue(nullptr, nullptr, &list, &count), 0);
    EXPECT_EQ(ZELRegDelete(nullptr, "s"), 0);
    EXPECT_EQ(ZELRegDeleteKey(nullptr, "s", "v"), 0);
    ZELRegBufferEnumFree(nullptr);
    EXPECT_STREQ(text, "keep");
    EXPECT_STREQ(wide, L"keep");
    EXPECT_EQ(results[0], 5);
    EXPECT_EQ(count, 9u);
}

// ---- per-user and machine keys -------------------------------------------------

TEST_F(Registry, UserHandleReadsTheMachineKeyWhenItsOwnIsMissing)
{
    put_string(machine_, component_path("App"), "Name", "machine");
    put_dword(machine_, component_path("App") + "\\Sub", "Count", 12);

    RegistryHandle *handle = ZELRegOpen("App", 0);
    char text[32];
    EXPECT_EQ(ZELRegGetString(handle, nullptr, "Name", "default", text, sizeof text), 1);
    EXPECT_STREQ(text, "machine");
    EXPECT_EQ(ZELRegGetInt(handle, "Sub", "Count", -1), 12);
    EXPECT_FALSE(exists(user_, component_path("App"))) << "a read creates nothing";
    ZELRegClose(handle);
}

TEST_F(Registry, UserKeyHidesTheMachinesValuesEvenThoseItLacks)
{
    put_string(machine_, component_path("App"), "Name", "machine");
    put_string(machine_, component_path("App"), "Other", "machine");
    put_string(user_, component_path("App"), "Name", "user");

    RegistryHandle *handle = ZELRegOpen("App", 0);
    char text[32];
    EXPECT_EQ(ZELRegGetString(handle, nullptr, "Name", "default", text, sizeof text), 1);
    EXPECT_STREQ(text, "user");
    EXPECT_EQ(ZELRegGetString(handle, nullptr, "Other", "default", text, sizeof text), 0);
    EXPECT_STREQ(text, "default");
    ZELRegClose(handle);
}

TEST_F(Registry, UserKeyThatMayNotBeWrittenIsReadFromTheMachine)
{
    put_string(machine_, component_path("App"), "Name", "machine");
    put_string(user_, component_path("App"), "Name", "user");
    deny_writes(user_, component_path("App"));

    RegistryHandle *handle = ZELRegOpen("App", 0);
    char text[32];
    EXPECT_EQ(ZELRegGetString(handle, nullptr, "Name", "default", text, sizeof text), 1);
    EXPECT_STREQ(text, "machine");
    ZELRegClose(handle);
}

// ---- writes and the key chain ------------------------------------------------

TEST_F(Registry, WritesCreateTheSuitesKeyPathAndTheSubkey)
{
    RegistryHandle *handle = ZELRegOpen("App", 0);
    EXPECT_EQ(ZELRegSetInt(handle, "Deep\\Sub", "Count", -2), 1);
    EXPECT_EQ(ZELRegSetString(handle, nullptr, "Text", "abc"), 1);
    EXPECT_EQ(ZELRegSetStringW(handle, nullptr, L"Wide", L"abc"), 1);
    ZELRegClose(handle);

    const Stored count = stored(user_, component_path("App") + "\\Deep\\Sub", "Count");
    EXPECT_EQ(count.type, DWORD(REG_DWORD));
    EXPECT_EQ(count.data, std::string("\xFE\xFF\xFF\xFF", 4));
    const Stored text = stored(user_, component_path("App"), "Text");
    EXPECT_EQ(text.type, DWORD(REG_SZ));
    EXPECT_EQ(text.data, std::string("abc", 4)) << "stored with its terminator";

    HKEY key = create(user_, component_path("App"));
    DWORD type = 0, bytes = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Wide", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, 8u);
    RegCloseKey(key);
    EXPECT_FALSE(exists(machine_, kProduct));
}

// Which levels of the machine's key path the caller may not write, and
// whether a write through a machine handle still succeeds: the chain opens
// SOFTWARE and the company key read-only, but needs the product key writable.
TEST_F(Registry, MachineWritesWithoutWriteAccessToTheUpperLevels)
{
    struct Case {
        const char *name;
        std::vector<std::string> locked;
        int result;
    };
    const Case cases[] = {
        {"SOFTWARE", {"SOFTWARE"}, 1},
        {"SOFTWARE and company", {"SOFTWARE", "SOFTWARE\\Arventa"}, 1},
        {"every level", {"SOFTWARE", "SOFTWARE\\Arventa", kProduct}, 0},
        {"product only", {kProduct}, 0},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegCloseKey(create(machine_, kProduct));
        for (const std::string &path : c.locked)
            deny_writes(machine_, path);
        const std::string component = "App" + std::to_string(round++);

        RegistryHandle *handle = ZELRegOpenConfig(component.c_str(), 0);
        EXPECT_EQ(ZELRegSetInt(handle, "Sub", "Count", 5), c.result);
        EXPECT_EQ(exists(machine_, component_path(component.c_str()) + "\\Sub"), c.result == 1);
        ZELRegClose(handle);

        for (auto &[root, path] : locked_)
            set_dacl(root, path, "D:(A;;KA;;;WD)");
        locked_.clear();
    }
}

TEST_F(Registry, DeletionsWithoutWriteAccessFailAndDeleteNothing)
{
    put_string(machine_, component_path("App") + "\\Sub", "Name", "kept");
    for (const char *path : {"SOFTWARE", "SOFTWARE\\Arventa", kProduct})
        deny_writes(machine_, path);
    deny_writes(machine_, component_path("App"));
    deny_writes(machine_, component_path("App") + "\\Sub");

    RegistryHandle *handle = ZELRegOpenConfig("App", 0);
    EXPECT_EQ(ZELRegDelete(handle, "Sub"), 0);
    EXPECT_EQ(ZELRegDeleteKey(handle, "Sub", "Name"), 0);
    ZELRegClose(handle);
    EXPECT_TRUE(exists(machine_, component_path("App") + "\\Sub"));
    EXPECT_EQ(stored(machine_, component_path("App") + "\\Sub", "Name").status, ERROR_SUCCESS);
}

TEST_F(Registry, KeyPathHandlesWriteAndDeleteTheirOwnKey)
{
    RegistryHandle *handle = ZELRegOpenKeyEx2(HKEY_CURRENT_USER, "Software\\Caller\\Own");
    EXPECT_EQ(ZELRegSetInt(handle, nullptr, "Count", 3), 1);
    EXPECT_EQ(ZELRegSetString(handle, "Sub", "Name", "x"), 1);
    EXPECT_EQ(stored(user_, "Software\\Caller\\Own", "Count").status, ERROR_SUCCESS);
    EXPECT_EQ(stored(user_, "Software\\Caller\\Own\\Sub", "Name").status, ERROR_SUCCESS);
    EXPECT_FALSE(exists(user_, kProduct)) << "nothing lands in the product key";

    EXPECT_EQ(ZELRegDelete(handle, "Sub"), 1);
    EXPECT_EQ(ZELRegDelete(handle, nullptr), 1);
    EXPECT_FALSE(exists(user_, "Software\\Caller\\Own"));
    EXPECT_TRUE(exists(user_, "Software\\Caller"));
    ZELRegClose(handle);

    // A machine key path handle writes below the machine root.
    handle = ZELRegOpenKeyEx("SOFTWARE\\Caller");
    EXPECT_EQ(ZELRegSetInt(handle, nullptr, "Count", 4), 1);
    EXPECT_EQ(stored(machine_, "SOFTWARE\\Caller", "Count").status, ERROR_SUCCESS);
    ZELRegClose(handle);
}

// ---- integers --------------------------------------------------------------

TEST_F(Registry, IntegersAreTheFirstFourBytesOfAnyType)
{
    const std::string path = component_path("App");
    put_dword(user_, path, "Dword", 0x12345678);
    put_string(user_, path, "Digits", "12345");
    const BYTE one = 0x7F;
    put(user_, path, "Byte", REG_BINARY, &one, 1);
    const ULONGLONG wide = 1;
    put(user_, path, "Qword", REG_QWORD, &wide, sizeof wide);
    put(user_, path, "Four", REG_BINARY, "\x01\x02\x03\x04", 4);

    RegistryHandle *handle = ZELRegOpen("App", 0);
    EXPECT_EQ(ZELRegGetInt(handle, nullptr, "Dword", 7), 0x12345678);
    EXPECT_EQ(ZELRegGetInt(handle, nullptr, "Digits", 7), 7) << "six bytes do not fit";
    EXPECT_EQ(ZELRegGetInt(handle, nullptr, "Byte", 7), 0x7F) << "shorter data is zero-extended";
    EXPECT_EQ(ZELRegGetInt(handle, nullptr, "Qword", 7), 7);
    EXPECT_EQ(ZELRegGetInt(handle, nullptr, "Four", 7), 0x04030201);
    EXPECT_EQ(ZELRegGetInt(handle, nullptr, "Missing", 7), 7);
    EXPECT_EQ(ZELRegGetInt(handle, "NoSuchKey", "Dword", 7), 7);
    ZELRegClose(handle);
}

TEST_F(Registry, VectorReadKeepsTheCallersDefaults)
{
    const std::string path = component_path("App");
    put_dword(user_, path, "A", 1);
    put_string(user_, path, "Long", "a text longer than four bytes");
    put_dword(user_, path, "C", 3);

    RegistryHandle *handle = ZELRegOpen("App", 0);
    const char *missing_middle[] = {"A", "B", "C"};
    int results[3] = {-1, -2, -3};
    EXPECT_EQ(ZELRegGetIntVec(handle, nullptr, missing_middle, results, 3), 1);
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], -2);
    EXPECT_EQ(results[2], 3);

    const char *long_middle[] = {"A", "Long", "C"};
    int again[3] = {-1, -2, -3};
    EXPECT_EQ(ZELRegGetIntVec(handle, nullptr, long_middle, again, 3), 1);
    EXPECT_EQ(again[1], -2);
    EXPECT_EQ(again[2], 3);

    int untouched[3] = {-1, -2, -3};
    EXPECT_EQ(ZELRegGetIntVec(handle, "NoSuchKey", missing_middle, untouched, 3), 0);
    EXPECT_EQ(untouched[0], -1);
    EXPECT_EQ(ZELRegGetIntVec(handle, nullptr, nullptr, untouched, 3), 0);
    EXPECT_EQ(ZELRegGetIntVec(handle, nullptr, missing_middle, nullptr, 3), 0);
    ZELRegClose(handle);
}

// ---- strings -----------------------------------------------------------------

TEST_F(Registry, StringsFitWholeOrNotAtAll)
{
    const std::string path = component_path("App");
    put_string(user_, path, "Ten", "0123456789");
    HKEY key = create(user_, path);
    const std::wstring fits(259, L'w'), too_long(260, L'w');
    RegSetValueExW(key, L"Fits", 0, REG_SZ, reinterpret_cast<const BYTE *>(fits.c_str()), 520);
    RegSetValueExW(key, L"TooLong", 0, REG_SZ, reinterpret_cast<const BYTE *>(too_long.c_str()), 522);
    RegCloseKey(key);

    RegistryHandle *handle = ZELRegOpen("App", 0);
    char text[16];
    EXPECT_EQ(ZELRegGetString(handle, nullptr, "Ten", "dflt", text, 10), 0);
    EXPECT_STREQ(text, "dflt");
    EXPECT_EQ(ZELRegGetString(handle, nullptr, "Ten", "dflt", text, 11), 1);
    EXPECT_STREQ(text, "0123456789");

    wchar_t wide[260];
    EXPECT_EQ(ZELRegGetStringW(handle, nullptr, L"Fits", L"dflt", wide, 260), 1);
    EXPECT_EQ(std::wstring(wide), fits);
    EXPECT_EQ(ZELRegGetStringW(handle, nullptr, L"TooLong", L"dflt", wide, 260), 0);
    EXPECT_STREQ(wide, L"dflt");
    EXPECT_EQ(ZELRegGetStringW(handle, nullptr, L"Ten", L"dflt", wide, 11), 1);
    EXPECT_STREQ(wide, L"0123456789");
    ZELRegClose(handle);
}

TEST_F(Registry, OnlyPlainStringsAreRead)
{
    const std::string path = component_path("App");
    put_string(user_, path, "Expand", "%TEMP%", REG_EXPAND_SZ);
    put(user_, path, "Multi", REG_MULTI_SZ, "a\0b\0", 5);
    put_dword(user_, path, "Dword", 5);

    RegistryHandle *handle = ZELRegOpen("App", 0);
    for (const char *name : {"Expand", "Multi", "Dword", "Missing"}) {
        char text[32];
        wchar_t wide[32];
        EXPECT_EQ(ZELRegGetString(handle, nullptr, name, "dflt", text, 32), 0) << name;
        EXPECT_STREQ(text, "dflt");
        const std::wstring wide_name(name, name + strlen(name));
        EXPECT_EQ(ZELRegGetStringW(handle, nullptr, wide_name.c_str(), L"dflt", wide, 32), 0) << name;
        EXPECT_STREQ(wide, L"dflt");
    }
    ZELRegClose(handle);
}

TEST_F(Registry, BadStringArgumentsWriteNothing)
{
    put_string(user_, component_path("App"), "Name", "value");
    RegistryHandle *handle = ZELRegOpen("App", 0);
    char text[8] = "keep";
    EXPECT_EQ(ZELRegGetString(handle, nullptr, "Name", nullptr, text, 8), 0);
    EXPECT_EQ(ZELRegGetString(handle, nullptr, "Name", "12345678", text, 8), 0) << "default too long";
    EXPECT_EQ(ZELRegGetString(handle, nullptr, "Name", "", text, 0), 0);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(ZELRegGetString(handle, nullptr, "Name", "", nullptr, 8), 0);
    EXPECT_EQ(ZELRegSetString(handle, nullptr, "Name", nullptr), 0);
    EXPECT_EQ(ZELRegSetStringW(handle, nullptr, L"Name", nullptr), 0);
    EXPECT_EQ(stored(user_, component_path("App"), "Name").data, std::string("value", 6));
    ZELRegClose(handle);
}

// Wine terminates every string it hands back; Windows hands back the data as
// stored, so an unterminated value comes through the seam.
TEST_F(Registry, UnterminatedDataIsTerminatedInsideTheDestination)
{
    put_string(user_, component_path("App"), "Name", "placeholder");
    static const wchar_t data[] = {L'a', L'b', L'c'};
    Swap query{platform.RegQueryValueExW,
               +[](HKEY, LPCWSTR, LPDWORD, LPDWORD type, LPBYTE out, LPDWORD bytes) -> LONG {
                   *type = REG_SZ;
                   const DWORD room = *bytes;
                   *bytes = sizeof data;
                   if (out == nullptr)
                       return ERROR_SUCCESS;
                   if (room < sizeof data)
                       return ERROR_MORE_DATA;
                   memcpy(out, data, sizeof data);
                   return ERROR_SUCCESS;
               }};
    RegistryHandle *handle = ZELRegOpen("App", 0);
    wchar_t wide[8];
    wmemset(wide, L'#', 8);
    EXPECT_EQ(ZELRegGetStringW(handle, nullptr, L"Name", L"d", wide, 4), 1);
    EXPECT_STREQ(wide, L"abc");
    EXPECT_EQ(wide[4], L'#');
    EXPECT_EQ(ZELRegGetStringW(handle, nullptr, L"Name", L"d", wide, 3), 0) << "no room for the terminator";
    EXPECT_STREQ(wide, L"d");
    ZELRegClose(handle);
}

// ---- enumeration -------------------------------------------------------------

TEST_F(Registry, EnumeratesSubkeys)
{
    for (const char *name : {"One", "Two", "Three"})
        RegCloseKey(create(user_, component_path("App") + "\\" + name));
    RegCloseKey(create(user_, component_path("App") + "\\Two\\Below"));

    RegistryHandle *handle = ZELRegOpen("App", 0);
    char **list = nullptr;
    DWORD count = 0;
    ASSERT_EQ(ZELRegEnumKeys(handle, nullptr, &list, &count), 1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(take_list(list, count), (std::set<std::string>{"One", "Two", "Three"}));

    ASSERT_EQ(ZELRegEnumKeys(handle, "One", &list, &count), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(list, nullptr) << "an empty array, still the caller's to release";
    ZELRegBufferEnumFree(list);

    list = nullptr;
    count = 7;
    EXPECT_EQ(ZELRegEnumKeys(handle, "Missing", &list, &count), 0);
    EXPECT_EQ(ZELRegEnumKeys(handle, nullptr, nullptr, &count), 0);
    EXPECT_EQ(ZELRegEnumKeys(handle, nullptr, &list, nullptr), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 7u);
    ZELRegClose(handle);
}

TEST_F(Registry, EnumeratesValueNamesUpToTheFirstTooLong)
{
    const std::string path = component_path("App");
    put_dword(user_, path, "", 1);
    put_dword(user_, path, "First", 1);
    put_dword(user_, path, std::string(260, 'n').c_str(), 1);
    put_dword(user_, path, std::string(261, 'n').c_str(), 1);
    put_dword(user_, path, "Last", 1);
    RegCloseKey(create(user_, path + "\\Empty"));

    // The names in the platform's order, up to the first of 261 characters.
    std::set<std::string> expected;
    HKEY key = create(user_, path);
    char name[400];
    for (DWORD i = 0, length = sizeof name;
         RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS && length <= 260;
         ++i, length = sizeof name)
        expected.insert(name);
    RegCloseKey(key);
    EXPECT_TRUE(expected.count("")) << "the default value is listed as the empty name";
    EXPECT_FALSE(expected.count(std::string(261, 'n')));

    RegistryHandle *handle = ZELRegOpen("App", 0);
    char **list = nullptr;
    DWORD count = 0;
    ASSERT_EQ(ZELRegEnumValue(handle, nullptr, &list, &count), 1);
    EXPECT_EQ(take_list(list, count), expected);

    list = reinterpret_cast<char **>(1);
    count = 7;
    EXPECT_EQ(ZELRegEnumValue(handle, "Empty", &list, &count), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0u);
    ZELRegClose(handle);
}

// Wine's ANSI code page is 1252, where a name has as many bytes as
// characters.  These listings stand in for a double-byte code page (932)
// through the seam: the narrow calls count the longest name in characters
// but need room for its bytes, and answer 234 when it is short.
std::string shift_jis(size_t characters)
{
    std::string name;
    for (size_t i = 0; i < characters; ++i)
        name += "\x93\xfa"; // U+65E5 in code page 932
    return name;
}

LONG narrow_name(const std::string &name, LPSTR buffer, DWORD room)
{
    if (room <= name.size())
        return ERROR_MORE_DATA;
    memcpy(buffer, name.c_str(), name.size() + 1);
    return ERROR_SUCCESS;
}

TEST_F(Registry, ListsSubkeysWhoseNamesHaveMoreBytesThanCharacters)
{
    RegCloseKey(create(user_, component_path("App")));
    Swap info{platform.RegQueryInfoKeyA,
              +[](HKEY, LPSTR, LPDWORD, LPDWORD, LPDWORD subkeys, LPDWORD longest, LPDWORD, LPDWORD, LPDWORD, LPDWORD,
                  LPDWORD, PFILETIME) -> LONG {
                  *subkeys = 2;
                  *longest = 5; // characters, as the platform counts them
                  return ERROR_SUCCESS;
              }};
    Swap enumerate{platform.RegEnumKeyA, +[](HKEY, DWORD index, LPSTR name, DWORD room) -> LONG {
        return narrow_name(index == 0 ? shift_jis(5) : "Two", name, room);
    }};
    RegistryHandle *handle = ZELRegOpen("App", 0);
    char **list = nullptr;
    DWORD count = 0;
    ASSERT_EQ(ZELRegEnumKeys(handle, nullptr, &list, &count), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(take_list(list, count), (std::set<std::string>{shift_jis(5), "Two"}));
    ZELRegClose(handle);
}

TEST_F(Registry, ListsValueNamesByCharactersNotBytes)
{
    RegCloseKey(create(user_, component_path("App")));
    static const std::vector<std::string> names = {shift_jis(200), "Middle", shift_jis(261), "Last"};
    Swap code_page{platform.GetACP, +[]() -> UINT { return 932; }};
    Swap enumerate{platform.RegEnumValueA, +[](HKEY, DWORD index, LPSTR name, LPDWORD length, LPDWORD, LPDWORD,
                                               LPBYTE, LPDWORD) -> LONG {
        if (index >= names.size())
            return ERROR_NO_MORE_ITEMS;
        const LONG status = narrow_name(names[index], name, *length);
        if (status == ERROR_SUCCESS)
            *length = DWORD(names[index].size());
        return status;
    }};
    RegistryHandle *handle = ZELRegOpen("App", 0);
    char **list = nullptr;
    DWORD count = 0;
    ASSERT_EQ(ZELRegEnumValue(handle, nullptr, &list, &count), 1);
    // 200 characters in 400 bytes are listed; 261 characters end the listing.
    EXPECT_EQ(take_list(list, count), (std::set<std::string>{shift_jis(200), "Middle"}));
    ZELRegClose(handle);
}

TEST_F(Registry, FailedSubkeyListingReleasesWhatItAllocated)
{
    for (const char *name : {"One", "Two", "Three"})
        RegCloseKey(create(user_, component_path("App") + "\\" + name));
    static std::multiset<void *> live;
    live.clear();
    Swap allocate{platform.allocate, +[](size_t size) {
        void *block = malloc(size);
        live.insert(block);
        return block;
    }};
    Swap release{platform.release, +[](void *block) {
        if (auto it = live.find(block); it != live.end())
            live.erase(it);
        free(block);
    }};
    Swap enumerate{platform.RegEnumKeyA, +[](HKEY key, DWORD index, LPSTR name, DWORD room) -> LONG {
        return index == 2 ? ERROR_ACCESS_DENIED : RegEnumKeyA(key, index, name, room);
    }};

    RegistryHandle *handle = ZELRegOpen("App", 0);
    ASSERT_NE(handle, nullptr);
    char **list = nullptr;
    DWORD count = 5;
    EXPECT_EQ(ZELRegEnumKeys(handle, nullptr, &list, &count), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 5u);
    ZELRegClose(handle);
    EXPECT_TRUE(live.empty()) << live.size() << " blocks left";
}

// ---- deletion ----------------------------------------------------------------

TEST_F(Registry, DeletesKeysWithoutSubkeysAndValues)
{
    const std::string path = component_path("App");
    put_dword(user_, path + "\\Leaf", "V", 1);
    RegCloseKey(create(user_, path + "\\Branch\\Twig"));
    put_dword(user_, path, "Value", 1);

    RegistryHandle *handle = ZELRegOpen("App", 0);
    EXPECT_EQ(ZELRegDelete(handle, "Branch"), 0) << "a key with subkeys stays";
    EXPECT_EQ(ZELRegDeleteKey(handle, "Branch", nullptr), 0);
    EXPECT_TRUE(exists(user_, path + "\\Branch"));
    EXPECT_EQ(ZELRegDeleteKey(handle, "Branch\\Twig", nullptr), 1);
    EXPECT_EQ(ZELRegDelete(handle, "Leaf"), 1);
    EXPECT_FALSE(exists(user_, path + "\\Leaf"));
    EXPECT_EQ(ZELRegDelete(handle, "Leaf"), 0) << "already gone";

    EXPECT_EQ(ZELRegDeleteKey(handle, nullptr, "Value"), 1);
    EXPECT_EQ(stored(user_, path, "Value").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ZELRegDeleteKey(handle, nullptr, "Value"), 0);

    EXPECT_EQ(ZELRegDelete(handle, nullptr), 0) << "Branch is still below";
    EXPECT_EQ(ZELRegDelete(handle, "Branch"), 1);
    EXPECT_EQ(ZELRegDelete(handle, nullptr), 1);
    EXPECT_FALSE(exists(user_, path));
    EXPECT_TRUE(exists(user_, kProduct));
    ZELRegClose(handle);
}

// Deleting what is missing fails and makes nothing on the way: an empty user
// key would hide the machine's values from every later read of that user.
TEST_F(Registry, DeletingWhatIsMissingCreatesNothing)
{
    const std::string environment = component_path(ZEL_COMMON_COMPONENT) + "\\" ZEL_ENVIRONMENT_SUBKEY;
    put_string(machine_, environment, ZEL_ENV_IVORNPATH, "C:\\Machine");
    RegistryHandle *common = ZELRegOpen(ZEL_COMMON_COMPONENT, 0);
    EXPECT_EQ(ZELRegDeleteKey(common, ZEL_ENVIRONMENT_SUBKEY, ZEL_ENV_IVORNTEMP), 0);
    EXPECT_EQ(ZELRegDelete(common, ZEL_ENVIRONMENT_SUBKEY), 0);
    EXPECT_EQ(ZELRegDeleteKey(common, "Other", nullptr), 0);
    EXPECT_FALSE(exists(user_, "SOFTWARE\\" ZEL_COMPANY_KEY_NAME));
    char text[32];
    EXPECT_EQ(ZELRegGetString(common, ZEL_ENVIRONMENT_SUBKEY, ZEL_ENV_IVORNPATH, "", text, sizeof text), 1);
    EXPECT_STREQ(text, "C:\\Machine");
    ZELRegClose(common);

    // The handle's key there, the subkey missing; a caller's own key path missing.
    put_dword(user_, component_path("App"), "Value", 1);
    RegistryHandle *app = ZELRegOpen("App", 0);
    EXPECT_EQ(ZELRegDeleteKey(app, "Sub", "Value"), 0);
    EXPECT_FALSE(exists(user_, component_path("App") + "\\Sub"));
    ZELRegClose(app);
    RegistryHandle *own = ZELRegOpenKeyEx2(HKEY_CURRENT_USER, "Software\\Caller\\Own");
    EXPECT_EQ(ZELRegDeleteKey(own, nullptr, "Value"), 0);
    EXPECT_EQ(ZELRegDelete(own, "Sub"), 0);
    EXPECT_FALSE(exists(user_, "Software\\Caller"));
    ZELRegClose(own);
}

// ---- keys are closed ---------------------------------------------------------

int keys_open;

TEST_F(Registry, EveryOperationClosesTheKeysItOpened)
{
    put_string(machine_, component_path("App"), "Name", "machine");
    put_dword(user_, component_path("Mine") + "\\Sub", "Count", 1);
    keys_open = 0;
    Swap open{platform.RegOpenKeyExA, +[](HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key) -> LONG {
        const LONG status = RegOpenKeyExA(root, path, options, access, key);
        keys_open += status == ERROR_SUCCESS;
        return status;
    }};
    Swap create{platform.RegCreateKeyExA,
                +[](HKEY root, LPCSTR path, DWORD reserved, LPSTR class_name, DWORD options, REGSAM access,
                    LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition) -> LONG {
                    const LONG status = RegCreateKeyExA(root, path, reserved, class_name, options, access, security,
                                                        key, disposition);
                    keys_open += status == ERROR_SUCCESS;
                    return status;
                }};
    Swap close{platform.RegCloseKey, +[](HKEY key) -> LONG {
        --keys_open;
        return RegCloseKey(key);
    }};

    const char *names[] = {"Count", "Name"};
    int results[2];
    char text[32];
    wchar_t wide[32];
    char **list = nullptr;
    DWORD count = 0;
    const std::vector<std::pair<const char *, std::function<void(RegistryHandle *)>>> operations = {
        {"get int", [](RegistryHandle *h) { ZELRegGetInt(h, "Sub", "Count", 0); }},
        {"set int", [](RegistryHandle *h) { ZELRegSetInt(h, "New\\Deep", "Count", 0); }},
        {"vector", [&](RegistryHandle *h) { ZELRegGetIntVec(h, "Sub", names, results, 2); }},
        {"get string", [&](RegistryHandle *h) { ZELRegGetString(h, nullptr, "Name", "", text, 32); }},
        {"get wide", [&](RegistryHandle *h) { ZELRegGetStringW(h, nullptr, L"Name", L"", wide, 32); }},
        {"set string", [](RegistryHandle *h) { ZELRegSetString(h, "S", "Name", "x"); }},
        {"set wide", [](RegistryHandle *h) { ZELRegSetStringW(h, "S", L"Name", L"x"); }},
        {"enum keys",
         [&](RegistryHandle *h) {
             if (ZELRegEnumKeys(h, nullptr, &list, &count))
                 take_list(list, count);
         }},
        {"enum values",
         [&](RegistryHandle *h) {
             if (ZELRegEnumValue(h, "Sub", &list, &count))
                 take_list(list, count);
         }},
        {"delete value", [](RegistryHandle *h) { ZELRegDeleteKey(h, "S", "Name"); }},
        {"delete subkey", [](RegistryHandle *h) { ZELRegDelete(h, "S"); }},
        {"delete own key", [](RegistryHandle *h) { ZELRegDelete(h, nullptr); }},
    };
    for (const char *component : {"App", "Mine", "Missing"}) {
        for (const auto &[name, operation] : operations) {
            SCOPED_TRACE(std::string(component) + ": " + name);
            RegistryHandle *handle = ZELRegOpen(component, 0);
            operation(handle);
            ZELRegClose(handle);
            EXPECT_EQ(keys_open, 0);
            keys_open = 0;
        }
    }
}

} // namespace
