# The native project (native/), configured and built in native/ of this
# build tree with the machine's clang, and its fuzz targets run for a bounded
# time as tests.  Kept inputs (seeds and every finding, named regression-*)
# are in tests/fuzz/corpus/<family>; what a run adds stays in fuzz/<family>.
find_program(ZEL_CLANGXX NAMES clang++ clang++-14 NO_CMAKE_FIND_ROOT_PATH)
set(ZEL_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz target runs in the tests")
if(NOT ZEL_CLANGXX)
  message(WARNING "no clang++: the native project and its fuzz targets are not built")
  return()
endif()

include(ExternalProject)
set(zel_native_build ${CMAKE_BINARY_DIR}/native)
ExternalProject_Add(zel_native
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/native
  BINARY_DIR ${zel_native_build}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${ZEL_CLANGXX}
  CMAKE_CACHE_ARGS "-DZEL_NATIVE_PROBES:STRING=${ZEL_NATIVE_PROBES}"
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

file(GLOB zel_fuzz_targets CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(source ${zel_fuzz_targets})
  get_filename_component(target ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" family ${target})
  add_test(NAME fuzz_${family}
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/fuzz/run.sh ${zel_native_build}/fuzz/${target}
            ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${family} ${CMAKE_BINARY_DIR}/fuzz/${family} ${ZEL_FUZZ_SECONDS})
  set_tests_properties(fuzz_${family} PROPERTIES TIMEOUT 600 LABELS fuzz)
endforeach()

foreach(case ${ZEL_NATIVE_PROBES})
  zel_case("${case}" layer header)
  string(REGEX REPLACE "[/.]" "_" probe "${layer}_uses_${header}")
  add_test(NAME native_layers_${probe}
    COMMAND ${CMAKE_COMMAND} --build ${zel_native_build} --target native_probe_${probe})
  set_tests_properties(native_layers_${probe} PROPERTIES
    PASS_REGULAR_EXPRESSION "'${header}' file not found")
endforeach()
