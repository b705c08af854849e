# CMake toolchain file for x86_64 Windows with Debian's mingw-w64 (the -posix compilers: the
# default ones have no std::thread or std::mutex). The dependency prefix, when given in
# COUNTER_WINDOWS_PREFIX, is searched beside the compiler's own root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")
# Debian's wine64 keeps its loader off PATH.
find_program(COUNTER_WINE64 wine64 PATHS /usr/lib/wine)
if(COUNTER_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${COUNTER_WINE64})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $ENV{COUNTER_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
