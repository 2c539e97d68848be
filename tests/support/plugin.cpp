// A library for loader_test to copy, sign and load; its one export tells
// that a load gave the whole library, and which build of it was loaded.
#ifndef ZEL_PLUGIN_ANSWER
#define ZEL_PLUGIN_ANSWER 42
#endif
extern "C" __declspec(dllexport) int zel_plugin_answer() { return ZEL_PLUGIN_ANSWER; }
