# Cross toolchain for the 32-bit release, with mingw-w64's win32-thread compilers: the posix-thread
# runtime (winpthreads) imports GetTickCount64, which Windows XP lacks, and the release programs
# use no C++ threads.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
set(TOOLCHAIN_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
