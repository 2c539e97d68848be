// A library for loader_test to copy, sign and load; its one export tells
// that a load gave the whole library.
extern "C" __declspec(dllexport) int zel_plugin_answer() { return 42; }
