// Started by the diagnostics tests under a debugger: sends a fixed series of
// debug lines through zel.dll, as a caller of the library does.
#include <string>

#include "zel.h"

int main()
{
    ZELDebugMsg("value %d\n", 7);
    ZELDebugMsg(" \t\r\n\v\f ");
    ZELDebugMsg("");
    ZELDebugMsg("  lead  inner\t \n  ");
    ZELDebugMsg("%s|%S|%hs|%ls", "ab", L"cd", "ef", L"gh");
    ZELDebugMsg("%s", std::string(5000, 'x').c_str());
    ZELDebugMsg("%s", (std::string(4091, 'a') + "  " + std::string(907, 'b')).c_str());
    ZELDebugMsg(nullptr);
    ZELDebugMsgW(L"%s|%S %d\n", L"wide", "narrow", 3);
    ZELOutputDebMsgStr(-1, "%s=%d", 0x1234, 99, "x", 5);
    ZELDebugMsg("last");
    return 0;
}
