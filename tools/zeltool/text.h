// Text in the tool: UTF-8 throughout, converted at its edges by the library,
// and measured and escaped for a terminal.
#ifndef ZELTOOL_TEXT_H
#define ZELTOOL_TEXT_H

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace zeltool {

std::string from_ansi(const char *text);      // the library's narrow strings
std::string from_wide(const wchar_t *text);   // UTF-16
std::string from_wide(std::wstring_view text); // UTF-16 of a known length
std::wstring to_wide(const std::string &utf8);
std::string to_ansi(const std::string &utf8); // for the narrow exports
// The characters of `utf8` that the ANSI code page cannot hold, each once.
std::vector<std::string> ansi_misfits(const std::string &utf8);
// `utf8` in the ANSI code page for a narrow export, or a usage error naming
// the characters it cannot hold; `what` names the argument ("the value name")
// and `advice` ends the message.
std::string narrow_argument(const std::string &utf8, const std::string &what,
                            const std::string &advice = "the library takes it narrow");
// The parts with `separator` between them.
std::string joined(const std::vector<std::string> &parts, const char *separator);
// Terminal cells: East Asian wide characters take two, combining marks none.
size_t display_width(const std::string &utf8);
// The text with control characters escaped (\n, \t, \x1B), for one line.
std::string printable(const std::string &utf8);
// The system's message for a platform error, on one line.
std::string system_message(DWORD code);
// A platform error for a message, with the system's own text for it:
// "error 112: There is not enough space on the disk".
std::string error_text(DWORD error);
// A size for people: bytes below 1 KiB ("448 B"), else one decimal in the
// largest binary unit that keeps it under 1024 ("1.2 KiB", "4.0 GiB").
std::string readable_size(ULONGLONG bytes);

} // namespace zeltool

#endif
