# Cross build for 64-bit Windows with mingw-w64 (posix-threads flavour, so
# std::thread and std::mutex work), run under wine where CMake needs to run
# a built program (tests, gtest_discover_tests).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRELKIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRELKIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRELKIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TRELKIN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRELKIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs must run alone on a bare Windows: no libgcc, libstdc++ or
# winpthread DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(TRELKIN_WINE wine)
if(TRELKIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TRELKIN_WINE})
endif()
