# ---- the text kernels: one file per instruction set --------------------------
# The platform-free text sources, read by the library's build, the native
# fuzz targets and the native kernel benchmark (bench/native).  Each tier's
# kernel file is compiled for its instruction set alone; the processor's
# tier is chosen at run time (src/text/kernels.cpp asks for these same
# features), so the rest of the library stays at the baseline.
get_filename_component(ZEL_TEXT_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(ZEL_TEXT_PURE_SOURCES
  ${ZEL_TEXT_ROOT}/src/text/scalar.cpp
  ${ZEL_TEXT_ROOT}/src/text/code_pages.cpp
  ${ZEL_TEXT_ROOT}/src/text/kernels.cpp
  ${ZEL_TEXT_ROOT}/src/text/sse2.cpp
  ${ZEL_TEXT_ROOT}/src/text/ssse3.cpp
  ${ZEL_TEXT_ROOT}/src/text/avx2.cpp
  ${ZEL_TEXT_ROOT}/src/text/avx512.cpp)
set(ZEL_TEXT_FLAGS_ssse3 -mssse3 -mpopcnt)
set(ZEL_TEXT_FLAGS_avx2 -mavx2 -mpopcnt)
set(ZEL_TEXT_FLAGS_avx512 -mavx512f -mavx512bw -mavx512vl -mavx512vbmi2 -mavx2 -mbmi -mbmi2 -mpopcnt)

# The flags of one text source (none for the baseline ones) into `variable`.
function(zel_text_flags source variable)
  get_filename_component(tier ${source} NAME_WE)
  set(${variable} ${ZEL_TEXT_FLAGS_${tier}} PARENT_SCOPE)
endfunction()

# Sets each kernel file's flags on the sources of the calling directory.
function(zel_text_kernel_flags)
  foreach(source ${ZEL_TEXT_PURE_SOURCES})
    zel_text_flags(${source} flags)
    if(flags)
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${flags}")
    endif()
  endforeach()
endfunction()
# ---- end of the text kernels ---------------------------------------------------
