// What the library reads, seen from outside: where a configuration value
// comes from, what is wrong with a directory value, and the library's file.
#ifndef ZELTOOL_ORIGIN_H
#define ZELTOOL_ORIGIN_H

#include <windows.h>

#include <string>
#include <vector>

#include "zel.h"

namespace zeltool {

#define ZELTOOL_NAME(name) name,
inline constexpr const char *kEnvironmentNames[] = {ZEL_ENV_NAMES(ZELTOOL_NAME)};
#undef ZELTOOL_NAME
constexpr char kProductKey[] = ZEL_PRODUCT_KEY;
constexpr char kCommonKey[] = ZEL_PRODUCT_KEY "\\" ZEL_COMMON_COMPONENT;

// Where the library finds a value of Common\<subkey>: the user's key when it
// exists (then the machine's is not read), else the machine's.
struct Origin {
    bool found = false;            // the value exists in the key read, of any type
    DWORD type = REG_NONE;         // its type there; the library reads REG_SZ only
    bool empty = false;            // no text, which the library takes for no value
    bool user_key = false;         // the user's key exists, so it is the one read
    bool hidden_machine = false;   // the machine's key has the value, unread
    std::string hive() const { return !found ? "not set" : user_key ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }
};
Origin origin_of(const char *subkey, const std::string &name);
// "REG_SZ", "REG_EXPAND_SZ", ...
std::string registry_type_name(DWORD type);

// What is wrong with a directory value as a root of paths: "empty",
// "relative", a doubled separator, a trailing one; nothing when sound.
std::vector<std::string> path_value_problems(const std::string &value);

// The zel.dll this process loaded, and its file version ("unknown" without one).
std::wstring library_file();
std::string library_file_version();

} // namespace zeltool

#endif
