# The checks on the library's source tree that need no compiler, run by the
# configure step (through cmake/layers.cmake) and by the tests on fixtures
# (as a script).  As a script:
#   cmake -DZEL_CHECK=includes -DZEL_CHECK_FILES=<files> -P layer_checks.cmake
#   cmake -DZEL_CHECK=tree -DZEL_CHECK_ROOT=<src> -DZEL_CHECK_LAYERS=<a,b,...> -P ...
#   cmake -DZEL_CHECK=list -DZEL_CHECK_LIST=<file> -DZEL_CHECK_LAYERS=<a,b,...> -P ...
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# Refuses any include, in any of FILES, whose name holds a ".." component or
# is absolute: either steps past the layers' include directories.
function(zel_check_include_names)
  set(faults)
  foreach(file ${ARGN})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*(include|include_next|import)[ \t]*[<\"]")
    foreach(line ${lines})
      string(REGEX MATCH "[<\"]([^>\"]*)" name "${line}")
      string(REPLACE "\\" "/" name "${CMAKE_MATCH_1}")
      if(name MATCHES "(^|/)\\.\\.(/|$)" OR name MATCHES "^/" OR name MATCHES "^[A-Za-z]:")
        string(APPEND faults "\n  ${file}: ${line}")
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "headers included by a name with \"..\" or an absolute path, "
      "which would step past the layers (include them as \"<layer>/<header>\"):${faults}")
  endif()
endfunction()

# Refuses any file under ROOT (src/) that no layer builds or checks: a file in
# a folder that is not one of LAYERS (a subfolder of a layer included), a
# source at the top, or a layer's file that is neither a source (.cpp), a
# header (.h) nor an included fragment (.inc).
function(zel_check_layer_tree root)
  set(faults)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  foreach(file ${files})
    if(file MATCHES "^([^/]+)/([^/]+)$")
      if(NOT CMAKE_MATCH_1 IN_LIST ARGN)
        string(APPEND faults "\n  ${root}/${file}: ${CMAKE_MATCH_1}/ is no layer")
      elseif(NOT CMAKE_MATCH_2 MATCHES "\\.(cpp|h|inc)$")
        string(APPEND faults "\n  ${root}/${file}: a layer holds .cpp, .h and .inc files only")
      endif()
    elseif(file MATCHES "/")
      string(APPEND faults "\n  ${root}/${file}: a layer has no subfolders")
    elseif(file MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|inc|ipp)$")
      string(APPEND faults "\n  ${root}/${file}: a source outside every layer")
    endif()
  endforeach()
  if(faults)
    message(FATAL_ERROR "sources that no layer builds (the layers are the rows of "
      "cmake/layers.cmake, drawn in CONTRIBUTING.md):${faults}")
  endif()
endfunction()

# Reads the platform-free list LIST: sets ZEL_PLATFORM_FREE_LAYERS (the layers
# it spans) and, for each, ZEL_PLATFORM_FREE_FILES_<layer> and
# ZEL_PLATFORM_FREE_NATIVE_FILES_<layer> (those without "windows"), as paths
# from src/.  A line is blank, a comment, or "<layer>/<file>.cpp|.h" with an
# optional " windows"; anything else is refused, never skipped.
function(zel_read_platform_free list)
  file(READ ${list} text)
  string(REGEX REPLACE "\r?\n$" "" text "${text}")
  # What would split or join CMake's lists stands in a form no file name takes.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<bracket>" text "${text}")
  string(REPLACE "]" "<bracket>" text "${text}")
  string(REGEX REPLACE "\r?\n" ";" lines "${text}")
  set(layers)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*$" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([a-z_]+)/([A-Za-z0-9_]+\\.(cpp|h))( windows)?$")
      message(FATAL_ERROR "${list}:${number}: \"${line}\" is not \"<layer>/<file>.cpp\" "
        "or \"<layer>/<file>.h\", with \" windows\" after it or nothing")
    endif()
    set(layer ${CMAKE_MATCH_1})
    set(file ${CMAKE_MATCH_1}/${CMAKE_MATCH_2})
    if(NOT layer IN_LIST ARGN)
      message(FATAL_ERROR "${list}:${number}: ${layer} is no layer")
    endif()
    list(APPEND layers ${layer})
    list(APPEND files_${layer} ${file})
    if(NOT CMAKE_MATCH_4)
      list(APPEND native_${layer} ${file})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES layers)
  set(ZEL_PLATFORM_FREE_LAYERS ${layers} PARENT_SCOPE)
  foreach(layer ${layers})
    set(ZEL_PLATFORM_FREE_FILES_${layer} ${files_${layer}} PARENT_SCOPE)
    set(ZEL_PLATFORM_FREE_NATIVE_FILES_${layer} ${native_${layer}} PARENT_SCOPE)
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  string(REPLACE "," ";" ZEL_CHECK_LAYERS "${ZEL_CHECK_LAYERS}")
  if(ZEL_CHECK STREQUAL "includes")
    zel_check_include_names(${ZEL_CHECK_FILES})
  elseif(ZEL_CHECK STREQUAL "tree")
    zel_check_layer_tree(${ZEL_CHECK_ROOT} ${ZEL_CHECK_LAYERS})
  elseif(ZEL_CHECK STREQUAL "list")
    zel_read_platform_free(${ZEL_CHECK_LIST} ${ZEL_CHECK_LAYERS})
  else()
    message(FATAL_ERROR "ZEL_CHECK is includes, tree or list")
  endif()
endif()
