// A C++ caller of the installed library, through zel.hpp.
#include <cstdio>
#include <filesystem>

#include <zel.hpp>

// zel::zel brings the lean windows.h without its min and max macros.
#if !defined(WIN32_LEAN_AND_MEAN) || !defined(NOMINMAX) || defined(min)
#error "zel::zel does not carry WIN32_LEAN_AND_MEAN and NOMINMAX"
#endif

int main()
{
    const std::optional<zel::Version> version = zel::split_version("v01.02.03.04");
    const std::optional<std::wstring> wide = zel::to_utf16("h\xC3\xA9");
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "zel_cpp_consumer.log";
    zel::result<zel::Log> log = zel::Log::open(file, 4096);
    const std::error_code written = log ? log->write("consumer", zel::Stamp::date) : log.error();
    if (!version || version->numbers[3] != 4 || wide != L"h\u00e9" ||
        zel::utf8_characters("h\xC3\xA9").size() != 2 || written) {
        std::fprintf(stderr, "the installed library does not answer as it should: %s\n", written.message().c_str());
        return 1;
    }
    std::puts("consumer (C++): zel.hpp works");
    return 0;
}
