// The built zel.dll as its callers meet it: loaded by the real loader, its
// export and import tables, and its version resource.
#include <windows.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zel.h"

namespace {

// Every name zel.dll exports.  Later subsystems extend this list.
const char *const kExports[] = {
    // library frame
    "ZELGetNullSecurityAttributes", "ZELIam", "ZELIamEx", "ZELIamNotEx", "ZELGetApplID", "ZELGetVersion",
    "ZELGetInstType", "ZELIsInstType", "ZELProcessIsExiting", "ZELIsProcessExiting", "ZELFreeMemory", "ZELReadInt",
    "ZELWriteInt", "ZELReadMem", "ZELWriteMem",
    // one-time initialisation
    "ZELInit", "ZELGetModuleName", "ZELGetModulePath",
    // registry
    "ZELRegOpen0", "ZELRegOpen", "ZELRegOpenConfig", "ZELRegOpenKeyEx", "ZELRegOpenKeyEx2", "ZELRegClose",
    "ZELRegGetInt", "ZELRegSetInt", "ZELRegGetIntVec", "ZELRegGetString", "ZELRegGetStringW", "ZELRegSetString",
    "ZELRegSetStringW", "ZELRegEnumKeys", "ZELRegEnumValue", "ZELRegDelete", "ZELRegDeleteKey",
    "ZELRegBufferEnumFree",
    // environment values and paths
    "ZELGetenv", "ZELGetenvW", "ZELQueryPath", "ZELQueryPathEx", "ZELQueryPathW",
    // log files
    "ZELLOGOpenFile", "ZELLOGCloseFile", "ZELLOGWrite", "ZELLOGWriteSev", "ZELLOGWriteStr", "ZELLOGWriteStrEx",
    "ZELLOGWriteStrSev", "ZELLOGWriteStrW", "ZELLOGWriteEx", "ZELLOGWriteExSev",
    // version strings
    "ZELSplitVersion",
    // provider factory
    "ZELGetProvider",
    // trusted library loading
    "ZELVerifySignature", "ZELLoadLibrary", "ZELLoadLibraryEx",
    // debug output
    "ZELDebugMsg", "ZELDebugMsgW", "ZELDebugMsgEx", "ZELOutputDebMsgStr",
    // access control
    "ZELSetFilePermission", "ZELSetPermission",
    // host and session
    "ZELGetComputerName", "ZELGetSessionID", "ZELGetSessionName", "ZELTSGetClientName", "ZELIsTSInstalled",
    // text navigation
    "utf8_is_lead_byte", "utf8_char_size", "utf8_char_equal", "utf8_inc", "utf8_inc_const", "utf8_dec",
    "utf8_dec_const", "utf8_next", "utf8_next_const", "utf8_prev", "utf8_prev_const", "utf8_offset",
    "utf8_offset_const", "utf8_get", "utf8_get_const", "utf8_char_count",
    "utf16_is_lead_surrogate", "utf16_is_trail_surrogate", "utf16_char_size", "utf16_char_equal", "utf16_inc",
    "utf16_inc_const", "utf16_dec", "utf16_dec_const", "utf16_next", "utf16_next_const", "utf16_prev",
    "utf16_prev_const", "utf16_offset", "utf16_offset_const", "utf16_get", "utf16_get_const", "utf16_char_count",
    // code-page conversions
    "char_to_utf16", "ansi_to_utf16", "oem_to_utf16", "utf8_to_utf16", "utf16_to_char", "utf16_to_utf8",
    "ansi_to_utf8", "oem_to_utf8", "secure_utf16_to_utf8", "utf_free", "utf_zero_free",
};

// Second names and the first name whose function they are.
const std::pair<const char *, const char *> kAliases[] = {
    {"ZELIamEx", "ZELIam"},
    {"ZELIsInstType", "ZELGetInstType"},
    {"ZELLOGWriteStrEx", "ZELLOGWriteStr"},
    {"utf8_inc_const", "utf8_inc"},
    {"utf8_dec_const", "utf8_dec"},
    {"utf8_next_const", "utf8_next"},
    {"utf8_prev_const", "utf8_prev"},
    {"utf8_offset_const", "utf8_offset"},
    {"utf8_get_const", "utf8_get"},
    {"utf16_inc_const", "utf16_inc"},
    {"utf16_dec_const", "utf16_dec"},
    {"utf16_next_const", "utf16_next"},
    {"utf16_prev_const", "utf16_prev"},
    {"utf16_offset_const", "utf16_offset"},
    {"utf16_get_const", "utf16_get"},
};

// The system DLLs the library may import: known DLLs, which the loader never
// looks for beside the program.  Anything else (a mingw runtime, a second
// CRT, a system library such as the trust service) would be searched for in
// the application's directory first.
const std::set<std::string> kSystemDlls = {"kernel32.dll", "msvcrt.dll", "advapi32.dll"};

// Builds the path from the running program's own: "C:\out\tests.exe" gives "C:\out\zel.dll". The
// cut falls just after the last backslash. If there is no backslash, find_last_of returns npos,
// npos + 1 wraps to 0, and the result is the bare name "zel.dll".
std::wstring library_path()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L'\\') + 1) + L"zel.dll";
}

// Import tables may spell a DLL name in any case, such as "KERNEL32.dll", while kSystemDlls holds
// lower-case names, so names are folded before the lookup. The lambda takes unsigned char because
// tolower is undefined for negative values other than EOF.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(tolower(c)); });
    return text;
}

// Loads the library once for the whole suite and reads its PE tables straight from the mapped
// image. The tests share the one module handle, and the tables they reach through at() are valid
// only while that handle is held.
class LoadedLibrary : public testing::Test {
protected:
    // Flags of 0 give an ordinary load: imports are resolved and the DLL's entry point runs, which
    // AttachRanUnderTheLoader depends on. The full path names the copy beside the test program, so
    // no directory search decides which zel.dll is loaded.
    static void SetUpTestSuite() { module = LoadLibraryExW(library_path().c_str(), nullptr, 0); }
    static void TearDownTestSuite()
    {
        if (module != nullptr)
            FreeLibrary(module);
        module = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so the helpers and the tests may
    // use module without checking it for null.
    void SetUp() override { ASSERT_NE(module, nullptr) << "zel.dll did not load, error " << GetLastError(); }

    // Addresses in PE tables are offsets from the image base (RVAs). Adding the base is right only
    // because the loader has mapped the sections to their places; in the raw file the same offsets
    // would generally miss.
    template <class T> static const T *at(DWORD rva) { return reinterpret_cast<const T *>(base() + rva); }
    static const BYTE *base() { return reinterpret_cast<const BYTE *>(module); }
    // Goes from the DOS header at offset 0 through e_lfanew to the NT headers. The 64-bit header
    // layout is assumed, so the test program and the DLL must both be 64-bit. An absent directory
    // has a zero address and size, and at() would then point at the image base, so callers of
    // optional directories test Size first.
    static const IMAGE_DATA_DIRECTORY &directory(int entry)
    {
        const auto *dos = at<IMAGE_DOS_HEADER>(0);
        return at<IMAGE_NT_HEADERS64>(dos->e_lfanew)->OptionalHeader.DataDirectory[entry];
    }

    static HMODULE module;
};
HMODULE LoadedLibrary::module = nullptr;

// Compares whole sets, so a name missing from the DLL fails the test just as an extra one does. A
// new export therefore has to be added to kExports together with the code. Only named exports are
// seen; one exported by ordinal alone would not appear in this table.
TEST_F(LoadedLibrary, ExportsExactlyTheInterfaceNames)
{
    const auto *table = at<IMAGE_EXPORT_DIRECTORY>(directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
    // AddressOfNames leads to an array of RVAs, each of which leads in turn to a zero-terminated
    // name, hence the second at() inside the loop.
    const auto *names = at<DWORD>(table->AddressOfNames);
    std::set<std::string> exported;
    for (DWORD i = 0; i < table->NumberOfNames; ++i)
        exported.insert(at<char>(names[i]));
    EXPECT_EQ(exported, std::set<std::string>(std::begin(kExports), std::end(kExports)));
    // The std::string on one side makes this a comparison of text; two char pointers would be
    // compared by address.
    EXPECT_EQ(at<char>(table->Name), std::string("zel.dll"));
}

// Equal addresses show that both names lead to one function, not to two functions that behave
// alike.
TEST_F(LoadedLibrary, SecondNamesShareTheirFunctionsAddress)
{
    for (const auto &[second, first] : kAliases) {
        FARPROC a = GetProcAddress(module, second), b = GetProcAddress(module, first);
        // Needed beside the equality check: if both names were missing, both lookups would give
        // null and compare equal.
        EXPECT_NE(a, nullptr) << second;
        EXPECT_EQ(a, b) << second << " and " << first;
    }
}

// Gathers names from the ordinary and the delay-load import tables, since a delay-loaded DLL is
// searched for too, only later, at its first use.
TEST_F(LoadedLibrary, ImportsSystemDllsOnly)
{
    std::vector<std::string> imported;
    const IMAGE_DATA_DIRECTORY &imports = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    // The descriptor array has no count and ends with a zeroed entry, so a zero Name stops the
    // loop. Size is tested first because without an import directory there is no descriptor to
    // read.
    for (const auto *entry = at<IMAGE_IMPORT_DESCRIPTOR>(imports.VirtualAddress); imports.Size && entry->Name; ++entry)
        imported.push_back(lower(at<char>(entry->Name)));
    const IMAGE_DATA_DIRECTORY &delayed = directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    for (const auto *entry = at<IMAGE_DELAYLOAD_DESCRIPTOR>(delayed.VirtualAddress); delayed.Size && entry->DllNameRVA;
         ++entry)
        imported.push_back(lower(at<char>(entry->DllNameRVA)));

    // With no names gathered the loop below would check nothing and the test would pass, so an
    // empty list counts as a failure.
    EXPECT_FALSE(imported.empty());
    for (const std::string &name : imported)
        EXPECT_TRUE(kSystemDlls.count(name)) << "zel.dll imports " << name;
}

TEST_F(LoadedLibrary, AttachRanUnderTheLoader)
{
    // GetProcAddress returns a generic function pointer; going through void * avoids the
    // compiler's warning about casting between unlike function types.
    auto attributes = reinterpret_cast<SECURITY_ATTRIBUTES *(*)()>(
        reinterpret_cast<void *>(GetProcAddress(module, "ZELGetNullSecurityAttributes")));
    ASSERT_NE(attributes, nullptr);
    ASSERT_NE(attributes(), nullptr);
    // 24 is the size of SECURITY_ATTRIBUTES in a 64-bit process: a 4-byte length, 4 bytes of
    // padding, an 8-byte pointer, a 4-byte BOOL and 4 bytes of tail padding.
    EXPECT_EQ(attributes()->nLength, 24u);

    // The record works where the platform takes security attributes.
    HANDLE event = CreateEventW(attributes(), TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    CloseHandle(event);
}

// Reads the resource from the file on disk by its path, not through the loaded module. The
// pointers VerQueryValueW hands out point into info, so that buffer has to outlive their use.
TEST_F(LoadedLibrary, CarriesItsVersionResource)
{
    const std::wstring path = library_path();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A size of 0 means the file has no version resource or could not be read, so the test stops
    // before asking for the data.
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));

    wchar_t *text = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                               reinterpret_cast<void **>(&text), &length));
    EXPECT_STREQ(text, L"zel.dll");
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                               reinterpret_cast<void **>(&text), &length));
    // Joining L"" to the macro's string literal makes the whole literal wide, so the version can
    // be compared with the resource's UTF-16 text.
    EXPECT_STREQ(text, L"" ZEL_PROJECT_VERSION);
}

} // namespace
