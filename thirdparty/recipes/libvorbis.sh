# libvorbis with libvorbisenc and libvorbisfile: the Ogg Vorbis codec behind oggenc.exe.
# Built to encode exactly as Debian's own libvorbis does on Linux (the oggenc tests compare the
# two bit for bit):
# - configure adds -O3 -ffast-math for Linux hosts but only -O3 for Windows ones; Debian's flags
#   follow configure's, so its library is effectively -O2 -ffast-math. FLAGS come after
#   configure's, so the same holds here.
# - lib/os.h replaces rint() by floor(x+0.5) on Windows, which rounds halves up instead of to
#   even and changes the floor fit and the quantisation now and then; the C library's rint is
#   used instead, as on every other system.
# - -O3, -funroll-loops and link-time optimization were measured with scripts/bench.sh: -O3
#   was a little faster but moved the audio away from the reference; the others gained nothing.
#   -O3 file by file: it changes the audio through mdct.c (even with -fno-tree-vectorize),
#   psy.c and lpc.c (through their loop vectorization; -fno-tree-loop-vectorize keeps them
#   identical); on the other 18 files of lib/ it keeps the audio but gained nothing measurable
#   under Wine (2.84 s of user time for the bench song at -O2, 3.0 s with those files at -O3),
#   so everything stays -O2. Profile-guided optimization (-fprofile-generate, trained under Wine
#   on eight encodes of other material) changed the audio on all files, also with
#   -fno-tree-vectorize; with mdct.c, psy.c and lpc.c left without it the audio stayed
#   identical but the time did not move (2.23 s against 2.24 s of user time), so it is not used.
# - Our patch libvorbis-noise-normalize.patch takes the per-partition qsort out of noise
#   normalization (see the patch's notes): the encoded packets stay identical and oggenc.exe
#   encodes the bench song in a fifth less time.
# - Our patch libvorbis-parallel-analysis.patch splits the analysis of a block into stages, so
#   that oggenc.exe analyzes blocks on several threads at once with the very same packets.
# - Our patch libvorbis-residue-search.patch searches only the populated entries of a sparse
#   residue book, listed once per book, for the nearest one: the same picks, ties included.
# - Our patch libvorbis-analysis-sse2.patch computes the masking curves, the noise normalization
#   and the coupling's squares four values at a time with SSE2, each lane with the operations
#   of the plain loop in the order the compiler emits them with these flags (divisions as divps
#   itself, which -ffast-math would otherwise approximate), and works out the floor fit's
#   quantized mask once per fit: the same packets, in less time (see the patch's notes).
# - The 32-bit release computes with SSE2 like the x86-64 build that the tests check (x87
#   arithmetic rounds differently, so its audio would be untested): it needs a processor with
#   SSE2 (Pentium 4, Pentium M, Athlon 64 or later).
PKG=$PKG_LIBVORBIS
DEPENDS="libogg"
FLAGS="-O2 -ffast-math"
if [ "$ARCH" = i686 ]; then FLAGS="$FLAGS -msse2 -mfpmath=sse"; fi
recipe_build() {
  apply_patch libvorbis-noise-normalize
  apply_patch libvorbis-parallel-analysis
  apply_patch libvorbis-residue-search
  apply_patch libvorbis-analysis-sse2
  sed -i '/defined(_WIN32) && !defined(__SYMBIAN32__)/,/#endif/{/define rint(x)/d}' lib/os.h
  # Only the DJGPP one may remain.
  [ "$(grep -c 'define rint(x)' lib/os.h)" = 1 ] ||
    { echo "libvorbis recipe: lib/os.h still replaces rint on Windows" >&2; exit 1; }
  ./configure --host="$HOST" --prefix="$PREFIX" --disable-shared --enable-static \
    --with-ogg="$PREFIX" --disable-docs --disable-examples --disable-oggtest CFLAGS="$FLAGS"
  make -j"$JOBS"
  make install
}
