# LAME: libmp3lame and its own command-line program lame.exe, built unmodified. The installer
# carries lame.exe; the scripts use only its MP3 decoder.
PKG=$PKG_LAME
FLAGS="-O2"
recipe_build() {
  ./configure --host="$HOST" --prefix="$PREFIX" --disable-shared --enable-static \
    --enable-frontend --disable-mp3x --disable-mp3rtp --disable-gtktest \
    CFLAGS="$FLAGS" LDFLAGS="-static -Wl,--no-insert-timestamp"
  make -j"$JOBS"
  # Stripped: the installer carries this file, and symbols are of no use to its users.
  make install-strip
}
