// Every result of zel.hpp dropped once: each line marked "dropped" must draw
// the compiler's warning about a discarded result (tests/CMakeLists.txt
// counts them).  Only compiled, never run.
#include "zel.hpp"

void drop_every_result(zel::RegistryKey &key, zel::Log &log)
{
    zel::Log::open("x.log", 1);                   // dropped
    log.write("m");                                // dropped
    log.write("s", "m");                           // dropped
    log.write_utf16(L"m");                         // dropped
    key.set_int(nullptr, "n", 1);                  // dropped
    key.set_string(nullptr, "n", "t");             // dropped
    key.remove_value("n");                         // dropped
    key.remove_value(nullptr, "n");                // dropped
    key.remove_key("k");                           // dropped
    key.remove_own_key();                          // dropped
    key.get_int(nullptr, "n");                     // dropped
    key.get_string(nullptr, "n");                  // dropped
    key.subkeys();                                 // dropped
    key.values();                                  // dropped
    key.release();                                 // dropped
    zel::RegistryKey::user("c");                   // dropped
    zel::query_path(ZEL_PATH_INSTALL);             // dropped
    zel::query_path_ansi(ZEL_PATH_INSTALL);        // dropped
    zel::getenv("IVORNPATH");                      // dropped
    zel::to_utf8(L"x");                            // dropped
    zel::to_utf16("x");                            // dropped
    zel::load_library("x.dll");                    // dropped
    zel::verify_signature(L"x");                   // dropped
    zel::set_file_permission(L"x");                // dropped
    zel::set_permission(L"x", zel::ObjectKind::file); // dropped
    zel::computer_name();                          // dropped
    zel::split_version("v01.02.03.04");            // dropped
}
