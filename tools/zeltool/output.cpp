#include "output.h"

#include <algorithm>

#include "system.h"
#include "text.h"

namespace zeltool {

namespace {

constexpr size_t kHeld = 64 * 1024; // bytes gathered before they are written

// Writes all `count` units through `write`, which takes up to `largest` at a
// time and may take fewer; gives the error that stopped it.
template <class Unit, class Write> DWORD write_units(const Unit *units, size_t count, size_t largest, Write write)
{
    for (size_t at = 0; at < count;) {
        DWORD written = 0;
        if (!write(units + at, DWORD(std::min(count - at, largest)), &written))
            return GetLastError();
        // A write that takes nothing would never end.
        if (written == 0)
            return ERROR_WRITE_FAULT;
        at += written;
    }
    return ERROR_SUCCESS;
}

// Writes all of `bytes`, or gives the error that stopped it.
DWORD write_all(HANDLE handle, bool console, std::string_view bytes)
{
    if (console) {
        const std::wstring wide = to_wide(std::string(bytes));
        return write_units(wide.data(), wide.size(), 0x4000, [&](const wchar_t *units, DWORD size, DWORD *written) {
            return system_calls.WriteConsoleW(handle, units, size, written, nullptr);
        });
    }
    return write_units(bytes.data(), bytes.size(), 0x100000, [&](const char *units, DWORD size, DWORD *written) {
        return system_calls.WriteFile(handle, units, size, written, nullptr);
    });
}

} // namespace

bool reader_gone_code(DWORD error)
{
    return error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_BROKEN_PIPE;
}

HANDLE Output::handle()
{
    if (!looked_) {
        handle_ = system_calls.GetStdHandle(which_);
        DWORD mode = 0;
        console_ = system_calls.GetConsoleMode(handle_, &mode);
        looked_ = true;
    }
    return handle_;
}

void Output::write_out(std::string_view bytes)
{
    if (broken_ || bytes.empty())
        return;
    HANDLE output = handle(); // decides whether it is a console
    const DWORD error = write_all(output, console_, bytes);
    if (error == ERROR_SUCCESS)
        return;
    broken_ = true;
    held_.clear();
    if (reader_gone_code(error))
        throw OutputClosed();
    throw Failure("standard output cannot be written (" + error_text(error) + ")");
}

void Output::write(std::string_view utf8)
{
    if (broken_)
        return;
    held_.append(utf8);
    if (held_.size() >= kHeld)
        flush();
}

void Output::flush()
{
    std::string held;
    held.swap(held_);
    write_out(held);
    held.clear();
    if (held_.capacity() < held.capacity())
        held_.swap(held); // keep the room for the next text
}

bool Output::reader_gone()
{
    if (broken_)
        return true;
    HANDLE output = handle();
    if (console_ || system_calls.GetFileType(output) != FILE_TYPE_PIPE)
        return false;
    // A write of nothing reaches no reader, yet fails once the reader has gone.
    DWORD written = 0;
    if (system_calls.WriteFile(output, "", 0, &written, nullptr) || !reader_gone_code(GetLastError()))
        return false;
    broken_ = true;
    held_.clear();
    return true;
}

void Output::reset()
{
    looked_ = broken_ = false;
    held_.clear();
}

Output &standard_output()
{
    static Output output(STD_OUTPUT_HANDLE);
    return output;
}

void out(std::string_view utf8) { standard_output().write(utf8); }

void err(const std::string &utf8)
{
    HANDLE handle = system_calls.GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    write_all(handle, system_calls.GetConsoleMode(handle, &mode), utf8);
}

} // namespace zeltool
