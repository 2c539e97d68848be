// zeltool verify and zeltool load: the signature check and the guarded load,
// with the refusal the check logged.
#include <stdio.h>

#include "system.h"
#include "tool.h"
#include "zel.h"

namespace zeltool {

namespace {

// The refusal log's lines, to tell afterwards what a check added.
std::vector<std::string> refusals()
{
    std::vector<std::string> lines;
    LogFiles files;
    if (log_files("VERIFYSIGN.LOG", true, &files))
        read_log_lines(files.current, &lines);
    return lines;
}

void print_new_refusals(const std::vector<std::string> &before)
{
    const std::vector<std::string> after = refusals();
    // A rotation may have moved the older lines away.
    const size_t first = after.size() >= before.size() ? before.size() : 0;
    for (size_t i = first; i < after.size(); ++i)
        out("logged: " + after[i] + "\n");
}

std::string system_message(DWORD code)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message = text != nullptr ? from_wide(text) : "";
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

} // namespace

int run_verify(const Args &args)
{
    if (args.positional.size() != 1)
        throw UsageError("verify takes one file");
    ZELInit();
    // The check says only "not trusted"; a file that is not there is said so.
    const std::wstring file = to_wide(args.positional[0]);
    if (system_calls.GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        wchar_t full[MAX_PATH * 4] = L"";
        GetFullPathNameW(file.c_str(), DWORD(std::size(full)), full, nullptr);
        err("zeltool: " + args.positional[0] + ": no such file (" + from_wide(full) + ": " + system_message(error) +
            ")\n");
        return kFailed;
    }
    const std::vector<std::string> before = refusals();
    const bool trusted = ZELVerifySignature(file.c_str(), 1) == ZEL_SIGNATURE_TRUSTED;
    out(args.positional[0] + (trusted ? ": the signature is valid and trusted\n" : ": not trusted\n"));
    print_new_refusals(before);
    return trusted ? kSuccess : kFailed;
}

int run_load(const Args &args)
{
    if (args.positional.size() != 1)
        throw UsageError("load takes one file");
    ZELInit();
    const std::vector<std::string> before = refusals();
    DWORD error = 0;
    // The library takes UTF-8 names.
    HMODULE module = ZELLoadLibraryEx(args.positional[0].c_str(),
                                      args.has("--verify") ? ZEL_SIGNATURE_CHECK : ZEL_NO_SIGNATURE_CHECK, &error);
    print_new_refusals(before);
    if (module == nullptr) {
        err("zeltool: " + args.positional[0] + " was not loaded: error " + std::to_string(error) + " (" +
            system_message(error) + ")\n");
        return kFailed;
    }
    char address[32];
    snprintf(address, sizeof address, "%p", static_cast<void *>(module));
    out(args.positional[0] + ": loaded at " + address + "\n");
    FreeLibrary(module);
    return kSuccess;
}

extern const Command kVerifyCommand = {"verify", "verify FILE", "the signature check of a file",
     "Asks the library whether FILE carries a valid, trusted Authenticode signature, and prints the line the\n"
     "check logged in VERIFYSIGN.LOG when it did not pass.  Exits with 1 when the file is not trusted or\n"
     "does not exist (said so, with its full path).",
    {},
    run_verify};

extern const Command kLoadCommand = {"load", "load FILE [--verify]", "the guarded load of a library",
     "Loads the library FILE (a full path) as the suite's programs do, quietly and with its dependencies\n"
     "searched in its own directory and the system directory only; with --verify its signature is checked\n"
     "first when the machine's VerifySignature switch is 1 (the load goes ahead whatever the check says).\n"
     "Prints the module's address, or the platform's error, and any refusal the check logged.",
    {{"--verify", false}},
    run_load};

} // namespace zeltool
