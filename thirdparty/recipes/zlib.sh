# zlib: only its inflate, for TagLib, which unpacks compressed ID3v2.3/2.4 frames with it. Built
# through zlib's own CMake project with the target's toolchain file (the fuzz build's sanitizers
# included), and only its static library: the shared one and the example programs are no use
# here. Built for size like TagLib; a frame of a tag is small, so speed is no concern. Without
# gzip's wrapper (NO_GZIP): ID3v2 frames are zlib streams, and the gzip code in inflate would
# pull in the CRC-32 tables (some 6 KB of tag.exe).
PKG=$PKG_ZLIB
FLAGS="-Os -ffunction-sections -fdata-sections -DNO_GZIP"
recipe_build() {
  # Debian's source leaves out win32/, whose resource file zlib's CMake project names for the
  # shared library (which is not built here) on every system but MinGW.
  [ -f win32/zlib1.rc ] || { mkdir -p win32 && : > win32/zlib1.rc; }
  cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$FLAGS" -DCMAKE_INSTALL_PREFIX="$PREFIX"
  cmake --build build --target zlibstatic -j"$JOBS"
  # The static library is libz.a on Unix and libzlibstatic.a with MinGW; installed as libz.a.
  local lib
  lib=$(find build -maxdepth 1 -name 'libz.a' -o -maxdepth 1 -name 'libzlibstatic.a' | head -n 1)
  [ -n "$lib" ] || { echo "zlib recipe: no static library was built" >&2; exit 1; }
  mkdir -p "$PREFIX/lib" "$PREFIX/include"
  cp "$lib" "$PREFIX/lib/libz.a"
  cp zlib.h build/zconf.h "$PREFIX/include/"
}
