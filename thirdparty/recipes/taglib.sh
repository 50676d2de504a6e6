# TagLib: reads the MP3's tags and writes Vorbis comments, for tag.exe. Built for size. The
# linker drops no C++ function that an object's unwind table names, so what tag.exe never calls
# stays out only as whole objects: our second patch arranges TagLib's sources for that.
# With zlib (recipes/zlib.sh), so that compressed ID3v2.3/2.4 frames are read like any other;
# programs that link TagLib link libz.a after it.
PKG=$PKG_TAGLIB
DEPENDS="zlib"
FLAGS="-Os -ffunction-sections -fdata-sections"
# Debian's patches make TagLib use the system's header-only utfcpp (package libutfcpp-dev).
UTFCPP_INCLUDE=/usr/include/utf8cpp
recipe_build() {
  # Our fixes of the ID3v2 reading, then TagLib arranged so that a static program links only what
  # it calls, then lengths and bitrates that cannot overflow (see each patch's own notes).
  apply_patch taglib-id3v2-reading
  apply_patch taglib-link-only-what-is-used
  apply_patch taglib-property-overflow
  cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_CXX_FLAGS_RELEASE="$FLAGS -I$UTFCPP_INCLUDE" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_BINDINGS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTS=OFF \
    -DWITH_ZLIB=ON -DZLIB_INCLUDE_DIR="$PREFIX/include" -DZLIB_LIBRARY="$PREFIX/lib/libz.a"
  grep -q '^#define *HAVE_ZLIB 1' build/config.h ||
    { echo "taglib recipe: TagLib was configured without zlib" >&2; exit 1; }
  cmake --build build -j"$JOBS"
  cmake --install build
}
