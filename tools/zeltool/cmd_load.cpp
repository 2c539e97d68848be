// zeltool load: the guarded load of a library, with the refusal its check logged.
#include <stdio.h>

#include "refusals.h"
#include "tool.h"
#include "zel.h"

namespace zeltool {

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

extern const Command kLoadCommand = {"load", "load FILE [--verify]", "the guarded load of a library",
     "Loads the library FILE (a full path) as the suite's programs do, quietly and with its dependencies\n"
     "searched in its own directory and the system directory only; with --verify its signature is checked\n"
     "first when the machine's VerifySignature switch is 1 (the load goes ahead whatever the check says).\n"
     "Prints the module's address, or the platform's error, and any refusal the check logged.",
    {{"--verify", false}},
    run_load};

} // namespace zeltool
