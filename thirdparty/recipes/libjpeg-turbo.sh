# libjpeg-turbo: decodes the installer's banner picture; nasm gives it SIMD.
PKG=$PKG_LIBJPEG
FLAGS="-O2"
recipe_build() {
  cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_C_FLAGS_RELEASE="$FLAGS" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF
  cmake --build build -j"$JOBS"
  cmake --install build
}
