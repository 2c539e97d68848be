// zeltool: shows and changes what zel.dll sees, calling its exports as any
// caller does.
#include "text.h"
#include "tool.h"

int wmain(int argc, wchar_t **argv)
{
    // The command line as UTF-8 words, whatever the code page.
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        words.push_back(zeltool::from_wide(argv[i]));
    return zeltool::run_tool(std::move(words));
}
