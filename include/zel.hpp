// zel.hpp - a C++17 face over zel.h: owned results, handles that close
// themselves, optional values instead of buffers to clear, and error codes
// that say what went wrong.
//
// Header-only; it calls the exports of zel.h and nothing else, so it adds no
// export and no ABI.  It throws nothing of its own and works with exceptions
// disabled (allocation failures then end the process, as the standard
// library does there).
//
// Strings passed in.  The exports read zero-terminated text, and the end of a
// string_view cannot be looked past to see whether a terminator follows.  So
// a pointer, a literal, a std::string or a std::wstring goes through as it
// is, and a string_view is always copied once into a terminated string that
// lives until the call returns.  A null pointer means what the export says
// it means (the key itself for a subkey, the default value for a name).
#ifndef ZEL_HPP
#define ZEL_HPP

#include <zel.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace zel {

// ---- Strings passed in ------------------------------------------------------

// A terminated string for one call: the caller's own when it is terminated
// already, else a copy.  It lives as a parameter only (it can be neither
// copied nor moved, so the pointer into its copy stays valid).
template <class Char> class basic_terminated {
  public:
    basic_terminated(std::nullptr_t) noexcept {}
    basic_terminated(const Char *text) noexcept : text_(text) {}
    basic_terminated(const std::basic_string<Char> &text) noexcept : text_(text.c_str()) {}
    basic_terminated(std::basic_string_view<Char> text) : copy_(text), text_(copy_.c_str()) {}
    basic_terminated(const basic_terminated &) = delete;
    basic_terminated &operator=(const basic_terminated &) = delete;

    const Char *c_str() const noexcept { return text_; }

  private:
    std::basic_string<Char> copy_;
    const Char *text_ = nullptr;
};
using terminated = basic_terminated<char>;
using wterminated = basic_terminated<wchar_t>;

// ---- Errors -------------------------------------------------------------------

// What the library's results mean, as one error category ("zel").
enum class errc {
    log_unavailable = 1, // empty name, or the file cannot be opened or written
    log_busy,            // the log's mutex is not available
    null_handle,         // the operation was given no handle
    registry_failed,     // the key or value could not be read, written or removed
    bad_argument,        // a null, empty or too long name, or a request the export cannot carry
    unexpected_result,   // a result the export does not document
};

namespace detail {
class category_impl : public std::error_category {
  public:
    const char *name() const noexcept override { return "zel"; }
    std::string message(int code) const override
    {
        switch (static_cast<errc>(code)) {
        case errc::log_unavailable:
            return "the log has an empty name, or its file cannot be opened or written";
        case errc::log_busy:
            return "the log's mutex is not available";
        case errc::null_handle:
            return "no handle was given";
        case errc::registry_failed:
            return "the registry key or value cannot be read, written or removed";
        case errc::bad_argument:
            return "a name is null, empty or too long, or the request cannot be made";
        case errc::unexpected_result:
            return "the library gave an undocumented result";
        }
        return "unknown zel error";
    }
};
} // namespace detail

inline const std::error_category &category() noexcept
{
    static const detail::category_impl instance;
    return instance;
}

inline std::error_code make_error_code(errc code) noexcept { return {static_cast<int>(code), category()}; }

} // namespace zel

namespace std {
template <> struct is_error_code_enum<zel::errc> : true_type {
};
} // namespace std

namespace zel {

// A value or the error that kept it from being made; a small stand-in for
// std::expected, which C++17 lacks.  Reading the value of an error is the
// caller's fault, as with std::optional's operator*.
template <class T> class result {
  public:
    result(T value) : value_(std::move(value)) {}
    result(std::error_code error) : error_(error) {}
    result(errc error) : error_(error) {}

    bool has_value() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }
    T &operator*() &noexcept { return *value_; }
    const T &operator*() const &noexcept { return *value_; }
    T &&operator*() &&noexcept { return std::move(*value_); }
    T *operator->() noexcept { return &*value_; }
    const T *operator->() const noexcept { return &*value_; }
    // The error; an empty code when there is a value.
    std::error_code error() const noexcept { return error_; }

  private:
    std::optional<T> value_;
    std::error_code error_;
};

namespace detail {
// The log family's results.
inline std::error_code log_error(int code) noexcept
{
    switch (code) {
    case ZEL_LOG_DONE:
        return {};
    case ZEL_LOG_FAILED:
        return errc::log_unavailable;
    case ZEL_LOG_MUTEX_UNAVAILABLE:
        return errc::log_busy;
    case ZEL_LOG_NULL_HANDLE:
        return errc::null_handle;
    default:
        return errc::unexpected_result;
    }
}

// The registry family's results.
inline std::error_code registry_error(int done) noexcept
{
    return done == ZEL_REG_OK ? std::error_code() : std::error_code(errc::registry_failed);
}
} // namespace detail

// ---- Owned blocks ----------------------------------------------------------------
// Each deleter is the one release function of its kind of block.

struct utf_deleter {
    void operator()(void *block) const noexcept { ::utf_free(block); }
};
// Zeroes a narrow secret before releasing it.
struct utf_zero_deleter {
    void operator()(char *block) const noexcept { ::utf_zero_free(block); }
};
struct memory_deleter {
    void operator()(void *block) const noexcept { ::ZELFreeMemory(block); }
};
struct reg_buffer_deleter {
    void operator()(void *block) const noexcept { ::ZELRegBufferEnumFree(block); }
};
// A provider ends itself; it is never given to ZELFreeMemory.
struct provider_deleter {
    template <class Provider> void operator()(Provider *provider) const noexcept
    {
#if defined(CINTERFACE)
        provider->lpVtbl->Release(provider);
#else
        provider->Release();
#endif
    }
};
struct module_deleter {
    void operator()(HMODULE module) const noexcept { ::FreeLibrary(module); }
};

using utf16_ptr = std::unique_ptr<WCHAR[], utf_deleter>;            // char_to_utf16 and kin
using utf8_ptr = std::unique_ptr<char[], utf_deleter>;              // utf16_to_char and kin
using secret_ptr = std::unique_ptr<char[], utf_zero_deleter>;       // secure_utf16_to_utf8
using memory_ptr = std::unique_ptr<char[], memory_deleter>;         // session texts
using reg_buffer_ptr = std::unique_ptr<char[], reg_buffer_deleter>; // one name of a name list
template <class Provider = IZELProvider> using provider_ptr = std::unique_ptr<Provider, provider_deleter>;
using module_ptr = std::unique_ptr<std::remove_pointer_t<HMODULE>, module_deleter>;

// A name list of the registry enumerations: every name and then the array
// are released with ZELRegBufferEnumFree.
class name_list {
  public:
    name_list() noexcept = default;
    name_list(char **names, DWORD count) noexcept : names_(names), count_(count) {}
    name_list(name_list &&other) noexcept
        : names_(std::exchange(other.names_, nullptr)), count_(std::exchange(other.count_, 0))
    {
    }
    name_list &operator=(name_list other) noexcept
    {
        std::swap(names_, other.names_);
        std::swap(count_, other.count_);
        return *this;
    }
    ~name_list()
    {
        if (names_ == nullptr)
            return;
        for (DWORD i = 0; i < count_; ++i)
            reg_buffer_deleter()(names_[i]);
        reg_buffer_deleter()(names_);
    }

    using const_iterator = const char *const *;
    const_iterator begin() const noexcept { return names_; }
    const_iterator end() const noexcept { return names_ == nullptr ? names_ : names_ + count_; }
    std::size_t size() const noexcept { return names_ == nullptr ? 0 : count_; }
    bool empty() const noexcept { return size() == 0; }
    const char *operator[](std::size_t index) const noexcept { return names_[index]; }

  private:
    char **names_ = nullptr;
    DWORD count_ = 0;
};

// ---- Text: characters ------------------------------------------------------------

namespace detail {
template <class Char> struct navigation;
template <> struct navigation<char> {
    static const char *next(const char *text) noexcept { return ::utf8_next_const(text); }
    static bool starts(char unit) noexcept { return ::utf8_is_lead_byte(static_cast<unsigned char>(unit)) != 0; }
    static unsigned count(const char *text) noexcept { return ::utf8_char_count(text); }
};
template <> struct navigation<wchar_t> {
    static const wchar_t *next(const wchar_t *text) noexcept { return ::utf16_next_const(text); }
    static bool starts(wchar_t unit) noexcept { return ::utf16_is_trail_surrogate(unit) == 0; }
    static unsigned count(const wchar_t *text) noexcept { return ::utf16_char_count(text); }
};
} // namespace detail

// The characters of a terminated UTF-8 (char) or UTF-16 (wchar_t) string,
// each seen as a view of its units.  A character is a lead unit and the
// continuation units after it, as the library counts them: malformed text
// never stops the walk, and the first unit always begins a character.
template <class Char> class basic_characters {
  public:
    class iterator {
      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = std::basic_string_view<Char>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        iterator() noexcept = default;
        value_type operator*() const noexcept
        {
            return value_type(at_, static_cast<std::size_t>(detail::navigation<Char>::next(at_) - at_));
        }
        iterator &operator++() noexcept
        {
            at_ = detail::navigation<Char>::next(at_);
            return *this;
        }
        iterator operator++(int) noexcept
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        // Back to the previous lead unit, but never before the string's
        // start: text that opens with continuation units would lead the
        // library's own step back out of the string.
        iterator &operator--() noexcept
        {
            do
                --at_;
            while (at_ != begin_ && !detail::navigation<Char>::starts(*at_));
            return *this;
        }
        iterator operator--(int) noexcept
        {
            iterator before = *this;
            --*this;
            return before;
        }
        bool operator==(const iterator &other) const noexcept { return at_ == other.at_; }
        bool operator!=(const iterator &other) const noexcept { return at_ != other.at_; }
        // Where the character starts in the string.
        const Char *position() const noexcept { return at_; }

      private:
        friend class basic_characters;
        iterator(const Char *begin, const Char *at) noexcept : begin_(begin), at_(at) {}
        const Char *begin_ = nullptr;
        const Char *at_ = nullptr;
    };

    // The text must stay alive and unchanged while it is walked; a null
    // pointer walks an empty string.
    explicit basic_characters(const Char *text) noexcept
        : begin_(text != nullptr ? text : empty_), end_(begin_ + std::char_traits<Char>::length(begin_))
    {
    }
    explicit basic_characters(const std::basic_string<Char> &text) noexcept
        : begin_(text.c_str()), end_(begin_ + std::char_traits<Char>::length(begin_))
    {
    }
    // A temporary string would be gone before the walk.
    explicit basic_characters(std::basic_string<Char> &&) = delete;

    iterator begin() const noexcept { return iterator(begin_, begin_); }
    // The terminator; a std::string with a zero inside ends there too.
    iterator end() const noexcept { return iterator(begin_, end_); }
    // The number of characters before the terminator.
    std::size_t size() const noexcept { return detail::navigation<Char>::count(begin_); }
    bool empty() const noexcept { return *begin_ == 0; }

  private:
    static constexpr Char empty_[1] = {};
    const Char *begin_;
    const Char *end_;
};
using utf8_characters = basic_characters<char>;
using utf16_characters = basic_characters<wchar_t>;

// ---- Text: conversions ------------------------------------------------------------
// Code pages as the exports take them: CP_ACP (0), CP_OEMCP (1), CP_UTF8
// (65001) or any other the system knows.  No result (an unknown code page,
// exhausted memory) is an empty optional or a null block.

namespace owned {
// text in code_page as a new UTF-16 block.
inline utf16_ptr to_utf16(terminated text, UINT code_page = CP_UTF8)
{
    return utf16_ptr(text.c_str() != nullptr ? ::char_to_utf16(text.c_str(), code_page) : nullptr);
}
// UTF-16 text as a new block in code_page (byte-order marks removed for UTF-8).
inline utf8_ptr from_utf16(wterminated text, UINT code_page = CP_UTF8)
{
    return utf8_ptr(text.c_str() != nullptr ? ::utf16_to_char(text.c_str(), code_page) : nullptr);
}
// ANSI (CP_ACP) or OEM (CP_OEMCP) text as a new UTF-8 block.
inline utf8_ptr to_utf8(terminated text, UINT code_page = CP_ACP)
{
    if (text.c_str() == nullptr)
        return nullptr;
    if (code_page == CP_ACP)
        return utf8_ptr(::ansi_to_utf8(text.c_str()));
    if (code_page == CP_OEMCP)
        return utf8_ptr(::oem_to_utf8(text.c_str()));
    return nullptr;
}
// A secret as UTF-8 (byte-order marks kept) in a block that is zeroed when
// released.  It has no std::string form, which would leave copies behind.
inline secret_ptr secure_to_utf8(wterminated text)
{
    return secret_ptr(text.c_str() != nullptr ? ::secure_utf16_to_utf8(text.c_str()) : nullptr);
}
} // namespace owned

namespace detail {
static_assert(std::is_same_v<WCHAR, wchar_t>, "UTF-16 text is wchar_t");

template <class Block> auto value_of(const Block &block)
{
    using String = std::basic_string<typename Block::element_type>;
    return block ? std::optional<String>(block.get()) : std::nullopt;
}

// A text the library keeps, or nothing for a null pointer.
template <class Char> std::optional<std::basic_string_view<Char>> view_of(const Char *text)
{
    return text != nullptr ? std::optional<std::basic_string_view<Char>>(text) : std::nullopt;
}
} // namespace detail

inline std::optional<std::wstring> to_utf16(terminated text, UINT code_page = CP_UTF8)
{
    return detail::value_of(owned::to_utf16(text.c_str(), code_page));
}
inline std::optional<std::string> from_utf16(wterminated text, UINT code_page = CP_UTF8)
{
    return detail::value_of(owned::from_utf16(text.c_str(), code_page));
}
inline std::optional<std::string> to_utf8(terminated text, UINT code_page = CP_ACP)
{
    return detail::value_of(owned::to_utf8(text.c_str(), code_page));
}

// ---- Environment and paths ------------------------------------------------------------

// The library's cached value of an environment name; it lives as long as the
// process.  Empty for another name or a value not found.
inline std::optional<std::string_view> getenv(terminated name) { return detail::view_of(::ZELGetenv(name.c_str())); }
inline std::optional<std::wstring_view> getenv(wterminated name) { return detail::view_of(::ZELGetenvW(name.c_str())); }

using PathId = ZELPathId;

namespace detail {
constexpr std::size_t kPathRoom = 260;

// The query leaves the buffer untouched for an unknown id or a missing root,
// so an empty buffer tells them from a path.
template <class Char, class Query>
std::optional<std::basic_string<Char>> path_of(Query query, PathId id, const Char *file, const Char *extension)
{
    Char buffer[kPathRoom] = {};
    if (query(id, buffer, file, extension) == 0 || buffer[0] == 0)
        return std::nullopt;
    return std::basic_string<Char>(buffer);
}
} // namespace detail

// The path of id with an optional file name and extension (or, with no file
// name, the pattern *extension).  Empty when id is unknown, its root is not
// configured, or the path would not fit.  The narrow path is read in the
// ANSI code page.
inline std::optional<std::string> query_path_string(PathId id, terminated file = nullptr,
                                                    terminated extension = nullptr)
{
    return detail::path_of(::ZELQueryPath, id, file.c_str(), extension.c_str());
}
inline std::optional<std::filesystem::path> query_path(PathId id, terminated file = nullptr,
                                                       terminated extension = nullptr)
{
    const std::optional<std::string> text = query_path_string(id, file.c_str(), extension.c_str());
    if (!text)
        return std::nullopt;
    const std::optional<std::wstring> wide = to_utf16(*text, CP_ACP);
    return wide ? std::optional<std::filesystem::path>(*wide) : std::nullopt;
}
// The same from the UTF-16 values.
inline std::optional<std::filesystem::path> query_path_w(PathId id, wterminated file = nullptr,
                                                         wterminated extension = nullptr)
{
    std::optional<std::wstring> text = detail::path_of(::ZELQueryPathW, id, file.c_str(), extension.c_str());
    return text ? std::optional<std::filesystem::path>(std::move(*text)) : std::nullopt;
}

// The executable's name and directory as the library records them; runs the
// one-time initialisation first.
inline std::optional<std::string_view> module_name()
{
    ::ZELInit();
    return detail::view_of(::ZELGetModuleName());
}
inline std::optional<std::string_view> module_path()
{
    ::ZELInit();
    return detail::view_of(::ZELGetModulePath());
}

// ---- Registry -----------------------------------------------------------------------------

// A handle on one key.  It holds no open key: every operation opens and
// closes what it needs, so a handle is cheap and may be shared by threads.
// Subkeys are narrow; a null subkey is the handle's own key.  Value names are
// narrow, or UTF-16 for the wide string forms; an empty name is the default
// value.
class RegistryKey {
  public:
    // A component key below the product key of the current user (a null
    // component: the product key itself).
    static RegistryKey user(terminated component = nullptr) { return made(::ZELRegOpen0(component.c_str())); }
    static RegistryKey user(terminated component, DWORD option)
    {
        return made(::ZELRegOpen(component.c_str(), option));
    }
    // The same below HKEY_LOCAL_MACHINE.
    static RegistryKey machine(terminated component, DWORD option = 0)
    {
        return made(::ZELRegOpenConfig(component.c_str(), option));
    }
    // A key path of the caller's, below HKEY_LOCAL_MACHINE or another root.
    static RegistryKey machine_path(terminated key_path) { return made(::ZELRegOpenKeyEx(key_path.c_str())); }
    static RegistryKey path(HKEY root, terminated key_path) { return made(::ZELRegOpenKeyEx2(root, key_path.c_str())); }

    RegistryKey(RegistryKey &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    RegistryKey &operator=(RegistryKey other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~RegistryKey() { ::ZELRegClose(handle_); }

    // False when the constructor refused its names (too long, or no key
    // path); such a key fails every operation, as a null handle does.
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    RegistryHandle *get() const noexcept { return handle_; }
    // Hands the handle to the caller, who closes it with ZELRegClose.
    RegistryHandle *release() noexcept { return std::exchange(handle_, nullptr); }

    // The 32-bit value, or fallback when it cannot be read.
    int get_int(terminated subkey, terminated name, int fallback = 0) const
    {
        return ::ZELRegGetInt(handle_, subkey.c_str(), name.c_str(), fallback);
    }
    std::error_code set_int(terminated subkey, terminated name, int value) const
    {
        return detail::registry_error(::ZELRegSetInt(handle_, subkey.c_str(), name.c_str(), value));
    }

    // Several integers of one key, opened once; a value that cannot be read
    // gives fallback.  Empty when the key cannot be opened.
    std::optional<std::vector<int>> int_vector(terminated subkey, const std::vector<const char *> &names,
                                               int fallback = 0) const
    {
        if (names.size() > MAXDWORD)
            return std::nullopt;
        std::vector<int> values(names.size(), fallback);
        if (::ZELRegGetIntVec(handle_, subkey.c_str(), names.data(), values.data(), static_cast<DWORD>(names.size())) !=
            ZEL_REG_OK)
            return std::nullopt;
        return values;
    }
    std::optional<std::vector<int>> int_vector(terminated subkey, std::initializer_list<const char *> names,
                                               int fallback = 0) const
    {
        return int_vector(subkey.c_str(), std::vector<const char *>(names), fallback);
    }

    // A REG_SZ value, whole; empty when it is missing, of another type, or
    // longer than kLongestString characters.
    static constexpr DWORD kLongestString = 32767;
    std::optional<std::string> get_string(terminated subkey, terminated name) const
    {
        return read_string(subkey.c_str(), name.c_str(), ::ZELRegGetString);
    }
    std::optional<std::wstring> get_string(terminated subkey, wterminated name) const
    {
        return read_string(subkey.c_str(), name.c_str(), ::ZELRegGetStringW);
    }
    std::string get_string(terminated subkey, terminated name, std::string fallback) const
    {
        std::optional<std::string> value = get_string(subkey.c_str(), name.c_str());
        return value ? std::move(*value) : std::move(fallback);
    }
    std::wstring get_string(terminated subkey, wterminated name, std::wstring fallback) const
    {
        std::optional<std::wstring> value = get_string(subkey.c_str(), name.c_str());
        return value ? std::move(*value) : std::move(fallback);
    }
    std::error_code set_string(terminated subkey, terminated name, terminated text) const
    {
        if (text.c_str() == nullptr)
            return errc::bad_argument;
        return detail::registry_error(::ZELRegSetString(handle_, subkey.c_str(), name.c_str(), text.c_str()));
    }
    std::error_code set_string(terminated subkey, wterminated name, wterminated text) const
    {
        if (text.c_str() == nullptr)
            return errc::bad_argument;
        return detail::registry_error(::ZELRegSetStringW(handle_, subkey.c_str(), name.c_str(), text.c_str()));
    }

    // The names of the subkeys; empty when the key cannot be read.
    std::optional<name_list> subkey_list(terminated subkey = nullptr) const
    {
        char **names = nullptr;
        DWORD count = 0;
        if (::ZELRegEnumKeys(handle_, subkey.c_str(), &names, &count) != ZEL_REG_OK)
            return std::nullopt;
        return name_list(names, count);
    }
    std::optional<std::vector<std::string>> subkeys(terminated subkey = nullptr) const
    {
        const std::optional<name_list> list = subkey_list(subkey.c_str());
        return list ? std::optional<std::vector<std::string>>(std::in_place, list->begin(), list->end()) : std::nullopt;
    }
    // The value names, the default value as "".  The export reports a key
    // without values and a key that cannot be read alike: both are empty.
    name_list value_list(terminated subkey = nullptr) const
    {
        char **names = nullptr;
        DWORD count = 0;
        if (::ZELRegEnumValue(handle_, subkey.c_str(), &names, &count) != ZEL_REG_OK)
            return name_list();
        return name_list(names, count);
    }
    std::vector<std::string> values(terminated subkey = nullptr) const
    {
        const name_list list = value_list(subkey.c_str());
        return std::vector<std::string>(list.begin(), list.end());
    }

    // Deletes subkey (null: the handle's own key); a key with subkeys of its
    // own stays.
    std::error_code remove(terminated subkey) const
    {
        return detail::registry_error(::ZELRegDelete(handle_, subkey.c_str()));
    }
    // Deletes the value name of subkey (a null name: as remove(subkey)).
    std::error_code remove(terminated subkey, terminated name) const
    {
        return detail::registry_error(::ZELRegDeleteKey(handle_, subkey.c_str(), name.c_str()));
    }

  private:
    explicit RegistryKey(RegistryHandle *handle) noexcept : handle_(handle) {}
    static RegistryKey made(RegistryHandle *handle) noexcept { return RegistryKey(handle); }

    // The export reads a value only when it fits whole, and tells no reason
    // for a 0; so a short room is tried first and a long one once after.
    template <class Char, class Read>
    std::optional<std::basic_string<Char>> read_string(const char *subkey, const Char *name, Read read) const
    {
        const Char empty[1] = {};
        for (const DWORD room : {DWORD(detail::kPathRoom), kLongestString + 1}) {
            std::basic_string<Char> text(room, Char());
            if (read(handle_, subkey, name, empty, text.data(), room) == ZEL_REG_OK) {
                text.resize(std::char_traits<Char>::length(text.c_str()));
                return text;
            }
        }
        return std::nullopt;
    }

    RegistryHandle *handle_;
};

// ---- Logs --------------------------------------------------------------------------------

// Where a log's files lie.
enum class LogDirectory {
    beside_name, // in the directory of the name given
    log_root,    // in the IVORNLOG directory, with the name's base name and extension
};

// What a record carries before its message.
enum class Stamp : unsigned {
    none = 0,
    date = 1u << 0,     // MM/DD/YY HH:MM:SS
    identity = 1u << 1, // [module] Pid: N - Thid: N
};
constexpr Stamp operator|(Stamp a, Stamp b) noexcept
{
    return static_cast<Stamp>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(Stamp stamps, Stamp one) noexcept
{
    return (static_cast<unsigned>(stamps) & static_cast<unsigned>(one)) != 0;
}

// A shared, size-limited UTF-16 log.  Closed by its destructor (the files
// stay); movable, not copyable.  A moved-from Log has no handle, and its
// writes fail with errc::null_handle.
class Log {
  public:
    // Opens (creating or rotating) the log name (ANSI); max_size in bytes.
    static result<Log> open(terminated name, DWORD max_size, LogDirectory directory = LogDirectory::beside_name)
    {
        LogHandle *handle = nullptr;
        const int mode = directory == LogDirectory::beside_name ? ZEL_LOG_IN_OWN_DIRECTORY : ZEL_LOG_IN_LOG_DIRECTORY;
        if (const std::error_code error = detail::log_error(::ZELLOGOpenFile(&handle, name.c_str(), max_size, mode)))
            return error;
        return Log(handle);
    }

    Log(Log &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Log &operator=(Log other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Log()
    {
        if (handle_ != nullptr)
            ::ZELLOGCloseFile(handle_);
    }

    LogHandle *get() const noexcept { return handle_; }
    // Hands the handle to the caller, who closes it with ZELLOGCloseFile.
    LogHandle *release() noexcept { return std::exchange(handle_, nullptr); }

    std::error_code write(terminated message, Stamp stamp = Stamp::date) const
    {
        return detail::log_error(::ZELLOGWrite(handle_, message.c_str(), dated(stamp), identified(stamp)));
    }
    // "severity " follows the date.
    std::error_code write(terminated severity, terminated message, Stamp stamp = Stamp::date) const
    {
        return detail::log_error(
            ::ZELLOGWriteSev(handle_, severity.c_str(), message.c_str(), dated(stamp), identified(stamp)));
    }
    // A UTF-16 message, every character kept.  Its records carry no
    // identity, so Stamp::identity is refused rather than dropped.
    std::error_code write_utf16(wterminated message, Stamp stamp = Stamp::date) const
    {
        if (has(stamp, Stamp::identity))
            return errc::bad_argument;
        return detail::log_error(::ZELLOGWriteStrW(handle_, message.c_str(), dated(stamp)));
    }

  private:
    explicit Log(LogHandle *handle) noexcept : handle_(handle) {}
    static int dated(Stamp stamp) noexcept { return has(stamp, Stamp::date) ? 1 : 0; }
    static int identified(Stamp stamp) noexcept { return has(stamp, Stamp::identity) ? 1 : 0; }

    LogHandle *handle_;
};

// ---- Loading and permissions ----------------------------------------------------------------

enum class SignatureCheck {
    skip,      // load without looking at the signature
    if_switch, // check first when the machine's VerifySignature switch is on
};

// Loads a library by its full path in UTF-8 (a std::filesystem::path gives
// it as u8string()); the check only audits, it never stops the load.  The error is the platform's code of a failed
// load.
inline result<module_ptr> load_library(terminated utf8_path, SignatureCheck check = SignatureCheck::skip)
{
    if (utf8_path.c_str() == nullptr)
        return errc::bad_argument;
    DWORD error = 0;
    HMODULE module = check == SignatureCheck::skip ? ::ZELLoadLibrary(utf8_path.c_str(), &error)
                                                   : ::ZELLoadLibraryEx(utf8_path.c_str(), ZEL_SIGNATURE_CHECK, &error);
    if (module == nullptr)
        return std::error_code(static_cast<int>(error), std::system_category());
    return module_ptr(module);
}

// True when the file's signature is valid and trusted; a refusal is logged.
inline bool verify_signature(wterminated file)
{
    return ::ZELVerifySignature(file.c_str(), 0) == ZEL_SIGNATURE_TRUSTED;
}

namespace detail {
inline std::error_code permission_error(SHORT status, DWORD error, DWORD *group_lookup) noexcept
{
    if (status == ZEL_PERMISSION_OK) {
        if (group_lookup != nullptr)
            *group_lookup = error;
        return {};
    }
    // A failure always names its step's code; without one it would read as success.
    if (status == ZEL_PERMISSION_FAILED)
        return error != 0 ? std::error_code(static_cast<int>(error), std::system_category())
                          : std::error_code(errc::unexpected_result);
    return status == ZEL_PERMISSION_BAD_ARGUMENT ? errc::bad_argument : errc::unexpected_result;
}
} // namespace detail

// The suite's access list on a file or folder, the Administrators its owner.
// group_lookup, when given, gets 0 or the code of the failed lookup of the
// optional group (1332: the machine has none), which is no failure.
inline std::error_code set_file_permission(wterminated path, DWORD *group_lookup = nullptr)
{
    DWORD error = 0;
    const SHORT status = ::ZELSetFilePermission(path.c_str(), &error);
    return detail::permission_error(status, error, group_lookup);
}

enum class ObjectKind { file = ZEL_OBJECT_FILE, registry_key = ZEL_OBJECT_REGISTRY_KEY };
// The suite's list, protected and inherited, on a file-system object or a
// registry key ("MACHINE\SOFTWARE\..."); optionally read access for
// Authenticated Users.
inline std::error_code set_permission(wterminated name, ObjectKind kind, bool authenticated_users = false,
                                      DWORD *group_lookup = nullptr)
{
    DWORD error = 0;
    const SHORT status = ::ZELSetPermission(name.c_str(), static_cast<int>(kind), authenticated_users ? 1 : 0, &error);
    return detail::permission_error(status, error, group_lookup);
}

// ---- Host, session, versions, providers, debug lines ----------------------------------------------

inline std::optional<std::string> computer_name()
{
    std::string name(MAX_COMPUTERNAME_LENGTH + 1, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD size = static_cast<DWORD>(name.size());
        if (::ZELGetComputerName(name.data(), &size) == 1) {
            name.resize(size);
            return name;
        }
        // Too small: size now holds the name's length.
        if (size < name.size())
            break;
        name.resize(size + 1);
    }
    return std::nullopt;
}

namespace owned {
inline memory_ptr session_name() { return memory_ptr(::ZELGetSessionName()); }
inline memory_ptr client_name() { return memory_ptr(::ZELTSGetClientName()); }
inline provider_ptr<> provider(unsigned char kind) { return provider_ptr<>(::ZELGetProvider(kind)); }
} // namespace owned

// The session's window-station name; none in session 0 or when unknown.
inline std::optional<std::string> session_name() { return detail::value_of(owned::session_name()); }
// The remote client's computer name (this computer's at the console).
inline std::optional<std::string> client_name() { return detail::value_of(owned::client_name()); }

// The event-log provider; empty when memory runs out.
inline provider_ptr<IEventLog> event_log_provider()
{
    IZELProvider *provider = ::ZELGetProvider(1);
#if defined(CINTERFACE)
    return provider_ptr<IEventLog>(reinterpret_cast<IEventLog *>(provider));
#else
    return provider_ptr<IEventLog>(static_cast<IEventLog *>(provider));
#endif
}

struct Version {
    std::string prefix;         // upper-cased
    std::array<int, 4> numbers; // NN.NN.NN.NN
};
// "PNN.NN.NN.NN" split; empty for a null or shorter string.
inline std::optional<Version> split_version(terminated version)
{
    char prefix[10] = {};
    Version parts{};
    if (::ZELSplitVersion(version.c_str(), prefix, &parts.numbers[0], &parts.numbers[1], &parts.numbers[2],
                          &parts.numbers[3]) != 0)
        return std::nullopt;
    parts.prefix = prefix;
    return parts;
}

// One line for the debugger, sent as it is (no format is read from it).
inline void debug_line(terminated text) { ::ZELDebugMsg("%s", text.c_str()); }
inline void debug_line(wterminated text) { ::ZELDebugMsgW(L"%s", text.c_str()); }

} // namespace zel

#endif // ZEL_HPP
