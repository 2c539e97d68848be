// zeltool reg: the configuration values below SOFTWARE\Arventa\Orvelle,
// through the library's registry exports.
#include <stdio.h>
#include <wchar.h>

#include <memory>

#include "system.h"
#include "tool.h"
#include "zel.h"

namespace zeltool {

namespace {

using Handle = std::unique_ptr<RegistryHandle, decltype(&ZELRegClose)>;

// Both the length of the buffer in read_string and the room told to ZELRegGetStringW, so the two
// must stay equal.
constexpr DWORD kStringRoom = 32767;
// The range runs from the smallest signed to the largest unsigned 32-bit number, so a value may be
// typed in either reading.
constexpr long long kInt32Smallest = -2147483648LL, kUint32Largest = 4294967295LL;
// The library's key paths and the names its listings show.
constexpr size_t kLongestName = 259;
// Used only in the wording of list()'s message; where a listing really stopped is worked out from
// the counts.
constexpr size_t kLongestListedValueName = 260;

// An integer value, or none when the key or value cannot be read: two reads
// with different defaults tell a stored value from a default.
bool read_int(RegistryHandle *handle, const char *subkey, const std::string &narrow, int *value)
{
    // A result other than 0 cannot be the default, so one read settles it. For 0 the second read
    // decides: a stored 0 comes back as 0 again, a missing value comes back as 1 and the function
    // returns false, leaving *value untouched.
    const int first = ZELRegGetInt(handle, subkey, narrow.c_str(), 0);
    if (first != 0 || ZELRegGetInt(handle, subkey, narrow.c_str(), 1) == 0) {
        *value = first;
        return true;
    }
    return false;
}

bool read_string(RegistryHandle *handle, const char *subkey, const std::string &name, std::string *value)
{
    std::wstring text(kStringRoom, L'\0');
    // The wide export is used so that text outside the ANSI code page survives; from_wide then
    // takes the buffer up to its first NUL.
    if (!ZELRegGetStringW(handle, subkey, to_wide(name).c_str(), L"", text.data(), kStringRoom))
        return false;
    *value = from_wide(text.c_str());
    return true;
}

// Releases a name list the way the library asks.
size_t release_list(char **list, DWORD count)
{
    // The names go before the array, because the array holds the only pointers to them. Callers
    // keep just the count, since the names themselves are read again from the platform.
    for (DWORD i = 0; i < count; ++i)
        ZELRegBufferEnumFree(list[i]);
    ZELRegBufferEnumFree(list);
    return count;
}

// Where a handle's reads go, as the library resolves it: the machine's key
// for --machine; else the user's key when it opens for reading and writing,
// and the machine's otherwise.
struct Place {
    HKEY root;
    std::string path; // UTF-8
    std::string text() const { return std::string(root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\") + path; }
};

HKEY open_as_library(bool machine, const std::string &path, Place *place)
{
    HKEY key = nullptr;
    const std::wstring wide = to_wide(path);
    *place = {machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, path};
    if (!machine && system_calls.RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, &key) ==
                        ERROR_SUCCESS)
        return key;
    place->root = HKEY_LOCAL_MACHINE;
    return system_calls.RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS ? key
                                                                                                           : nullptr;
}

// Why the library passed over the user's key for the machine's, as the
// platform answers the library's own open of it (for reading and writing);
// empty when it did not.
std::string passed_over(const Place &place)
{
    if (place.root != HKEY_CURRENT_USER)
        return "";
    HKEY key = nullptr;
    const LONG status = system_calls.RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(place.path).c_str(), 0,
                                                   KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, &key);
    if (status == ERROR_SUCCESS) {
        system_calls.RegCloseKey(key);
        return "";
    }
    if (status == ERROR_FILE_NOT_FOUND)
        return "";
    return "; the library reads HKEY_LOCAL_MACHINE\\" + place.path + " instead: " + place.text() +
           " cannot be opened for reading and writing (" + error_text(DWORD(status)) + ")";
}

// The platform's reason a write to the key fails, as an open of it for
// writing answers; empty when that open succeeds or the key is missing
// (the library creates a missing key, and says no more of why that failed).
std::string write_refused(const Place &place)
{
    HKEY key = nullptr;
    const LONG status = system_calls.RegOpenKeyExW(place.root, to_wide(place.path).c_str(), 0,
                                                   KEY_WRITE | KEY_WOW64_64KEY, &key);
    if (status == ERROR_SUCCESS)
        system_calls.RegCloseKey(key);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        return "";
    return " (" + error_text(DWORD(status)) + ")";
}

// A key's subkeys and values as the platform holds them, in index order,
// which is the order of the library's lists.
struct Contents {
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, DWORD>> values; // name and type
};

Contents contents_of(HKEY key)
{
    Contents contents;
    std::vector<wchar_t> name(32768);
    for (DWORD i = 0;; ++i) {
        DWORD length = DWORD(name.size());
        if (system_calls.RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        contents.keys.push_back(from_wide(name.data()));
    }
    for (DWORD i = 0;; ++i) {
        DWORD length = DWORD(name.size()), type = 0;
        if (system_calls.RegEnumValueW(key, i, name.data(), &length, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        contents.values.push_back({from_wide(name.data()), type});
    }
    return contents;
}

// For tables and messages only; the JSON output keeps the unnamed value's empty name.
std::string shown(const std::string &name) { return name.empty() ? "(default)" : name; }

// The type of a value as the library's reads find it, or 0 when the key or
// the value is missing.
DWORD type_of(const Place &place, const std::string &name)
{
    Place read;
    HKEY key = open_as_library(place.root == HKEY_LOCAL_MACHINE, place.path, &read);
    DWORD type = 0;
    if (key != nullptr) {
        if (system_calls.RegQueryValueExW(key, to_wide(name).c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
            type = 0;
        system_calls.RegCloseKey(key);
    }
    return type;
}

int list(RegistryHandle *handle, const char *subkey, const Place &place, const Args &args)
{
    char **list = nullptr;
    DWORD count = 0;
    size_t listed_keys = 0, listed_values = 0;
    const bool key_readable = ZELRegEnumKeys(handle, subkey, &list, &count) != 0;
    if (key_readable)
        listed_keys = release_list(list, count);
    if (ZELRegEnumValue(handle, subkey, &list, &count))
        listed_values = release_list(list, count);
    Place read;
    HKEY key = key_readable ? open_as_library(place.root == HKEY_LOCAL_MACHINE, place.path, &read) : nullptr;
    if (key == nullptr) {
        err("zeltool: the key " + place.text() + " cannot be read" + passed_over(place) + "\n");
        return kFailed;
    }
    // The library's names are narrow: the platform's own names show what a
    // name outside the ANSI code page really is, and that it cannot be reached.
    const Contents contents = contents_of(key);
    system_calls.RegCloseKey(key);

    Table table({"NAME", "TYPE", "VALUE"});
    Json json = Json::object(), json_keys = Json::array(), json_values = Json::array();
    std::vector<std::string> unreachable;
    for (size_t i = 0; i < std::min(listed_keys, contents.keys.size()); ++i) {
        const std::string &name = contents.keys[i];
        const bool reachable = ansi_misfits(name).empty();
        table.add({name + "\\", "key", reachable ? "" : "(outside the ANSI code page)"});
        json_keys.push(Json::string(name));
        if (!reachable)
            unreachable.push_back(name);
    }
    for (size_t j = 0; j < std::min(listed_values, contents.values.size()); ++j) {
        const auto &[name, type] = contents.values[j];
        Json entry = Json::object().set("name", Json::string(name));
        std::string text;
        int number = 0;
        if (!ansi_misfits(name).empty()) {
            unreachable.push_back(name);
            table.add({name, registry_type_name(type), "(outside the ANSI code page)"});
            entry.set("type", Json::string(registry_type_name(type))).set("value", Json::null());
        } else if (type == REG_SZ && read_string(handle, subkey, name, &text)) {
            table.add({shown(name), "string", text});
            entry.set("type", Json::string("string")).set("value", Json::string(text));
        } else if (type == REG_DWORD && read_int(handle, subkey, to_ansi(name), &number)) {
            table.add({shown(name), "integer", std::to_string(uint32_t(number))});
            entry.set("type", Json::string("integer")).set("value", Json::number(uint32_t(number)));
        } else {
            table.add({shown(name), registry_type_name(type), "(a type the library does not read)"});
            entry.set("type", Json::string(registry_type_name(type))).set("value", Json::null());
        }
        json_values.push(std::move(entry));
    }
    print(table, json.set("keys", std::move(json_keys)).set("values", std::move(json_values)), args);

    int status = kSuccess;
    if (listed_values < contents.values.size()) {
        const std::string &stop = contents.values[listed_values].first;
        err("zeltool: the library's listing of " + read.text() + " stopped at value " +
            std::to_string(listed_values + 1) + " of " + std::to_string(contents.values.size()) + ", whose name has " +
            std::to_string(to_wide(stop).size()) + " characters (it lists names of up to " +
            std::to_string(kLongestListedValueName) + "): " + std::to_string(contents.values.size() - listed_values) +
            " not shown\n");
        status = kFailed;
    }
    if (!unreachable.empty()) {
        err("zeltool: " + std::to_string(unreachable.size()) +
            " name(s) outside the ANSI code page cannot be reached through the library's narrow names, first '" +
            unreachable[0] + "'\n");
        status = kFailed;
    }
    return status;
}

// A long name in an error message: its start and its length.
std::string abbreviated(const std::string &text)
{
    // A name of 300 plain letters becomes its first 60 and "... (300 characters)". The limit of 80
    // counts UTF-8 bytes, the number printed counts UTF-16 units.
    return text.size() <= 80 ? text : text.substr(0, 60) + "... (" + std::to_string(to_wide(text).size()) + " characters)";
}

// ---- export: the key as the platform's registry editor writes it -------------

// Bytes as the editor's hex list: "aa,bb,...", lines broken after 76
// characters with a backslash, as the editor does.
std::wstring hex_list(const BYTE *data, DWORD bytes, size_t used)
{
    std::wstring text;
    wchar_t pair[4];
    for (DWORD i = 0; i < bytes; ++i) {
        swprintf(pair, 4, L"%02x", data[i]);
        text += pair;
        used += 2;
        if (i + 1 < bytes) {
            text += L',';
            ++used;
            if (used > 76) {
                text += L"\\\r\n  ";
                used = 2;
            }
        }
    }
    return text;
}

std::wstring quoted(const std::wstring &text)
{
    std::wstring q = L"\"";
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"')
            q += L'\\';
        q += c;
    }
    return q + L"\"";
}

// A string goes on a quoted line only when the import gives back exactly its
// bytes: whole units ending in one terminator, with no NUL or line end before
// it (the import stops at a NUL, and a line end ends the line).  Any other is
// written as its bytes.
bool quotable(const BYTE *data, DWORD bytes)
{
    if (bytes < 2 || bytes % 2 != 0)
        return false;
    const auto *units = reinterpret_cast<const wchar_t *>(data);
    const size_t count = bytes / 2 - 1;
    if (units[count] != L'\0')
        return false;
    for (size_t i = 0; i < count; ++i)
        if (units[i] == L'\0' || units[i] == L'\r' || units[i] == L'\n')
            return false;
    return true;
}

// One key and, after it, each of its subkeys, as the editor's text.
bool export_key(HKEY root, const std::wstring &root_name, const std::wstring &path, std::wstring *text, DWORD *error)
{
    HKEY key = nullptr;
    *error = DWORD(system_calls.RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key));
    if (*error != ERROR_SUCCESS)
        return false;
    *text += L"[" + root_name + L"\\" + path + L"]\r\n";
    std::vector<wchar_t> name(32768);
    std::vector<BYTE> data(64 * 1024);
    for (DWORD i = 0;; ++i) {
        DWORD length = DWORD(name.size()), type = 0, bytes = DWORD(data.size());
        LONG status = system_calls.RegEnumValueW(key, i, name.data(), &length, nullptr, &type, data.data(), &bytes);
        if (status == ERROR_MORE_DATA) {
            // A value larger than the buffer: read it again whole.
            data.resize(bytes);
            length = DWORD(name.size());
            bytes = DWORD(data.size());
            status = system_calls.RegEnumValueW(key, i, name.data(), &length, nullptr, &type, data.data(), &bytes);
        }
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS) {
            // A backup that silently lacks a value is worse than none.
            *error = DWORD(status);
            system_calls.RegCloseKey(key);
            return false;
        }
        const std::wstring value_name(name.data(), length);
        // The editor's text has no way to write a line end in a name.
        if (value_name.find_first_of(L"\r\n") != std::wstring::npos) {
            *error = ERROR_INVALID_NAME;
            system_calls.RegCloseKey(key);
            return false;
        }
        const std::wstring left = value_name.empty() ? L"@=" : quoted(value_name) + L"=";
        if (type == REG_SZ && quotable(data.data(), bytes)) {
            *text += left + quoted(std::wstring(reinterpret_cast<const wchar_t *>(data.data()), bytes / 2 - 1)) +
                     L"\r\n";
        } else if (type == REG_DWORD && bytes == 4) {
            wchar_t number[16];
            swprintf(number, 16, L"dword:%08x", *reinterpret_cast<const DWORD *>(data.data()));
            *text += left + number + L"\r\n";
        } else {
            // Any other value as its bytes, its type in hex as the import reads it (hex(b) is 11).
            wchar_t kind[24];
            if (type == REG_BINARY)
                swprintf(kind, 24, L"hex:");
            else
                swprintf(kind, 24, L"hex(%x):", unsigned(type));
            *text += left + kind + hex_list(data.data(), bytes, left.size() + wcslen(kind)) + L"\r\n";
        }
    }
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD length = DWORD(name.size());
        if (system_calls.RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subkeys.emplace_back(name.data(), length);
        // Nor in a key's name, where it would end the [key] line early.
        if (subkeys.back().find_first_of(L"\r\n") != std::wstring::npos) {
            *error = ERROR_INVALID_NAME;
            system_calls.RegCloseKey(key);
            return false;
        }
    }
    system_calls.RegCloseKey(key);
    *text += L"\r\n";
    for (const std::wstring &subkey : subkeys)
        if (!export_key(root, root_name, path + L"\\" + subkey, text, error))
            return false;
    return true;
}

int export_to(const Place &place, const std::string &file)
{
    std::wstring text = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n";
    DWORD error = ERROR_SUCCESS;
    const bool user = place.root == HKEY_CURRENT_USER;
    if (!export_key(place.root, user ? L"HKEY_CURRENT_USER" : L"HKEY_LOCAL_MACHINE", to_wide(place.path), &text,
                    &error)) {
        if (error == ERROR_INVALID_NAME)
            err("zeltool: " + place.text() + " holds a key or value whose name holds a line end, which a .reg "
                "file cannot write: nothing exported\n");
        else
            err("zeltool: the key " + place.text() + " cannot be read (" + error_text(error) + ")\n");
        return kFailed;
    }
    const HANDLE out_file = system_calls.CreateFileW(to_wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (out_file == INVALID_HANDLE_VALUE) {
        err("zeltool: " + full_path(file) + " cannot be created (" + error_text(GetLastError()) + ")\n");
        return kFailed;
    }
    DWORD done = 0;
    const DWORD bytes = DWORD(text.size() * sizeof(wchar_t));
    const bool wrote = system_calls.WriteFile(out_file, text.data(), bytes, &done, nullptr) && done == bytes;
    const DWORD write_error = wrote ? ERROR_SUCCESS : GetLastError();
    system_calls.CloseHandle(out_file);
    if (!wrote) {
        DeleteFileW(to_wide(file).c_str());
        err("zeltool: " + full_path(file) + " cannot be written (" + error_text(write_error) + ")\n");
        return kFailed;
    }
    out("exported " + place.text() + " to " + full_path(file) + "\n");
    return kSuccess;
}

// What the library's get finds for a value of each stored type.
int get(RegistryHandle *handle, const char *subkey, const Place &place, const std::string &name,
        const std::string &narrow, bool as_int)
{
    const DWORD type = type_of(place, name);
    const std::string where = shown(name) + " in " + place.text();
    if (type == 0) {
        err("zeltool: " + where + " is not set" + passed_over(place) + "\n");
        return kFailed;
    }
    std::string text;
    int number = 0;
    if (type == REG_SZ && !as_int && read_string(handle, subkey, name, &text)) {
        out(text + "\n");
        return kSuccess;
    }
    if (type == REG_DWORD && as_int && read_int(handle, subkey, narrow, &number)) {
        char hex[16];
        snprintf(hex, sizeof hex, "0x%08X", unsigned(number));
        out(std::to_string(uint32_t(number)) + " " + hex + "\n");
        return kSuccess;
    }
    if (type == REG_SZ)
        err("zeltool: " + where + " is a string (REG_SZ): read it without --int\n");
    else if (type == REG_DWORD)
        err("zeltool: " + where + " is an integer (REG_DWORD): read it with --int\n");
    else
        err("zeltool: " + where + " is " + registry_type_name(type) +
            ", a type the library does not read: store it as REG_SZ or REG_DWORD\n");
    return kFailed;
}

} // namespace

int run_reg(const Args &args)
{
    const std::vector<std::string> &p = args.positional;
    if (p.size() < 2)
        throw UsageError("reg needs an action (get, set, list, delete or export) and a component");
    const std::string &action = p[0];
    const size_t names = p.size() - 2;
    if (action != "get" && action != "set" && action != "list" && action != "delete" && action != "export")
        throw UsageError("unknown action '" + action + "'");
    if ((action == "get" && names != 1) || (action == "set" && names != 2) || (action == "list" && names != 0) ||
        (action == "delete" && names > 1) || (action == "export" && names != 1))
        throw UsageError("wrong number of arguments for reg " + action);
    if (args.has("--json") && action != "list")
        throw UsageError("--json goes with reg list only");
    if (args.has("--force") && action != "set" && action != "delete")
        throw UsageError("--force goes with reg set and reg delete only");

    // The library's names are narrow, and its key paths have at most 259
    // characters.
    const bool machine = args.has("--machine");
    const std::string component = narrow_argument(p[1], "the component");
    const std::string subkey_text = args.has("--subkey") ? narrow_argument(args.value("--subkey"), "the subkey") : "";
    const char *subkey = args.has("--subkey") ? subkey_text.c_str() : nullptr;
    const std::string name =
        (names == 1 || action == "set") && action != "export" ? narrow_argument(p[2], "the value name") : "";
    const Place place{machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                      std::string(kProductKey) + "\\" + p[1] + (subkey ? "\\" + args.value("--subkey") : "")};
    if (to_ansi(place.path).size() > kLongestName)
        throw UsageError("the key path " + abbreviated(place.text()) + " is longer than the " +
                         std::to_string(kLongestName) + " characters the library takes");
    if (action == "set" && to_wide(p[2]).size() > kLongestName)
        throw UsageError("the value name " + abbreviated(p[2]) + " is longer than " + std::to_string(kLongestName) +
                         " characters, which the library's listings cannot show");

    Handle handle(machine ? ZELRegOpenConfig(component.c_str(), 0) : ZELRegOpen(component.c_str(), 0), ZELRegClose);
    if (handle == nullptr) {
        err("zeltool: the library refused the component name '" + p[1] + "'\n");
        return kFailed;
    }

    if (action == "list")
        return list(handle.get(), subkey, place, args);
    if (action == "export")
        return export_to(place, p[2]);
    if (action == "get")
        return get(handle.get(), subkey, place, p[2], name, args.has("--int"));
    if (action == "set") {
        // A value keeps its type unless asked: a log root turned REG_DWORD
        // is a value the library no longer reads.
        const DWORD wanted = args.has("--int") ? REG_DWORD : REG_SZ, type = type_of(place, p[2]);
        if (type != 0 && type != wanted && !args.has("--force")) {
            err("zeltool: " + shown(p[2]) + " in " + place.text() + " is " + registry_type_name(type) +
                "; storing it as " + registry_type_name(wanted) + " would change its type: give --force to mean it\n");
            return kFailed;
        }
        bool stored = false;
        if (args.has("--int")) {
            // Signed or unsigned, the 32 bits are what is stored.
            long long value = 0;
            if (!whole_number(p[3], kInt32Smallest, kUint32Largest, &value))
                throw UsageError("'" + p[3] + "' is not a 32-bit integer (-2147483648 to 4294967295, decimal or 0x hex)");
            stored = ZELRegSetInt(handle.get(), subkey, name.c_str(), int(uint32_t(value)));
        } else {
            stored = ZELRegSetStringW(handle.get(), subkey, to_wide(p[2]).c_str(), to_wide(p[3]).c_str());
        }
        if (!stored) {
            err("zeltool: " + p[2] + " could not be stored: " + place.text() + " cannot be created or written" +
                write_refused(place) + "\n");
            return kFailed;
        }
        return kSuccess;
    }
    if (names == 1) {
        const DWORD type = type_of(place, p[2]);
        if (!ZELRegDeleteKey(handle.get(), subkey, name.c_str())) {
            err("zeltool: nothing deleted: " + shown(p[2]) + " is not set in " + place.text() + passed_over(place) +
                "\n");
            return kFailed;
        }
        out("deleted the value " + shown(p[2]) + " (" + registry_type_name(type) + ") from " + place.text() + "\n");
        return kSuccess;
    }
    // A key is deleted with its values only when asked; the library never
    // deletes one with subkeys.
    Place read;
    HKEY key = open_as_library(machine, place.path, &read);
    if (key == nullptr) {
        err("zeltool: nothing deleted: there is no key " + place.text() + passed_over(place) + "\n");
        return kFailed;
    }
    // The library reads the machine's key when the user's cannot be opened
    // for writing, but deletes from the user's: what would be deleted is not
    // the key shown.
    const std::string passed = read.root != place.root ? passed_over(place) : "";
    if (!passed.empty()) {
        system_calls.RegCloseKey(key);
        err("zeltool: nothing deleted: " + place.text() + " is not the key the library reads" + passed +
            "; give --machine to delete that one\n");
        return kFailed;
    }
    const Contents contents = contents_of(key);
    system_calls.RegCloseKey(key);
    const std::string held = std::to_string(contents.values.size()) + " value(s) and " +
                             std::to_string(contents.keys.size()) + " subkey(s)";
    if (!contents.keys.empty()) {
        err("zeltool: nothing deleted: " + read.text() + " holds " + held +
            "; delete its subkeys first (reg export keeps a copy)\n");
        return kFailed;
    }
    if (!contents.values.empty() && !args.has("--force")) {
        err("zeltool: nothing deleted: " + read.text() + " holds " + held +
            ": give --force to delete it with them (reg export keeps a copy)\n");
        return kFailed;
    }
    if (!ZELRegDelete(handle.get(), subkey)) {
        err("zeltool: " + read.text() + " could not be deleted" + write_refused(read) + "\n");
        return kFailed;
    }
    out("deleted the key " + read.text() + " with its " + std::to_string(contents.values.size()) + " value(s)\n");
    return kSuccess;
}

extern const Command kRegCommand = {"reg",
     "reg get|set|list|delete|export COMPONENT [--machine] [--subkey KEY] [NAME|FILE] [VALUE] [--int] [--force] [--json]",
     "read, write, list, delete and export configuration values",
     "get NAME        prints a string value; with --int an integer, unsigned and in hex (4294967295 0xFFFFFFFF);\n"
     "                a value of another type is named with what to do\n"
     "set NAME VALUE  stores a string (an integer with --int); changing an existing value's type needs --force\n"
     "list            prints the subkeys and values\n"
     "delete [NAME]   deletes the value NAME, or without it the key (--subkey, else the component's own), and\n"
     "                says what it removed; a key holding values needs --force, one with subkeys is kept\n"
     "export FILE     writes the key and its subkeys to FILE (new) as a .reg file in UTF-16, the platform's\n"
     "                registry-editor format, which 'reg import FILE' restores: a backup before a delete\n"
     "COMPONENT is a key below " ZEL_PRODUCT_KEY ", per user unless --machine is given.\n"
     "The library's registry names are narrow: a component, subkey or value name with characters the ANSI\n"
     "code page cannot hold is refused (exit 2), as is a key path over 259 characters and, for set, a value\n"
     "name over 259 characters, which the library's listings cannot show.  --int takes -2147483648 to\n"
     "4294967295 in decimal or 0x hex.  list shows each value's type; when the library's listing stops\n"
     "early (at a name over 260 characters) or holds names it cannot reach, it says so and exits with 1.\n"
     "--json goes with list only.",
    {{"--machine", false}, {"--subkey", true}, {"--int", false}, {"--force", false}, {"--json", false}},
    run_reg};

} // namespace zeltool
