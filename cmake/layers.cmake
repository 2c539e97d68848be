# The library's layers, shared by the cross build and the native project.
# src/<layer> is reachable as "<layer>/..." only through layers/<layer> of the
# build tree, a directory holding one link to it, so a target sees a layer's
# headers only when it is given that directory.
set(ZEL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH ZEL_SOURCE_ROOT)
string(REGEX REPLACE "/$" "" ZEL_SOURCE_ROOT ${ZEL_SOURCE_ROOT})
include(${CMAKE_CURRENT_LIST_DIR}/layer_checks.cmake)

# zel_layer_row(layer [USES layers...]): a layer and the layers it may use
# (ZEL_LAYERS, ZEL_LAYER_USES_<layer>).
macro(zel_layer_row layer)
  cmake_parse_arguments(zel_layer_row "" "" USES ${ARGN})
  list(APPEND ZEL_LAYERS ${layer})
  set(ZEL_LAYER_USES_${layer} ${zel_layer_row_USES})
endmacro()

# The rows of CONTRIBUTING.md's table, the one place the layers are drawn.
set(ZEL_LAYERS)
zel_layer_row(platform)
zel_layer_row(base USES platform)
zel_layer_row(lifecycle USES platform base)
zel_layer_row(registry USES platform base)
zel_layer_row(environment USES platform base lifecycle registry)
zel_layer_row(log USES platform base lifecycle)
zel_layer_row(loader USES platform base registry log)
zel_layer_row(security USES platform base)
zel_layer_row(session USES platform base)
zel_layer_row(diagnostics USES platform base)
zel_layer_row(text USES platform base)

# Every file under src/ belongs to a layer and reaches headers through the
# layers' include directories only.
file(GLOB_RECURSE zel_all_sources CONFIGURE_DEPENDS LIST_DIRECTORIES false ${ZEL_SOURCE_ROOT}/src/*)
zel_check_layer_tree(${ZEL_SOURCE_ROOT}/src ${ZEL_LAYERS})
zel_check_include_names(${zel_all_sources})

# zel_case(case names...): sets each variable named to its word of CASE, a
# row of a test table whose words are separated by spaces.
macro(zel_case case)
  string(REPLACE " " ";" zel_case_words "${case}")
  foreach(zel_case_name ${ARGN})
    list(POP_FRONT zel_case_words ${zel_case_name})
  endforeach()
endmacro()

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

# Compiles TARGET as LAYER's own code: it sees the layers of LAYER's row and
# no others (not theirs in turn).
function(zel_as_layer target layer)
  zel_see_layers(${target} PRIVATE ${layer} ${ZEL_LAYER_USES_${layer}})
endfunction()

# Adds to TARGET one generated source per header named (as it is included,
# "<layer>/<header>"), which includes that header alone: each header must
# build on its own with TARGET's settings.
function(zel_header_checks target)
  foreach(header ${ARGN})
    string(MAKE_C_IDENTIFIER ${header} name)
    set(source ${CMAKE_BINARY_DIR}/header_checks/${target}/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n" @ONLY)
    target_sources(${target} PRIVATE ${source})
  endforeach()
endfunction()

# LAYER's headers, as they are included, in OUT.  Fragments, read inside a
# context their includer sets up (a namespace, a type they use) and so never
# compiled alone, are .inc files, which this leaves out.
function(zel_layer_headers layer out)
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${ZEL_SOURCE_ROOT}/src ${ZEL_SOURCE_ROOT}/src/${layer}/*.h)
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# The platform-free part, from src/platform_free.txt: the layers it spans
# (ZEL_PLATFORM_FREE_LAYERS), each layer's share (ZEL_PLATFORM_FREE_FILES_<layer>)
# and the share the native toolchain builds as well
# (ZEL_PLATFORM_FREE_NATIVE_FILES_<layer>), as paths from src/.
set(ZEL_PLATFORM_FREE_LIST ${ZEL_SOURCE_ROOT}/src/platform_free.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZEL_PLATFORM_FREE_LIST})
zel_read_platform_free(${ZEL_PLATFORM_FREE_LIST} ${ZEL_LAYERS})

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

# Gives each of TARGET's source files named after it its instruction-set flags.
function(zel_instruction_sets target)
  foreach(source ${ARGN})
    zel_instruction_set_flags(${source} flags)
    if(flags)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${flags}")
    endif()
  endforeach()
endfunction()
# ---- end of the instruction sets -----------------------------------------------

# zel_platform_free_shares(prefix type files_variable): one library of TYPE
# per layer's share of the platform-free part (<prefix>_<layer>, its files
# named by <files_variable>_<layer>), each compiled as that layer's code;
# their names in ZEL_SHARES.  Its listed headers are compiled alone in it, so
# that the native toolchain checks them too.
function(zel_platform_free_shares prefix type files_variable)
  set(shares)
  foreach(layer ${ZEL_PLATFORM_FREE_LAYERS})
    set(files ${${files_variable}_${layer}})
    if(NOT files)
      continue()
    endif()
    list(FILTER files INCLUDE REGEX "\\.cpp$")
    set(headers ${${files_variable}_${layer}})
    list(FILTER headers INCLUDE REGEX "\\.h$")
    list(TRANSFORM files PREPEND ${ZEL_SOURCE_ROOT}/src/)
    add_library(${prefix}_${layer} ${type} ${files})
    zel_instruction_sets(${prefix}_${layer} ${files})
    zel_header_checks(${prefix}_${layer} ${headers})
    zel_as_layer(${prefix}_${layer} ${layer})
    list(APPEND shares ${prefix}_${layer})
  endforeach()
  set(ZEL_SHARES ${shares} PARENT_SCOPE)
endfunction()
