# Cross-builds for Windows x64 with Debian's MinGW-w64 (posix threads, which
# std::thread needs). Executables that a build or a test runs go through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's package is sources and CMake code, valid for any target; it is found
# on the host. Binary packages (GoogleTest) are not taken from there.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# No Wine call without a time limit: a Windows program that hangs must not hold the run.
set(CMAKE_CROSSCOMPILING_EMULATOR timeout --kill-after=10 600 wine)
