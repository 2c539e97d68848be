// zeltool reg: the configuration values below SOFTWARE\Arventa\Orvelle,
// through the library's registry exports.
#include <stdlib.h>

#include <memory>

#include "tool.h"
#include "zel.h"

namespace zeltool {

namespace {

using Handle = std::unique_ptr<RegistryHandle, decltype(&ZELRegClose)>;

constexpr DWORD kStringRoom = 32767;
constexpr long long kInt32Smallest = -2147483648LL, kUint32Largest = 4294967295LL;

// An integer value, or none when the key or value cannot be read: two reads
// with different defaults tell a stored value from a default.
bool read_int(RegistryHandle *handle, const char *subkey, const std::string &name, int *value)
{
    const std::string narrow = to_ansi(name);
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
    if (!ZELRegGetStringW(handle, subkey, to_wide(name).c_str(), L"", text.data(), kStringRoom))
        return false;
    *value = from_wide(text.c_str());
    return true;
}

// Releases a name list the way the library asks.
std::vector<std::string> take_names(char **list, DWORD count)
{
    std::vector<std::string> names;
    for (DWORD i = 0; i < count; ++i) {
        names.push_back(from_ansi(list[i]));
        ZELRegBufferEnumFree(list[i]);
    }
    ZELRegBufferEnumFree(list);
    return names;
}

int list(RegistryHandle *handle, const char *subkey, const Args &args)
{
    char **list = nullptr;
    DWORD count = 0;
    std::vector<std::string> keys, values;
    const bool key_readable = ZELRegEnumKeys(handle, subkey, &list, &count) != 0;
    if (key_readable)
        keys = take_names(list, count);
    if (ZELRegEnumValue(handle, subkey, &list, &count))
        values = take_names(list, count);
    if (!key_readable) {
        err("zeltool: the key cannot be read (it does not exist?)\n");
        return kFailed;
    }

    Table table({"NAME", "TYPE", "VALUE"});
    Json json = Json::object(), json_keys = Json::array(), json_values = Json::array();
    for (const std::string &key : keys) {
        table.add({key + "\\", "key", ""});
        json_keys.push(Json::string(key));
    }
    for (const std::string &name : values) {
        std::string text;
        int number = 0;
        Json entry = Json::object().set("name", Json::string(name));
        if (read_string(handle, subkey, name, &text)) {
            table.add({name.empty() ? "(default)" : name, "string", text});
            entry.set("type", Json::string("string")).set("value", Json::string(text));
        } else if (read_int(handle, subkey, name, &number)) {
            table.add({name.empty() ? "(default)" : name, "integer", std::to_string(number)});
            entry.set("type", Json::string("integer")).set("value", Json::number(number));
        } else {
            table.add({name.empty() ? "(default)" : name, "other", ""});
            entry.set("type", Json::string("other")).set("value", Json::null());
        }
        json_values.push(std::move(entry));
    }
    print(table, json.set("keys", std::move(json_keys)).set("values", std::move(json_values)), args);
    return kSuccess;
}

} // namespace

int run_reg(const std::vector<std::string> &words)
{
    const Args args =
        parse(words, {{"--machine", false}, {"--subkey", true}, {"--int", false}, {"--json", false}});
    if (help_requested(args, "reg"))
        return kSuccess;
    const std::vector<std::string> &p = args.positional;
    if (p.size() < 2)
        throw UsageError("reg needs an action (get, set, list or delete) and a component");
    const std::string &action = p[0];
    const size_t names = p.size() - 2;
    if ((action == "get" && names != 1) || (action == "set" && names != 2) || (action == "list" && names != 0) ||
        (action == "delete" && names > 1))
        throw UsageError("wrong number of arguments for reg " + action);
    if (action != "get" && action != "set" && action != "list" && action != "delete")
        throw UsageError("unknown action '" + action + "'");

    const std::string component = to_ansi(p[1]);
    Handle handle(args.has("--machine") ? ZELRegOpenConfig(component.c_str(), 0) : ZELRegOpen(component.c_str(), 0),
                  ZELRegClose);
    if (handle == nullptr) {
        err("zeltool: the component name is too long\n");
        return kFailed;
    }
    const std::string subkey_text = to_ansi(args.value("--subkey"));
    const char *subkey = args.has("--subkey") ? subkey_text.c_str() : nullptr;

    if (action == "list")
        return list(handle.get(), subkey, args);
    if (action == "get") {
        std::string text;
        int number = 0;
        if (args.has("--int") ? read_int(handle.get(), subkey, p[2], &number) : read_string(handle.get(), subkey, p[2], &text)) {
            out((args.has("--int") ? std::to_string(number) : text) + "\n");
            return kSuccess;
        }
        err("zeltool: " + p[2] + (args.has("--int") ? " is not set\n" : " is not set or not a string (try --int)\n"));
        return kFailed;
    }
    if (action == "set") {
        bool stored = false;
        if (args.has("--int")) {
            // Signed or unsigned, the 32 bits are what is stored.
            long long value = 0;
            if (!whole_number(p[3], kInt32Smallest, kUint32Largest, &value))
                throw UsageError("'" + p[3] + "' is not a 32-bit integer (-2147483648 to 4294967295, decimal or 0x hex)");
            stored = ZELRegSetInt(handle.get(), subkey, to_ansi(p[2]).c_str(), int(uint32_t(value)));
        } else {
            stored = ZELRegSetStringW(handle.get(), subkey, to_wide(p[2]).c_str(), to_wide(p[3]).c_str());
        }
        if (!stored) {
            err("zeltool: " + p[2] + " could not be stored (no write access?)\n");
            return kFailed;
        }
        return kSuccess;
    }
    const bool deleted = names == 1 ? ZELRegDeleteKey(handle.get(), subkey, to_ansi(p[2]).c_str())
                                    : ZELRegDelete(handle.get(), subkey);
    if (!deleted) {
        err(std::string("zeltool: nothing deleted (") +
            (names == 1 ? "no such value" : "no such key, or it has subkeys of its own") + ")\n");
        return kFailed;
    }
    return kSuccess;
}

} // namespace zeltool
