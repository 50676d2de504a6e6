#!/usr/bin/env bash
# Set-up and build of everything, for both targets; shared by start.sh and test.sh.
# QUORVANE_BUILD overrides the build folder (default: build/).
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_BUILD:-$REPO/build}

"$REPO/scripts/setup.sh"
for arch in i686 x86_64 fuzz; do
  "$REPO/thirdparty/build.sh" "$arch"
done

configure_and_build() {  # arch, extra cmake arguments...
  local arch=$1; shift
  cmake -S "$REPO" -B "$BUILD/$arch" -Wno-dev --log-level=WARNING \
    -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/toolchain-$arch-w64-mingw32.cmake" \
    -DQUORVANE_DEPS="${QUORVANE_DEPS_ROOT:-$REPO/.deps}/$arch" "$@" >/dev/null
  cmake --build "$BUILD/$arch" -j"$(nproc)"
}
# i686 is the release; x86_64 builds the same sources plus the tests, which run under Wine.
# The release's own folder also gets the two test programs that the emulated machine runs
# beside it (tests/machine32/); the release programs do not change with them.
configure_and_build i686 -DQUORVANE_RELEASE_TEST_PROGRAMS=ON
configure_and_build x86_64 -DQUORVANE_TESTS=ON -DQUORVANE_RELEASE_DIR="$BUILD/i686" \
  -DQUORVANE_NATIVE_DIR="$BUILD/native"
# The portable parsers natively, with clang's sanitizers and libFuzzer: their unit tests and fuzz
# targets, which the x86_64 tests run.
cmake -S "$REPO/native" -B "$BUILD/native" -Wno-dev --log-level=WARNING \
  -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/toolchain-fuzz.cmake" \
  -DQUORVANE_FUZZ_DEPS="${QUORVANE_DEPS_ROOT:-$REPO/.deps}/fuzz" >/dev/null
cmake --build "$BUILD/native" -j"$(nproc)"
