// A library for loader_test to copy, sign and load; its one export tells
// that a load gave the whole library, and which build of it was loaded.  Its
// writable value lets a test make a copy that differs in data alone.
#ifndef ZEL_PLUGIN_ANSWER
#define ZEL_PLUGIN_ANSWER 42
#endif
extern "C" __declspec(dllexport) int zel_plugin_answer() { return ZEL_PLUGIN_ANSWER; }
extern "C" __declspec(dllexport) volatile unsigned zel_plugin_value = 0x5EED0001;
