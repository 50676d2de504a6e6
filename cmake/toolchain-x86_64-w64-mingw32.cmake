# Cross toolchain for x86-64 Windows, the build the tests run under Wine. mingw-w64's
# posix-thread compilers: GoogleTest needs std::thread and std::mutex.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(TOOLCHAIN_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
