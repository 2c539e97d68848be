# Google Benchmark from its source (Debian's source package, which
# scripts/bench.sh unpacks into the build tree), built as a part of the
# benchmark that includes this file, its tests and install left out.
function(zel_add_google_benchmark source)
  set(BENCHMARK_ENABLE_TESTING OFF CACHE BOOL "" FORCE)
  set(BENCHMARK_ENABLE_GTEST_TESTS OFF CACHE BOOL "" FORCE)
  set(BENCHMARK_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
  set(BENCHMARK_INSTALL_DOCS OFF CACHE BOOL "" FORCE)
  set(BENCHMARK_ENABLE_WERROR OFF CACHE BOOL "" FORCE)
  set(BENCHMARK_ENABLE_LTO OFF CACHE BOOL "" FORCE)
  # Debian's source reads no git tags; "0.0.0" makes it take its own version.
  set(GIT_VERSION 0.0.0)
  add_subdirectory(${source} ${CMAKE_BINARY_DIR}/benchmark EXCLUDE_FROM_ALL)
endfunction()
