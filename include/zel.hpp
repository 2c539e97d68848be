// zel.hpp - a C++17 face over zel.h: owned results, handles that close
// themselves, optional values instead of buffers to clear, and error codes
// that say what went wrong.
//
// Header-only; it calls the exports of zel.h and nothing else, so it adds no
// export and no ABI.  It throws nothing of its own and works with exceptions
// disabled (allocation failures then end the process, as the standard
// library does there).
//
// Text.  A std::string (or char pointer) is UTF-8, a std::wstring UTF-16,
// and wherever a path goes in, a std::filesystem::path is taken too.  Text
// bound for an export that reads the ANSI code page is converted; text that
// page cannot carry is refused (errc::bad_argument, or the call's empty
// result), never changed.  UTF-8 that is not valid is read as the library
// reads it, byte by byte (see the conversions below).  Text the header hands
// back is UTF-8, UTF-16 or a std::filesystem::path.  The few forms that give
// the library's ANSI text as it is end in _ansi.  A null pointer means what
// the export says it means (the key itself for a subkey, the default value
// for a name).  The conversions (to_utf16, from_utf16, to_utf8) are the
// library's own and refuse nothing: they say what becomes of text that a
// code page cannot hold.
//
// Rules.  Where the library's narrow and UTF-16 exports resolve a name
// differently (the path identifiers, the environment values), the header
// follows the UTF-16 one; the narrow one is reachable as query_path_ansi and
// getenv_ansi.
#ifndef ZEL_HPP
#define ZEL_HPP

#include <zel.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace zel {

// ---- Errors -------------------------------------------------------------------

// What the library's results mean, as conditions of the category "zel".  The
// platform's codes (a failed load, a refused permission) stay in
// std::system_category.  Compare a code with these values, not with a code
// made elsewhere: every module built from this header has a category of its
// own, and a code of any of them matches the value of the same meaning.
enum class errc {
    log_unavailable = 1, // empty name, or the file cannot be opened or written
    log_busy,            // the log's mutex is not available
    null_handle,         // the operation was given no handle
    registry_failed,     // the key or value could not be read, written or removed
    bad_argument,        // a null, empty or too long name, text the export cannot carry, or a request it cannot make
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
            return "a name is null, empty or too long, text cannot be carried, or the request cannot be made";
        case errc::unexpected_result:
            return "the library gave an undocumented result";
        }
        return "unknown zel error";
    }
    // The categories of other modules are other objects of the same name.
    bool equivalent(const std::error_code &code, int condition) const noexcept override
    {
        return code.value() == condition && std::string_view(code.category().name()) == name();
    }
};
} // namespace detail

[[nodiscard]] inline const std::error_category &category() noexcept
{
    static const detail::category_impl instance;
    return instance;
}

[[nodiscard]] inline std::error_code make_error_code(errc code) noexcept { return {static_cast<int>(code), category()}; }
[[nodiscard]] inline std::error_condition make_error_condition(errc code) noexcept
{
    return {static_cast<int>(code), category()};
}

} // namespace zel

namespace std {
template <> struct is_error_condition_enum<zel::errc> : true_type {
};
} // namespace std

namespace zel {

// A value or the error that kept it from being made, always one of the two;
// a small stand-in for std::expected, which C++17 lacks.  Reading the value
// of an error is the caller's fault, as with std::optional's operator*.
template <class T> class [[nodiscard]] result {
  public:
    result(T value) : value_(std::move(value)) {}
    // An empty code would read as success: it is kept as unexpected_result.
    result(std::error_code error) noexcept : error_(error ? error : make_error_code(errc::unexpected_result)) {}
    result(errc error) noexcept : error_(make_error_code(error)) {}

    [[nodiscard]] bool has_value() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }
    T &operator*() &noexcept { return *value_; }
    const T &operator*() const &noexcept { return *value_; }
    T &&operator*() &&noexcept { return std::move(*value_); }
    T *operator->() noexcept { return &*value_; }
    const T *operator->() const noexcept { return &*value_; }
    template <class U> [[nodiscard]] T value_or(U &&fallback) const &
    {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U> [[nodiscard]] T value_or(U &&fallback) &&
    {
        return value_ ? std::move(*value_) : static_cast<T>(std::forward<U>(fallback));
    }
    // The error; an empty code when there is a value.
    [[nodiscard]] std::error_code error() const noexcept { return error_; }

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
        return make_error_code(errc::log_unavailable);
    case ZEL_LOG_MUTEX_UNAVAILABLE:
        return make_error_code(errc::log_busy);
    case ZEL_LOG_NULL_HANDLE:
        return make_error_code(errc::null_handle);
    default:
        return make_error_code(errc::unexpected_result);
    }
}

// The registry family's results.
inline std::error_code registry_error(int done) noexcept
{
    return done == ZEL_REG_OK ? std::error_code() : make_error_code(errc::registry_failed);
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

// A name list of the registry enumerations, in the ANSI code page: every
// name and then the array are released with ZELRegBufferEnumFree.  It moves
// but does not copy.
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

// ---- Strings passed in ------------------------------------------------------------
// The exports read zero-terminated text, and the end of a string_view cannot
// be looked past to see whether a terminator follows.  So terminated text
// that needs no conversion goes through as it is, and a string_view is
// copied once.  Each of these lives as a parameter only: it can be neither
// copied nor moved, so the pointer into its copy stays valid for the call.

namespace detail {
static_assert(std::is_same_v<WCHAR, wchar_t>, "UTF-16 text is wchar_t");
static_assert(std::is_same_v<std::filesystem::path::value_type, wchar_t>, "paths are UTF-16");

// text in code_page as UTF-16, or UTF-16 text in code_page; false when the
// library gives no result.
inline bool widen(const char *text, UINT code_page, std::wstring &out)
{
    const utf16_ptr block(::char_to_utf16(text, code_page));
    if (!block)
        return false;
    out.assign(block.get());
    return true;
}
inline bool narrow(const wchar_t *text, UINT code_page, std::string &out)
{
    const utf8_ptr block(::utf16_to_char(text, code_page));
    if (!block)
        return false;
    out.assign(block.get());
    return true;
}
// UTF-16 text in the ANSI code page; false when the page cannot carry it.
inline bool to_ansi(const wchar_t *text, std::string &out)
{
    std::wstring back;
    return narrow(text, CP_ACP, out) && widen(out.c_str(), CP_ACP, back) && back == text;
}
template <class Char> bool is_ascii(const Char *text) noexcept
{
    while (*text != 0 && static_cast<std::make_unsigned_t<Char>>(*text) < 0x80)
        ++text;
    return *text == 0;
}
// Whether the ANSI code page carries UTF-16 text (null is no text, carried).
inline bool carried_by_ansi(const wchar_t *text)
{
    std::string ansi;
    return text == nullptr || is_ascii(text) || to_ansi(text, ansi);
}

// The storage of the parameter types below: the caller's text, or a copy.
template <class Char> class basic_terminated {
  public:
    basic_terminated(std::nullptr_t) noexcept {}
    basic_terminated(const Char *text) noexcept : text_(text) {}
    basic_terminated(const std::basic_string<Char> &text) noexcept : text_(text.c_str()) {}
    basic_terminated(std::basic_string_view<Char> text) : copy_(text.data(), text.size()), text_(copy_.c_str()) {}
    basic_terminated(const basic_terminated &) = delete;
    basic_terminated &operator=(const basic_terminated &) = delete;

    const Char *c_str() const noexcept { return text_; }
    // Text given that could not be converted (by the forms below).
    bool refused() const noexcept { return refused_; }

  protected:
    basic_terminated() noexcept = default;
    // The copy is the text, or there is none when it could not be made.
    void keep_copy(bool made) noexcept
    {
        refused_ = !made;
        text_ = made ? copy_.c_str() : nullptr;
    }
    std::basic_string<Char> copy_;
    const Char *text_ = nullptr;
    bool refused_ = false;
};
using terminated = basic_terminated<char>;
using wterminated = basic_terminated<wchar_t>;

// UTF-8 or UTF-16 text (or a path) for an export that reads UTF-16.
class wide_text : public wterminated {
  public:
    using wterminated::wterminated;
    wide_text(const std::filesystem::path &path) noexcept : wterminated(path.c_str()) {}
    wide_text(const char *utf8) { take(utf8); }
    wide_text(const std::string &utf8) { take(utf8.c_str()); }
    wide_text(std::string_view utf8) { take(std::string(utf8.data(), utf8.size()).c_str()); }

  private:
    void take(const char *utf8)
    {
        if (utf8 != nullptr)
            keep_copy(widen(utf8, CP_UTF8, copy_));
    }
};

// UTF-8 or UTF-16 text (or a path) for an export that reads the ANSI code
// page; ASCII text goes through as it is.
class ansi_text : public terminated {
  public:
    ansi_text(std::nullptr_t) noexcept {}
    ansi_text(const char *utf8) { take(utf8); }
    ansi_text(const std::string &utf8) { take(utf8.c_str()); }
    ansi_text(std::string_view utf8) : view_(utf8.data(), utf8.size()) { take(view_.c_str()); }
    ansi_text(const wchar_t *text) { take(text); }
    ansi_text(const std::wstring &text) { take(text.c_str()); }
    ansi_text(const std::filesystem::path &path) { take(path.c_str()); }

  private:
    void take(const char *utf8)
    {
        std::wstring wide;
        if (utf8 == nullptr || is_ascii(utf8))
            text_ = utf8;
        else
            keep_copy(widen(utf8, CP_UTF8, wide) && to_ansi(wide.c_str(), copy_));
    }
    void take(const wchar_t *text)
    {
        if (text != nullptr)
            keep_copy(to_ansi(text, copy_));
    }
    std::string view_;
};

// UTF-8 or UTF-16 text (or a path) for an export that reads UTF-8.
class utf8_text : public terminated {
  public:
    using terminated::terminated;
    utf8_text(const wchar_t *text) { take(text); }
    utf8_text(const std::wstring &text) { take(text.c_str()); }
    utf8_text(const std::filesystem::path &path) { take(path.c_str()); }

  private:
    void take(const wchar_t *text)
    {
        if (text != nullptr)
            keep_copy(narrow(text, CP_UTF8, copy_));
    }
};

template <class Block> auto value_of(const Block &block)
{
    using String = std::basic_string<typename Block::element_type>;
    if (!block)
        return std::optional<String>();
    return std::optional<String>(String(block.get()));
}
// ANSI text of the library's as UTF-8, or a path.
inline std::optional<std::string> utf8_of_ansi(const char *text)
{
    if (text == nullptr)
        return std::nullopt;
    return value_of(utf8_ptr(::ansi_to_utf8(text)));
}
inline std::optional<std::filesystem::path> path_of_ansi(const char *text)
{
    std::wstring wide;
    if (text == nullptr || !widen(text, CP_ACP, wide))
        return std::nullopt;
    return std::filesystem::path(std::move(wide));
}
} // namespace detail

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
// exhausted memory) is an empty optional or a null block.  The C exports of
// like names (utf16_to_utf8, ansi_to_utf8, ...) hand out raw blocks; these
// give strings.
//
// They change text rather than refuse it, as the library does: narrow text
// that is not valid in its code page is widened byte by byte (0x01..0xFF
// become U+0001..U+00FF, so to_utf16("caf\xE9") is L"caf\u00E9"), and a
// character the target code page lacks becomes its default character
// (from_utf16(L"\u0416", 1252) is "?").  Narrow text has no default code
// page here: to_utf8 of a char string names the page it is in, and
// to_utf16 and from_utf16 default to UTF-8, the header's rule.

namespace owned {
// text in code_page as a new UTF-16 block.
[[nodiscard]] inline utf16_ptr to_utf16(detail::terminated text, UINT code_page = CP_UTF8)
{
    return utf16_ptr(text.c_str() != nullptr ? ::char_to_utf16(text.c_str(), code_page) : nullptr);
}
// UTF-16 text as a new block in code_page (byte-order marks removed for UTF-8).
[[nodiscard]] inline utf8_ptr from_utf16(detail::wterminated text, UINT code_page = CP_UTF8)
{
    return utf8_ptr(text.c_str() != nullptr ? ::utf16_to_char(text.c_str(), code_page) : nullptr);
}
// text in code_page as a new UTF-8 block (byte-order marks removed).
[[nodiscard]] inline utf8_ptr to_utf8(detail::terminated text, UINT code_page)
{
    if (text.c_str() == nullptr)
        return nullptr;
    if (code_page == CP_ACP)
        return utf8_ptr(::ansi_to_utf8(text.c_str()));
    if (code_page == CP_OEMCP)
        return utf8_ptr(::oem_to_utf8(text.c_str()));
    const utf16_ptr wide(::char_to_utf16(text.c_str(), code_page));
    return utf8_ptr(wide ? ::utf16_to_utf8(wide.get()) : nullptr);
}
// A secret as UTF-8 (byte-order marks kept) in a block that is zeroed when
// released.  It has no std::string form, which would leave copies behind.
[[nodiscard]] inline secret_ptr secure_to_utf8(detail::wterminated text)
{
    return secret_ptr(text.c_str() != nullptr ? ::secure_utf16_to_utf8(text.c_str()) : nullptr);
}
} // namespace owned

[[nodiscard]] inline std::optional<std::wstring> to_utf16(detail::terminated text, UINT code_page = CP_UTF8)
{
    return detail::value_of(owned::to_utf16(text.c_str(), code_page));
}
[[nodiscard]] inline std::optional<std::string> from_utf16(detail::wterminated text, UINT code_page = CP_UTF8)
{
    return detail::value_of(owned::from_utf16(text.c_str(), code_page));
}
// Text in code_page as UTF-8.
[[nodiscard]] inline std::optional<std::string> to_utf8(detail::terminated text, UINT code_page)
{
    return detail::value_of(owned::to_utf8(text.c_str(), code_page));
}
// UTF-16 text as UTF-8.
[[nodiscard]] inline std::optional<std::string> to_utf8(detail::wterminated text)
{
    return from_utf16(text.c_str(), CP_UTF8);
}

// ---- Environment and paths ------------------------------------------------------------

// The value of an environment name from the library's UTF-16 cache (where
// KVSWEBPATH is the registry value of that name), as UTF-8 or as the
// library's own text, which lives as long as the process.  Empty for another
// name or a value not found.
[[nodiscard]] inline std::optional<std::string> getenv(detail::wide_text name)
{
    const wchar_t *value = ::ZELGetenvW(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return to_utf8(value);
}
[[nodiscard]] inline std::optional<std::wstring_view> getenv_w(detail::wide_text name)
{
    const wchar_t *value = ::ZELGetenvW(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::wstring_view(value);
}
// The narrow cache's ANSI text, by its rule (KVSWEBPATH: IVORNPATH then WEB).
[[nodiscard]] inline std::optional<std::string_view> getenv_ansi(detail::ansi_text name)
{
    const char *value = ::ZELGetenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string_view(value);
}

using PathId = ZELPathId;

namespace detail {
constexpr std::size_t kPathRoom = 260;

// The query leaves the buffer untouched for an unknown id or a missing root,
// so an empty buffer tells them from a path.
template <class Char, class Query, class Text>
bool query_into(Query query, PathId id, const Text &file, const Text &extension, Char (&buffer)[kPathRoom])
{
    return !file.refused() && !extension.refused() && query(id, buffer, file.c_str(), extension.c_str()) != 0 &&
           buffer[0] != 0;
}
} // namespace detail

// The path of id with an optional file name and extension (or, with no file
// name, the pattern *extension), by the UTF-16 query's rule: the identifiers
// that only the narrow query serves (ZEL_PATH_LIST's NARROW rows) give none,
// and an empty IVORNTEMP gives TEMP below IVORNPATH.  Empty when id is
// unknown, its root is not configured, or the path would not fit.
[[nodiscard]] inline std::optional<std::filesystem::path> query_path(PathId id, detail::wide_text file = nullptr,
                                                                     detail::wide_text extension = nullptr)
{
    wchar_t buffer[detail::kPathRoom] = {};
    if (!detail::query_into(::ZELQueryPathW, id, file, extension, buffer))
        return std::nullopt;
    return std::filesystem::path(std::wstring(buffer));
}
// The same by the narrow query's rule (an empty IVORNTEMP: TEMP below
// IVORNDATA), through its ANSI text: characters the page lacks are lost.
[[nodiscard]] inline std::optional<std::filesystem::path> query_path_ansi(PathId id, detail::ansi_text file = nullptr,
                                                                          detail::ansi_text extension = nullptr)
{
    char buffer[detail::kPathRoom] = {};
    if (!detail::query_into(::ZELQueryPath, id, file, extension, buffer))
        return std::nullopt;
    return detail::path_of_ansi(buffer);
}

// The executable's name and directory as the library records them; runs the
// one-time initialisation first.
[[nodiscard]] inline std::optional<std::string> module_name()
{
    ::ZELInit();
    return detail::utf8_of_ansi(::ZELGetModuleName());
}
[[nodiscard]] inline std::optional<std::filesystem::path> module_path()
{
    ::ZELInit();
    return detail::path_of_ansi(::ZELGetModulePath());
}

// ---- Registry -----------------------------------------------------------------------------

// A handle on one key.  It holds no open key: every operation opens and
// closes what it needs, so a handle is cheap and may be shared by threads.
// A null subkey is the handle's own key; a null or empty value name is the
// default value.  Names and texts follow the header's rule; subkeys and the
// names of integers and listings go through the ANSI code page.
class RegistryKey {
  public:
    // A component key below the product key of the current user (a null
    // component: the product key itself).
    [[nodiscard]] static RegistryKey user(detail::ansi_text component = nullptr)
    {
        return made(component.refused() ? nullptr : ::ZELRegOpen0(component.c_str()));
    }
    [[nodiscard]] static RegistryKey user(detail::ansi_text component, DWORD option)
    {
        return made(component.refused() ? nullptr : ::ZELRegOpen(component.c_str(), option));
    }
    // The same below HKEY_LOCAL_MACHINE.
    [[nodiscard]] static RegistryKey machine(detail::ansi_text component, DWORD option = 0)
    {
        return made(component.refused() ? nullptr : ::ZELRegOpenConfig(component.c_str(), option));
    }
    // A key path of the caller's, below HKEY_LOCAL_MACHINE or another root.
    [[nodiscard]] static RegistryKey machine_path(detail::ansi_text key_path)
    {
        return made(key_path.refused() ? nullptr : ::ZELRegOpenKeyEx(key_path.c_str()));
    }
    [[nodiscard]] static RegistryKey path(HKEY root, detail::ansi_text key_path)
    {
        return made(key_path.refused() ? nullptr : ::ZELRegOpenKeyEx2(root, key_path.c_str()));
    }

    RegistryKey(RegistryKey &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    RegistryKey &operator=(RegistryKey other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~RegistryKey() { ::ZELRegClose(handle_); }

    // False when the constructor refused its names (too long, not carried by
    // the ANSI code page, or no key path); such a key fails every operation.
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    [[nodiscard]] RegistryHandle *get() const noexcept { return handle_; }
    // Hands the handle to the caller, who closes it with ZELRegClose.
    [[nodiscard]] RegistryHandle *release() noexcept { return std::exchange(handle_, nullptr); }

    // The 32-bit value, or fallback whenever it cannot be read.
    [[nodiscard]] int get_int(detail::ansi_text subkey, detail::ansi_text name, int fallback = 0) const
    {
        if (handle_ == nullptr || subkey.refused() || name.refused())
            return fallback;
        return ::ZELRegGetInt(handle_, subkey.c_str(), name.c_str(), fallback);
    }
    [[nodiscard]] std::error_code set_int(detail::ansi_text subkey, detail::ansi_text name, int value)
    {
        if (subkey.refused() || name.refused())
            return make_error_code(errc::bad_argument);
        return detail::registry_error(::ZELRegSetInt(handle_, subkey.c_str(), name.c_str(), value));
    }

    // Several integers of one key, opened once; a value that cannot be read
    // gives fallback.  Empty when the key cannot be opened or a name cannot
    // be carried.
    [[nodiscard]] std::optional<std::vector<int>> int_vector(detail::ansi_text subkey,
                                                             const std::vector<std::string> &names,
                                                             int fallback = 0) const
    {
        if (subkey.refused() || names.size() > MAXDWORD)
            return std::nullopt;
        // Each name as the ANSI code page has it, converted as every other name is.
        std::vector<std::string> ansi;
        for (const std::string &name : names) {
            const detail::ansi_text carried(name);
            if (carried.refused())
                return std::nullopt;
            ansi.push_back(carried.c_str());
        }
        std::vector<const char *> pointers;
        for (const std::string &name : ansi)
            pointers.push_back(name.c_str());
        std::vector<int> values(names.size(), fallback);
        if (::ZELRegGetIntVec(handle_, subkey.c_str(), pointers.data(), values.data(),
                              static_cast<DWORD>(names.size())) != ZEL_REG_OK)
            return std::nullopt;
        return values;
    }

    // A REG_SZ value, whole, as UTF-8 or UTF-16; empty when it is missing,
    // of another type, or longer than kLongestString characters.
    static constexpr DWORD kLongestString = 32767;
    [[nodiscard]] std::optional<std::string> get_string(detail::ansi_text subkey, detail::wide_text name) const
    {
        return read_utf8(subkey, name);
    }
    [[nodiscard]] std::optional<std::wstring> get_string_w(detail::ansi_text subkey, detail::wide_text name) const
    {
        return read_string(subkey, name);
    }
    [[nodiscard]] std::string get_string(detail::ansi_text subkey, detail::wide_text name, std::string fallback) const
    {
        return read_utf8(subkey, name).value_or(std::move(fallback));
    }
    [[nodiscard]] std::wstring get_string_w(detail::ansi_text subkey, detail::wide_text name,
                                            std::wstring fallback) const
    {
        return read_string(subkey, name).value_or(std::move(fallback));
    }
    // A fallback pointer that is null stands for "", since no string can be
    // made from null; a literal nullptr does not compile.
    [[nodiscard]] std::string get_string(detail::ansi_text subkey, detail::wide_text name, const char *fallback) const
    {
        return read_utf8(subkey, name).value_or(fallback != nullptr ? fallback : "");
    }
    [[nodiscard]] std::wstring get_string_w(detail::ansi_text subkey, detail::wide_text name,
                                            const wchar_t *fallback) const
    {
        return read_string(subkey, name).value_or(fallback != nullptr ? fallback : L"");
    }
    std::string get_string(detail::ansi_text, detail::wide_text, std::nullptr_t) const = delete;
    std::wstring get_string_w(detail::ansi_text, detail::wide_text, std::nullptr_t) const = delete;

    // Stores UTF-8 or UTF-16 text as REG_SZ, every character kept.  The
    // name must be one the ANSI code page carries, as for every other value:
    // values() and remove_value reach values by their ANSI names only.
    [[nodiscard]] std::error_code set_string(detail::ansi_text subkey, detail::wide_text name,
                                             detail::wide_text text)
    {
        if (subkey.refused() || name.refused() || !detail::carried_by_ansi(name.c_str()) || text.refused() ||
            text.c_str() == nullptr)
            return make_error_code(errc::bad_argument);
        return detail::registry_error(::ZELRegSetStringW(handle_, subkey.c_str(), name.c_str(), text.c_str()));
    }

    // The names of the subkeys, and the value names (the default value as
    // ""), as UTF-8; both empty when the key cannot be read.
    [[nodiscard]] std::vector<std::string> subkeys(detail::ansi_text subkey = nullptr) const
    {
        if (subkey.refused())
            return {};
        return utf8_names(subkey_list_ansi(subkey.c_str()));
    }
    [[nodiscard]] std::vector<std::string> values(detail::ansi_text subkey = nullptr) const
    {
        if (subkey.refused())
            return {};
        return utf8_names(value_list_ansi(subkey.c_str()));
    }
    // The library's own lists of ANSI names.  The subkeys' is empty when the
    // key cannot be read; the export reports a key without values and a key
    // that cannot be read alike, so the values' is then an empty list.
    [[nodiscard]] std::optional<name_list> subkey_list_ansi(detail::terminated subkey = nullptr) const
    {
        char **names = nullptr;
        DWORD count = 0;
        if (::ZELRegEnumKeys(handle_, subkey.c_str(), &names, &count) != ZEL_REG_OK)
            return std::nullopt;
        return name_list(names, count);
    }
    [[nodiscard]] name_list value_list_ansi(detail::terminated subkey = nullptr) const
    {
        char **names = nullptr;
        DWORD count = 0;
        if (::ZELRegEnumValue(handle_, subkey.c_str(), &names, &count) != ZEL_REG_OK)
            return name_list();
        return name_list(names, count);
    }

    // Deletes the value name of subkey (a null name: the default value).
    // Nothing missing is created: a missing key or value is registry_failed.
    [[nodiscard]] std::error_code remove_value(detail::ansi_text subkey, detail::ansi_text name)
    {
        return delete_value(subkey, name);
    }
    [[nodiscard]] std::error_code remove_value(detail::ansi_text name) { return delete_value(nullptr, name); }
    // Deletes subkey, which must have no subkeys of its own.  A null or
    // empty subkey is refused: the platform reads "" as the key itself, and
    // only remove_own_key deletes the handle's key.
    [[nodiscard]] std::error_code remove_key(detail::ansi_text subkey)
    {
        if (subkey.refused() || subkey.c_str() == nullptr || *subkey.c_str() == 0)
            return make_error_code(errc::bad_argument);
        return detail::registry_error(::ZELRegDelete(handle_, subkey.c_str()));
    }
    // Deletes the handle's own key (the last element of its key path), which
    // must have no subkeys.
    [[nodiscard]] std::error_code remove_own_key() { return detail::registry_error(::ZELRegDelete(handle_, nullptr)); }

  private:
    explicit RegistryKey(RegistryHandle *handle) noexcept : handle_(handle) {}
    static RegistryKey made(RegistryHandle *handle) noexcept { return RegistryKey(handle); }
    // The export reads a value only when it fits whole, and tells no reason
    // for a 0; so a short room is tried first and a long one once after.
    std::optional<std::wstring> read_string(const detail::ansi_text &subkey, const detail::wide_text &name) const
    {
        if (subkey.refused() || name.refused())
            return std::nullopt;
        const wchar_t empty[1] = {};
        for (const DWORD room : {DWORD(detail::kPathRoom), kLongestString + 1}) {
            std::wstring text(room, L'\0');
            if (::ZELRegGetStringW(handle_, subkey.c_str(), name.c_str(), empty, text.data(), room) == ZEL_REG_OK) {
                text.resize(std::char_traits<wchar_t>::length(text.c_str()));
                return text;
            }
        }
        return std::nullopt;
    }
    std::optional<std::string> read_utf8(const detail::ansi_text &subkey, const detail::wide_text &name) const
    {
        const std::optional<std::wstring> text = read_string(subkey, name);
        if (!text)
            return std::nullopt;
        return to_utf8(*text);
    }
    std::error_code delete_value(const detail::ansi_text &subkey, const detail::ansi_text &name)
    {
        if (subkey.refused() || name.refused())
            return make_error_code(errc::bad_argument);
        // The export deletes the key for a null name.
        return detail::registry_error(
            ::ZELRegDeleteKey(handle_, subkey.c_str(), name.c_str() != nullptr ? name.c_str() : ""));
    }
    static std::vector<std::string> utf8_names(const std::optional<name_list> &list)
    {
        std::vector<std::string> names;
        if (list)
            for (const char *name : *list)
                names.push_back(detail::utf8_of_ansi(name).value_or(std::string()));
        return names;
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
[[nodiscard]] constexpr bool has(Stamp stamps, Stamp one) noexcept
{
    return (static_cast<unsigned>(stamps) & static_cast<unsigned>(one)) != 0;
}

// A shared, size-limited UTF-16 log.  Closed by its destructor (the files
// stay); movable, not copyable.  A moved-from Log has no handle, and its
// writes fail with errc::null_handle.
class Log {
  public:
    // Opens (creating or rotating) the log of that name, which the ANSI
    // code page must carry; max_size in bytes.
    [[nodiscard]] static result<Log> open(detail::ansi_text name, DWORD max_size,
                                          LogDirectory directory = LogDirectory::beside_name)
    {
        if (name.refused())
            return errc::bad_argument;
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

    [[nodiscard]] LogHandle *get() const noexcept { return handle_; }
    // Hands the handle to the caller, who closes it with ZELLOGCloseFile.
    [[nodiscard]] LogHandle *release() noexcept { return std::exchange(handle_, nullptr); }

    // The narrow writer's records: the message (and severity) must be
    // carried by the ANSI code page; write_utf16 keeps every character.
    [[nodiscard]] std::error_code write(detail::ansi_text message, Stamp stamp = Stamp::date)
    {
        if (message.refused())
            return make_error_code(errc::bad_argument);
        return detail::log_error(::ZELLOGWrite(handle_, message.c_str(), dated(stamp), identified(stamp)));
    }
    // "severity " follows the date.
    [[nodiscard]] std::error_code write(detail::ansi_text severity, detail::ansi_text message,
                                        Stamp stamp = Stamp::date)
    {
        if (severity.refused() || message.refused())
            return make_error_code(errc::bad_argument);
        return detail::log_error(
            ::ZELLOGWriteSev(handle_, severity.c_str(), message.c_str(), dated(stamp), identified(stamp)));
    }
    // A message of any characters.  Its records carry no identity, so
    // Stamp::identity is refused rather than dropped.
    [[nodiscard]] std::error_code write_utf16(detail::wide_text message, Stamp stamp = Stamp::date)
    {
        if (message.refused() || has(stamp, Stamp::identity))
            return make_error_code(errc::bad_argument);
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

// Loads a library by its full path; the check only audits, it never stops
// the load.  The error is the platform's code of a failed load
// (std::system_category).
[[nodiscard]] inline result<module_ptr> load_library(detail::utf8_text path,
                                                     SignatureCheck check = SignatureCheck::skip)
{
    if (path.refused() || path.c_str() == nullptr)
        return errc::bad_argument;
    DWORD error = 0;
    HMODULE module = check == SignatureCheck::skip ? ::ZELLoadLibrary(path.c_str(), &error)
                                                   : ::ZELLoadLibraryEx(path.c_str(), ZEL_SIGNATURE_CHECK, &error);
    if (module == nullptr)
        return std::error_code(static_cast<int>(error), std::system_category());
    return module_ptr(module);
}

// True when the file's signature is valid and trusted; a refusal is logged.
[[nodiscard]] inline bool verify_signature(detail::wide_text file)
{
    return !file.refused() && ::ZELVerifySignature(file.c_str(), 0) == ZEL_SIGNATURE_TRUSTED;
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
                          : make_error_code(errc::unexpected_result);
    return make_error_code(status == ZEL_PERMISSION_BAD_ARGUMENT ? errc::bad_argument : errc::unexpected_result);
}
} // namespace detail

// The suite's access list on a file or folder, the Administrators its owner.
// group_lookup, when given, gets 0 or the code of the failed lookup of the
// optional group (1332: the machine has none), which is no failure.  A
// failed step is its platform code (std::system_category).
[[nodiscard]] inline std::error_code set_file_permission(detail::wide_text path, DWORD *group_lookup = nullptr)
{
    if (path.refused())
        return make_error_code(errc::bad_argument);
    DWORD error = 0;
    const SHORT status = ::ZELSetFilePermission(path.c_str(), &error);
    return detail::permission_error(status, error, group_lookup);
}

enum class ObjectKind { file = ZEL_OBJECT_FILE, registry_key = ZEL_OBJECT_REGISTRY_KEY };
// The suite's list, protected and inherited, on a file-system object or a
// registry key ("MACHINE\SOFTWARE\..."); optionally read access for
// Authenticated Users.
[[nodiscard]] inline std::error_code set_permission(detail::wide_text name, ObjectKind kind,
                                                    bool authenticated_users = false, DWORD *group_lookup = nullptr)
{
    if (name.refused())
        return make_error_code(errc::bad_argument);
    DWORD error = 0;
    const SHORT status = ::ZELSetPermission(name.c_str(), static_cast<int>(kind), authenticated_users ? 1 : 0, &error);
    return detail::permission_error(status, error, group_lookup);
}

// ---- Host, session, versions, providers, debug lines ----------------------------------------------

// The computer name as UTF-8.
[[nodiscard]] inline std::optional<std::string> computer_name()
{
    std::string name(MAX_COMPUTERNAME_LENGTH + 1, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD size = static_cast<DWORD>(name.size());
        if (::ZELGetComputerName(name.data(), &size) == 1) {
            name.resize(size);
            return detail::utf8_of_ansi(name.c_str());
        }
        // Too small: size now holds the name's length.
        if (size < name.size())
            break;
        name.resize(size + 1);
    }
    return std::nullopt;
}

namespace owned {
// The library's ANSI texts.
[[nodiscard]] inline memory_ptr session_name() { return memory_ptr(::ZELGetSessionName()); }
[[nodiscard]] inline memory_ptr client_name() { return memory_ptr(::ZELTSGetClientName()); }
[[nodiscard]] inline provider_ptr<> provider(unsigned char kind) { return provider_ptr<>(::ZELGetProvider(kind)); }
} // namespace owned

// The session's window-station name, as UTF-8; none in session 0 or when unknown.
[[nodiscard]] inline std::optional<std::string> session_name() { return detail::utf8_of_ansi(owned::session_name().get()); }
// The remote client's computer name (this computer's at the console), as UTF-8.
[[nodiscard]] inline std::optional<std::string> client_name() { return detail::utf8_of_ansi(owned::client_name().get()); }

// The event-log provider; empty when memory runs out.
[[nodiscard]] inline provider_ptr<IEventLog> event_log_provider()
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
[[nodiscard]] inline std::optional<Version> split_version(detail::terminated version)
{
    char prefix[10] = {};
    Version parts{};
    if (::ZELSplitVersion(version.c_str(), prefix, &parts.numbers[0], &parts.numbers[1], &parts.numbers[2],
                          &parts.numbers[3]) != 0)
        return std::nullopt;
    parts.prefix = prefix;
    return parts;
}

// One line for the debugger, every character kept, sent as it is (no format
// is read from it).
inline void debug_line(detail::wide_text text)
{
    if (!text.refused())
        ::ZELDebugMsgW(L"%s", text.c_str());
}

} // namespace zel

#endif // ZEL_HPP
