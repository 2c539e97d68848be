// How a command ends when it cannot go on, and the one writer of standard
// output, which checks every write.
#ifndef ZELTOOL_OUTPUT_H
#define ZELTOOL_OUTPUT_H

#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace zeltool {

// The command line is wrong: one line on standard error, exit 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The command cannot do what it was asked: one line on standard error, exit 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The reader of standard output has gone: the command stops at once, with
// nothing more written anywhere, and exits with 1.
struct OutputClosed {};

// Exit statuses.
constexpr int kSuccess = 0, kFailed = 1, kUsage = 2;

// Whether a failed write's code says that the reader went away rather than
// that the write itself failed.
bool reader_gone_code(DWORD error);

// UTF-8 text to a pipe or file as bytes, to a console as UTF-16, so that text
// outside ASCII reads right in both.  Text is held until a flush or until
// enough has gathered; every write is checked.  A failed write throws
// Failure (naming the error) and a reader that has gone throws OutputClosed,
// and from then on nothing more is written.
class Output {
public:
    explicit Output(DWORD which) : which_(which) {}
    void write(std::string_view utf8);
    void flush();
    // For a command that waits between writes: whether the reader has gone,
    // found without writing anything it could see.
    bool reader_gone();
    // Forgets the handle and what was held (for tests that swap the seam).
    void reset();

private:
    void write_out(std::string_view bytes);
    HANDLE handle();

    DWORD which_;
    bool looked_ = false, console_ = false, broken_ = false;
    HANDLE handle_ = nullptr;
    std::string held_;
};

Output &standard_output();
// Text for standard output, through its writer.
void out(std::string_view utf8);
// One line for standard error, written at once; a failure to write it is
// ignored, as there is nowhere left to say so.
void err(const std::string &utf8);

} // namespace zeltool

#endif
