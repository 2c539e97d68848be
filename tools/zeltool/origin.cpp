#include "origin.h"

#include <ctype.h>
#include <stdio.h>

#include "platform/system_library.h"
#include "system.h"
#include "text.h"

namespace zeltool {

std::wstring library_file()
{
    wchar_t path[MAX_PATH] = L"";
    HMODULE library = GetModuleHandleW(L"zel.dll");
    if (library == nullptr || GetModuleFileNameW(library, path, MAX_PATH) == 0)
        return L"";
    return path;
}

namespace {

// VERSION.dll is no known DLL, so an import of it would be looked for beside
// the tool first: it is loaded as the library loads such libraries, from the
// system directory at first use, and tried again after a failure.
zel::SystemLibrary version_library{L"version.dll"};

template <class Function> Function version_call(const char *name)
{
    return zel::system_function_as<Function>(version_library, name);
}

} // namespace

std::string library_file_version()
{
    const auto info_size = version_call<decltype(&GetFileVersionInfoSizeW)>("GetFileVersionInfoSizeW");
    const auto info_of = version_call<decltype(&GetFileVersionInfoW)>("GetFileVersionInfoW");
    const auto query = version_call<decltype(&VerQueryValueW)>("VerQueryValueW");
    if (info_size == nullptr || info_of == nullptr || query == nullptr)
        return "unknown";
    const std::wstring path = library_file();
    DWORD ignored = 0;
    const DWORD size = info_size(path.c_str(), &ignored);
    std::vector<char> info(size);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (size == 0 || !info_of(path.c_str(), 0, size, info.data()) ||
        !query(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) || fixed == nullptr)
        return "unknown";
    char text[64];
    snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return text;
}

namespace {

bool value_in(HKEY root, const std::wstring &path, const std::wstring &name, REGSAM access, bool *key_opens,
              DWORD *type, DWORD *bytes)
{
    HKEY key = nullptr;
    *key_opens = system_calls.RegOpenKeyExW(root, path.c_str(), 0, access | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS;
    if (!*key_opens)
        return false;
    const bool found = system_calls.RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, bytes) == ERROR_SUCCESS;
    system_calls.RegCloseKey(key);
    return found;
}

} // namespace

Origin origin_of(const char *subkey, const std::string &name)
{
    // The library reads the user's key whenever it can open it for reading
    // and writing, and the machine's only otherwise.
    const std::wstring path = to_wide(std::string(kCommonKey) + "\\" + subkey), wide_name = to_wide(name);
    Origin origin;
    bool machine_key = false;
    DWORD user_type = REG_NONE, machine_type = REG_NONE, user_bytes = 0, machine_bytes = 0;
    const bool in_user = value_in(HKEY_CURRENT_USER, path, wide_name, KEY_READ | KEY_WRITE, &origin.user_key,
                                  &user_type, &user_bytes);
    const bool in_machine =
        value_in(HKEY_LOCAL_MACHINE, path, wide_name, KEY_READ, &machine_key, &machine_type, &machine_bytes);
    origin.found = origin.user_key ? in_user : in_machine;
    origin.type = origin.user_key ? user_type : machine_type;
    origin.empty = origin.found && origin.type == REG_SZ && (origin.user_key ? user_bytes : machine_bytes) <= sizeof(wchar_t);
    origin.hidden_machine = origin.user_key && !in_user && in_machine;
    return origin;
}

std::string registry_type_name(DWORD type)
{
    static const char *const kNames[] = {"REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD",
                                         "REG_DWORD_BIG_ENDIAN", "REG_LINK", "REG_MULTI_SZ", "REG_RESOURCE_LIST",
                                         "REG_FULL_RESOURCE_DESCRIPTOR", "REG_RESOURCE_REQUIREMENTS_LIST",
                                         "REG_QWORD"};
    return type < std::size(kNames) ? kNames[type] : "type " + std::to_string(type);
}

std::vector<std::string> path_value_problems(const std::string &value)
{
    if (value.empty())
        return {"empty"};
    std::vector<std::string> problems;
    // Quotes and spaces at either end are part of the value: no program
    // strips them before building on it.
    if (value.find('"') != std::string::npos)
        problems.push_back("quoted");
    // A tab counts as a space: it is as invisible, and as much a part of the path.
    if (value.front() == ' ' || value.front() == '\t')
        problems.push_back("leading space");
    if (value.back() == ' ' || value.back() == '\t')
        problems.push_back("trailing space");
    const size_t first = value.find_first_not_of("\" \t"), last = value.find_last_not_of("\" \t");
    const std::string bare = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    const bool drive = bare.size() >= 3 && isalpha(static_cast<unsigned char>(bare[0])) && bare[1] == ':' &&
                       (bare[2] == '\\' || bare[2] == '/');
    const bool unc = bare.compare(0, 2, "\\\\") == 0;
    if (!drive && !unc)
        problems.push_back("relative");
    // A leading pair is a network path; anywhere else it is a slip.
    if (bare.find("\\\\", unc ? 2 : 0) != std::string::npos)
        problems.push_back("doubled separator");
    else if (bare.size() > 3 && (bare.back() == '\\' || bare.back() == '/'))
        problems.push_back("ends with a separator, so the paths built on it get a doubled one");
    return problems;
}

} // namespace zeltool
