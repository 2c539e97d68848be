// A second module built from zel.hpp, as another DLL of the suite would be:
// header_cpp_test compares the error codes it hands out with its own.
#include <system_error>

#include "zel.hpp"

extern "C" __declspec(dllexport) void header_module_open_unnamed_log(std::error_code *error)
{
    *error = zel::Log::open("", 1000).error();
}
