# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix thread model,
# which GoogleTest needs; everything is linked -static so binaries import
# system DLLs only).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEL_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${ZEL_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEL_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${ZEL_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# libgcc, libstdc++ and winpthread are linked into every program and DLL, so
# that they need no runtime DLL of the compiler beside them (a program
# without them exits at once, under Wine with code 53).  The package installs
# this file for its callers' builds.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
