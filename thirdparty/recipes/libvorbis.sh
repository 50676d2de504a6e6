# libvorbis with libvorbisenc and libvorbisfile: the Ogg Vorbis codec behind oggenc.exe.
# configure adds its own -O3 -ffast-math for gcc; FLAGS come after those.
PKG=$PKG_LIBVORBIS
FLAGS=""
recipe_build() {
  ./configure --host="$HOST" --prefix="$PREFIX" --disable-shared --enable-static \
    --with-ogg="$PREFIX" --disable-docs --disable-examples --disable-oggtest CFLAGS="$FLAGS"
  make -j"$JOBS"
  make install
}
