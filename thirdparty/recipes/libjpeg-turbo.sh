# libjpeg-turbo: decodes the installer's banner picture (497 x 57 pixels, once per start), so it
# is built for size: no SIMD (its dispatch table pulls in every encoder and decoder routine, some
# 150 KB), no arithmetic coding (our banner is Huffman-coded), no JPEGMEM variable (whose sscanf
# pulls in the C runtime's whole scanf), and each function in its own section for --gc-sections.
# Without unwind tables: MinGW's linker keeps every function that an object's .eh_frame names,
# so only then can it drop the functions the installer never calls (about 15 KB). No C++
# exception passes through libjpeg: its errors come back to us by longjmp (ui/Jpeg.cpp).
PKG=$PKG_LIBJPEG
FLAGS="-Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -DNO_GETENV"
recipe_build() {
  cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_C_FLAGS_RELEASE="$FLAGS" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
    -DWITH_ARITH_ENC=OFF -DWITH_ARITH_DEC=OFF
  cmake --build build -j"$JOBS"
  cmake --install build
}
