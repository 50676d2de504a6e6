# Native build with clang for the fuzz targets and what they link (native/, TagLib in
# .deps/fuzz): AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage in every
# object, so that a fault anywhere under a harness ends the run.
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_AR llvm-ar-14 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-14 CACHE FILEPATH "")
set(QUORVANE_SANITIZE
    "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -fsanitize=fuzzer-no-link")
set(CMAKE_C_FLAGS_INIT "${QUORVANE_SANITIZE}")
set(CMAKE_CXX_FLAGS_INIT "${QUORVANE_SANITIZE}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fsanitize=address,undefined")
