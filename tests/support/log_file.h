// Reading back the log files the library writes: their bytes, and their
// lines with the file format checked.
#ifndef ZEL_TEST_LOG_FILE_H
#define ZEL_TEST_LOG_FILE_H

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zel::test {

inline std::string file_bytes(const std::wstring &path)
{
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

inline std::string file_bytes(const std::string &path)
{
    std::wstring wide(path.size(), L'\0');
    wide.resize(size_t(MultiByteToWideChar(CP_ACP, 0, path.data(), int(path.size()), wide.data(), int(wide.size()))));
    return file_bytes(wide);
}

inline bool file_exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The lines of a log file: its mark checked, each CR LF a line end.
inline std::vector<std::wstring> lines_of(const std::string &path)
{
    const std::string bytes = file_bytes(path);
    std::vector<std::wstring> lines;
    EXPECT_GE(bytes.size(), 2u) << path;
    if (bytes.size() < 2)
        return lines;
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << path << " begins with the byte-order mark";
    EXPECT_EQ(bytes.size() % 2, 0u);
    std::wstring text(reinterpret_cast<const wchar_t *>(bytes.data() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.empty() || text.ends_with(L"\r\n")) << path << " ends with a whole line";
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace zel::test

#endif
