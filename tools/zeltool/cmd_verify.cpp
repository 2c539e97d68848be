// zeltool verify: the signature check of a file, with the refusal it logged.
#include "refusals.h"
#include "system.h"
#include "tool.h"
#include "zel.h"

namespace zeltool {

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

extern const Command kVerifyCommand = {"verify", "verify FILE", "the signature check of a file",
     "Asks the library whether FILE carries a valid, trusted Authenticode signature, and prints the line the\n"
     "check logged in VERIFYSIGN.LOG when it did not pass.  Exits with 1 when the file is not trusted or\n"
     "does not exist (said so, with its full path).",
    {},
    run_verify};

} // namespace zeltool
