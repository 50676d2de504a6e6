# libogg: the Ogg container, for libvorbis.
PKG=$PKG_LIBOGG
FLAGS="-O2"
recipe_build() {
  ./configure --host="$HOST" --prefix="$PREFIX" --disable-shared --enable-static CFLAGS="$FLAGS"
  make -j"$JOBS"
  make install
}
