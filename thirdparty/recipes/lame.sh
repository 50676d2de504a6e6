# LAME: libmp3lame and its own command-line program lame.exe. The installer carries lame.exe;
# the scripts use only its MP3 decoder.
# -O2, as in Debian's build of LAME: lame.exe then decodes to exactly the samples of Debian's
# lame (tests/libraries/lame_decode_test.sh and scripts/bench.sh compare them). -O3 gained
# nothing. The 32-bit release computes with SSE2, like libvorbis (see libvorbis.sh).
# Our patch lame-decoder-speed.patch makes the decoder itself faster with the same samples (four
# output samples at a time in the synthesis, Huffman codes looked up eight bits at a time): on
# two processors the script's pipe shares them between the decoder and the encoder's threads,
# so what the decoder costs counts. lame-decoder-pairs.patch decodes most big-value pairs with
# their sign bits in one look-up of those tables, without a branch on the values or their signs;
# lame-decoder-samples.patch clips and rounds the synthesis's four samples at a time and
# interleaves the output's channels with SSE2 (the same samples and bytes; natively 0.40 s ->
# 0.31 s of user time for 240 s of the noise-like bench input). lame-decoder-progress.patch
# shows the decoding's progress every 100 frames, as the encoder's, instead of after every
# frame (three console writes each).
# lame-decoder-whole-stream.patch makes the decoder decode all of a stream that other decoders
# play whole: the stream starts at a header that the next frame's header confirms (junk before
# the audio that looked like a header made it skip the song), a frame decoded while it looked for
# the stream is kept, and free-format layer I and II decode (see the patch's header).
# Our changes to the program (thirdparty/patches/lame-unicode.patch):
# - the Windows Unicode code that LAME has but enables only for other Windows compilers: the
#   arguments arrive as UTF-16 (wmain, hence -municode) and files are opened by their wide
#   names, so a name in any script works whatever the ANSI code page;
# - messages go out in the console's code page, tags given on the command line keep their
#   ANSI code page bytes as before;
# - the input name is no longer looked up as a pattern (a "?" from an unconvertible name made
#   it decode some other file);
# - a file to read that does not exist as named is the one file whose real name the console
#   turned into that name (payloads/names/, the same code as oggenc's and tag.exe's); a name
#   that stands for several is refused; files are opened in the \\?\ form where needed; an
#   argument too long for the frontend's PATH_MAX buffers is refused instead of cut off.
# - lame-song-state.patch: in quorv_ogg.bat's form ("--decode x.mp3 -"), the first thing lame.exe
#   does is protect the song from the script's del, and once it has decoded the whole MP3 it
#   records the digests of the MP3 and of the PCM it wrote (payloads/songstate/, the same code as
#   oggenc's and tag.exe's); the user's own read-only MP3 whose Ogg beside it is its accepted
#   conversion, as recorded, it does not decode at all. Outside that form it behaves as LAME
#   always did.
# Linked in from runtime/: no wildcard expansion by the C runtime, and the SSE2 guard that ends
# the program cleanly on a processor without SSE2 (compiled without SSE2, unlike LAME). From
# payloads/lame/: the version resource by which the installer knows the program as ours.
PKG=$PKG_LAME
FLAGS="-O2"
if [ "$ARCH" = i686 ]; then FLAGS="$FLAGS -msse2 -mfpmath=sse"; fi
INPUTS="runtime/NoWildcards.c runtime/Processor.c
        runtime/Processor.h runtime/Sse2Guard.c
        $(cd "$REPO" && ls payloads/names/*.[ch])
        payloads/lame/lame.rc payloads/toolsupport/ToolVersion.rc
        $(cd "$REPO" && ls payloads/songstate/*.[ch])"
recipe_build() {
  patch -p1 -F0 -N --no-backup-if-mismatch < "$REPO/thirdparty/patches/lame-unicode.patch"
  grep -q 'MinGW builds too' frontend/main.c ||
    { echo "lame recipe: the Unicode patch did not apply" >&2; exit 1; }
  apply_patch lame-decoder-speed
  apply_patch lame-decoder-pairs
  apply_patch lame-decoder-samples
  apply_patch lame-decoder-progress
  apply_patch lame-song-state
  apply_patch lame-decoder-whole-stream
  local runtime=() names=() file seams=()
  # The test build (x86_64) can be stopped and made to fail at the protocol's steps (SongSeam.h).
  [ "$HOST" = x86_64-w64-mingw32 ] && seams=(-DQUORVANE_TEST_SEAMS)
  for file in NoWildcards Processor Sse2Guard; do
    "$CC" -O2 -mgeneral-regs-only -I"$REPO/runtime" -c "$REPO/runtime/$file.c" -o "quorvane-$file.o"
    runtime+=("$PWD/quorvane-$file.o")
  done
  "$HOST-windres" -O coff "$REPO/payloads/lame/lame.rc" -o quorvane-version.o
  runtime+=("$PWD/quorvane-version.o")
  for file in "$REPO"/payloads/names/*.c; do
    file=$(basename "$file" .c)
    "$CC" -O2 -Wall -I"$REPO/payloads/names" -c "$REPO/payloads/names/$file.c" -o "quorvane-$file.o"
    names+=("$PWD/quorvane-$file.o")
  done
  for file in "$REPO"/payloads/songstate/*.c; do
    file=$(basename "$file" .c)
    "$CC" -O2 -Wall "${seams[@]}" -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -I"$REPO/payloads/songstate" \
      -I"$REPO/payloads/names" -c "$REPO/payloads/songstate/$file.c" -o "quorvane-$file.o"
    names+=("$PWD/quorvane-$file.o")
  done
  # The guard runs where SSE2 may be missing.
  if "$HOST-objdump" -d "${runtime[@]}" | grep -qE '%x?mm[0-9]'; then
    echo "lame recipe: the runtime objects use MMX or SSE registers" >&2; exit 1
  fi
  ./configure --host="$HOST" --prefix="$PREFIX" --disable-shared --enable-static \
    --enable-frontend --disable-mp3x --disable-mp3rtp --disable-gtktest \
    CFLAGS="$FLAGS" LDFLAGS="-static -Wl,--no-insert-timestamp"
  # For the program's link alone (configure's test programs have no wmain, and libtool takes no
  # plain objects into its libraries). Objects named there are linked whole, so the guard's
  # constructor and the wildcard switch are in.
  sed -i "s|^LDFLAGS = |LDFLAGS = -municode ${runtime[*]} ${names[*]} |" frontend/Makefile
  sed -i "s|^DEFAULT_INCLUDES = |DEFAULT_INCLUDES = -I$REPO/payloads/names -I$REPO/payloads/songstate |" frontend/Makefile
  grep -q "^DEFAULT_INCLUDES = -I$REPO/payloads/names -I$REPO/payloads/songstate" frontend/Makefile ||
    { echo "lame recipe: frontend/Makefile has no DEFAULT_INCLUDES line to extend" >&2; exit 1; }
  grep -q '^LDFLAGS = -municode' frontend/Makefile ||
    { echo "lame recipe: frontend/Makefile has no LDFLAGS line to extend" >&2; exit 1; }
  make -j"$JOBS"
  # Stripped: the installer carries this file, and symbols are of no use to its users.
  make install-strip
}
