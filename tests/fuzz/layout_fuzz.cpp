// The fixed layouts: the version-string split reads nothing past its twelve
// characters (nor past a shorter string's terminator) and reads each number
// as a plain reading of its two characters gives it; the path composition
// writes nothing past its 260 units and gives the pieces joined, or nothing
// when they do not fit.
#include <stdint.h>
#include <string.h>

#include <string>

#include "environment/path_compose.h"
#include "base/version_layout.h"
#include "guarded.h"

namespace {

zel::fuzz::Guarded guarded, buffer_page;

// White space, a sign, then digits, as atoi reads them.
int plain_number(char first, char second)
{
    const char field[2] = {first, second};
    size_t i = 0;
    while (i < 2 && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r')))
        ++i;
    const bool negative = i < 2 && field[i] == '-';
    if (i < 2 && (field[i] == '-' || field[i] == '+'))
        ++i;
    int value = 0;
    for (; i < 2 && field[i] >= '0' && field[i] <= '9'; ++i)
        value = value * 10 + (field[i] - '0');
    return negative ? -value : value;
}

void check_version(const std::string &text)
{
    // The string cut at twelve characters ends at the page: a read past
    // them faults.
    const std::string cut = text.substr(0, zel::kVersionLength);
    const char *version = guarded.place(cut.data(), cut.size());
    int numbers[4] = {};
    const bool read = zel::read_version(version, numbers);
    ZEL_FUZZ_CHECK(read == (cut.size() == zel::kVersionLength));
    if (read)
        for (size_t i = 0; i < 4; ++i)
            ZEL_FUZZ_CHECK(numbers[i] ==
                           plain_number(cut[zel::kNumberColumns[i]], cut[zel::kNumberColumns[i] + 1]));
}

template <class Char> void check_path(const std::basic_string<Char> pieces[4], unsigned present)
{
    // The buffer's 260 units end at the page: a write past them faults.
    Char *buffer = buffer_page.room_at_end<Char>(zel::kPathRoom);
    std::string subfolder;
    for (Char c : pieces[1])
        subfolder += char(c & 0x7F ? c & 0x7F : 'S'); // the sub-folders are ASCII
    const Char *file = present & 1 ? pieces[2].c_str() : nullptr;
    const Char *extension = present & 2 ? pieces[3].c_str() : nullptr;
    const size_t length =
        zel::compose_path(buffer, pieces[0].c_str(), present & 4 ? subfolder.c_str() : nullptr, file, extension);

    std::basic_string<Char> expected = pieces[0];
    if (present & 4) {
        expected += Char('\\');
        for (char c : subfolder)
            expected += Char(c);
    }
    if (file != nullptr)
        expected += Char('\\') + pieces[2];
    else if (extension != nullptr)
        expected += {Char('\\'), Char('*')};
    if (extension != nullptr)
        expected += pieces[3];
    if (expected.size() >= zel::kPathRoom)
        expected.clear();
    ZEL_FUZZ_CHECK(length == expected.size());
    ZEL_FUZZ_CHECK(std::basic_string<Char>(buffer) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    check_version(text.substr(0, strnlen(text.c_str(), text.size())));

    // Four pieces split at zero bytes: root, sub-folder, file name, extension.
    std::string pieces[4];
    size_t at = 0;
    for (std::string &piece : pieces) {
        const size_t end = text.find('\0', at);
        piece = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    check_path<char>(pieces, data[0]);
    std::u16string wide[4];
    for (size_t i = 0; i < 4; ++i)
        for (size_t k = 0; k + 1 < pieces[i].size(); k += 2)
            if (char16_t unit = char16_t(uint8_t(pieces[i][k]) | uint8_t(pieces[i][k + 1]) << 8); unit != 0)
                wide[i] += unit;
    check_path<char16_t>(wide, data[0] >> 3);
    return 0;
}
