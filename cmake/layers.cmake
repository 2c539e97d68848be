# The library's layers as include directories, shared by the cross build and
# the native project.  src/<layer> is reachable as "<layer>/..." only through
# layers/<layer> of the build tree, a directory holding one link to it, so a
# target sees a layer's headers only when it is given that directory.
set(ZEL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH ZEL_SOURCE_ROOT)
string(REGEX REPLACE "/$" "" ZEL_SOURCE_ROOT ${ZEL_SOURCE_ROOT})

# The include directory that shows LAYER's headers, in OUT.
function(zel_layer_include_dir layer out)
  set(dir ${CMAKE_BINARY_DIR}/layers/${layer})
  if(NOT IS_SYMLINK ${dir}/${layer})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${ZEL_SOURCE_ROOT}/src/${layer} ${dir}/${layer} SYMBOLIC)
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# Gives TARGET the headers of each layer named after it, as SCOPE.
function(zel_see_layers target scope)
  foreach(layer ${ARGN})
    zel_layer_include_dir(${layer} dir)
    target_include_directories(${target} ${scope} ${dir})
  endforeach()
endfunction()

# The platform-free part, from src/platform_free.txt: its files
# (ZEL_PLATFORM_FREE_FILES), those the native toolchain builds as well
# (ZEL_PLATFORM_FREE_NATIVE_FILES), and the layers it spans
# (ZEL_PLATFORM_FREE_LAYERS).  Paths are absolute.
set(ZEL_PLATFORM_FREE_LIST ${ZEL_SOURCE_ROOT}/src/platform_free.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZEL_PLATFORM_FREE_LIST})
file(STRINGS ${ZEL_PLATFORM_FREE_LIST} zel_platform_free_lines REGEX "^[^#]")
set(ZEL_PLATFORM_FREE_FILES)
set(ZEL_PLATFORM_FREE_NATIVE_FILES)
set(ZEL_PLATFORM_FREE_LAYERS)
foreach(line ${zel_platform_free_lines})
  string(REGEX MATCH "^([^ ]+)/[^ ]+" file ${line})
  list(APPEND ZEL_PLATFORM_FREE_FILES ${ZEL_SOURCE_ROOT}/src/${file})
  list(APPEND ZEL_PLATFORM_FREE_LAYERS ${CMAKE_MATCH_1})
  if(NOT line MATCHES " windows$")
    list(APPEND ZEL_PLATFORM_FREE_NATIVE_FILES ${ZEL_SOURCE_ROOT}/src/${file})
  endif()
endforeach()
list(REMOVE_DUPLICATES ZEL_PLATFORM_FREE_LAYERS)

# ---- instruction sets ---------------------------------------------------------
# The text kernels come one file per instruction set, text/<tier>.cpp, each
# compiled for its own set alone; the processor's tier is chosen at run time
# (text/kernels.cpp asks for these same features), so the rest of the library
# stays at the baseline.  A file of the platform-free part named for a tier
# below gets its flags, in the cross build and in the native project alike.
set(ZEL_TIER_FLAGS_ssse3 -mssse3 -mpopcnt)
set(ZEL_TIER_FLAGS_avx2 -mavx2 -mpopcnt)
set(ZEL_TIER_FLAGS_avx512 -mavx512f -mavx512bw -mavx512vl -mavx512vbmi2 -mavx2 -mbmi -mbmi2 -mpopcnt)

# The instruction-set flags of one source file (none for a baseline one) in OUT.
function(zel_instruction_set_flags source out)
  get_filename_component(tier ${source} NAME_WE)
  set(${out} ${ZEL_TIER_FLAGS_${tier}} PARENT_SCOPE)
endfunction()

# Gives each platform-free file of TARGET its instruction-set flags.
function(zel_instruction_sets target)
  foreach(source ${ZEL_PLATFORM_FREE_FILES})
    zel_instruction_set_flags(${source} flags)
    if(flags)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${flags}")
    endif()
  endforeach()
endfunction()
# ---- end of the instruction sets -----------------------------------------------
