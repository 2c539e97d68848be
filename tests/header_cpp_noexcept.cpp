// zel.hpp compiled without exceptions and RTTI, as parts of the suite build:
// every template of the header is instantiated here, so a throw or a typeid
// anywhere in it fails the build.
#include "zel.hpp"

#include <type_traits>

// Members that write are not const.
static_assert(!std::is_invocable_v<decltype(&zel::RegistryKey::remove_own_key), const zel::RegistryKey &>);
static_assert(std::is_invocable_v<decltype(&zel::RegistryKey::remove_own_key), zel::RegistryKey &>);
static_assert(!std::is_invocable_v<decltype(&zel::Log::write_utf16), const zel::Log &, const wchar_t *, zel::Stamp>);
// The terminated strings live as parameters only.
static_assert(!std::is_copy_constructible_v<zel::detail::terminated>);
static_assert(!std::is_move_constructible_v<zel::detail::ansi_text>);

int zel_hpp_without_exceptions()
{
    int seen = 0;
    for (std::string_view character : zel::utf8_characters("a\xC3\xA9"))
        seen += int(character.size());
    for (std::wstring_view character : zel::utf16_characters(L"ab"))
        seen += int(character.size());
    seen += zel::to_utf16(std::string_view("x")) ? 1 : 0;
    seen += zel::from_utf16(std::wstring_view(L"x")) ? 1 : 0;
    seen += zel::to_utf8("x") ? 1 : 0;
    seen += zel::to_utf8(L"x") ? 1 : 0;
    seen += zel::owned::secure_to_utf8(L"x") ? 1 : 0;
    seen += zel::query_path(ZEL_PATH_INSTALL, "f", std::string_view(".x")) ? 1 : 0;
    seen += zel::query_path(ZEL_PATH_INSTALL, std::filesystem::path(L"f")) ? 1 : 0;
    seen += zel::query_path_ansi(ZEL_PATH_INSTALL, L"f") ? 1 : 0;
    seen += zel::getenv(ZEL_ENV_IVORNPATH) ? 1 : 0;
    seen += zel::getenv_w(ZEL_WIDE(ZEL_ENV_IVORNPATH)) ? 1 : 0;
    seen += zel::getenv_ansi(ZEL_ENV_IVORNPATH) ? 1 : 0;
    if (auto key = zel::RegistryKey::user(ZEL_COMMON_COMPONENT)) {
        seen += key.get_string(nullptr, "n") ? 1 : 0;
        seen += key.get_string_w(nullptr, L"n") ? 1 : 0;
        seen += int(key.get_string(nullptr, "n", "f").size() + key.get_string_w(nullptr, L"n", L"f").size());
        seen += key.int_vector(nullptr, {"a", "b"}) ? 1 : 0;
        seen += int(key.subkeys().size() + key.values().size());
        seen += key.subkey_list_ansi() ? 1 : 0;
        seen += int(key.value_list_ansi().size());
        seen += key.set_int(nullptr, "n", 1).value() + key.remove_value("n").value() + key.remove_key("k").value();
    }
    if (auto log = zel::Log::open(std::filesystem::path(L"x.log"), 1000, zel::LogDirectory::log_root))
        seen += log->write("s", "m", zel::Stamp::date | zel::Stamp::identity).value() + log->write_utf16(L"m").value();
    seen += zel::load_library(std::filesystem::path(L"x.dll")).value_or(nullptr) ? 1 : 0;
    seen += zel::set_permission(L"x", zel::ObjectKind::registry_key, true).value();
    seen += zel::computer_name() ? 1 : 0;
    seen += zel::session_name() || zel::client_name() ? 1 : 0;
    seen += zel::module_name() && zel::module_path() ? 1 : 0;
    seen += zel::event_log_provider() ? 1 : 0;
    seen += zel::split_version("v01.02.03.04") ? 1 : 0;
    seen += int(zel::make_error_code(zel::errc::log_busy).message().size());
    return seen;
}
