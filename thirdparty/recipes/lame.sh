# LAME: libmp3lame and its own command-line program lame.exe, built unmodified. The installer
# carries lame.exe; the scripts use only its MP3 decoder.
# -O2, as in Debian's build of LAME: lame.exe then decodes to exactly the samples of Debian's
# lame (scripts/bench.sh compares them). Faster decoding would not show: in the script's pipe
# the decoder runs beside the encoder, which is the bound. The 32-bit release computes with
# SSE2, like libvorbis (see libvorbis.sh).
PKG=$PKG_LAME
FLAGS="-O2"
if [ "$ARCH" = i686 ]; then FLAGS="$FLAGS -msse2 -mfpmath=sse"; fi
recipe_build() {
  ./configure --host="$HOST" --prefix="$PREFIX" --disable-shared --enable-static \
    --enable-frontend --disable-mp3x --disable-mp3rtp --disable-gtktest \
    CFLAGS="$FLAGS" LDFLAGS="-static -Wl,--no-insert-timestamp"
  make -j"$JOBS"
  # Stripped: the installer carries this file, and symbols are of no use to its users.
  make install-strip
}
