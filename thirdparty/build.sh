#!/usr/bin/env bash
# Fetches the pinned Debian source packages and builds them as static libraries for one Windows
# target:  thirdparty/build.sh i686|x86_64
# or, natively with clang and the sanitizers, what the fuzz targets link (TagLib and its zlib):
#          thirdparty/build.sh fuzz
# Results go to .deps/<arch>/ (include/, lib/, bin/lame.exe), or $QUORVANE_DEPS_ROOT/<arch>/. Each library is rebuilt only when
# its key changes: package version, target, flags, its recipe, the files of ours it uses (INPUTS),
# or a library it builds on.
set -euo pipefail

ARCH=${1:?usage: thirdparty/build.sh i686|x86_64|fuzz}
case "$ARCH" in i686|x86_64|fuzz) ;; *) echo "thirdparty: unknown target '$ARCH'" >&2; exit 2 ;; esac

HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$HERE")
DEPS=${QUORVANE_DEPS_ROOT:-$REPO/.deps}
DOWNLOADS=$DEPS/downloads
PREFIX=$DEPS/$ARCH
WORK=$DEPS/work/$ARCH
JOBS=$(nproc)
if [ "$ARCH" = fuzz ]; then
  # The compilers and sanitizer flags of the toolchain file, which is part of each key.
  HOST=
  TOOLCHAIN=$REPO/cmake/toolchain-fuzz.cmake
  KEY_FILES=$TOOLCHAIN
  LIBRARIES="zlib taglib"
  export CC=clang-14 CXX=clang++-14 AR=llvm-ar-14 RANLIB=llvm-ranlib-14
else
  HOST=$ARCH-w64-mingw32
  TOOLCHAIN=$REPO/cmake/toolchain-$HOST.cmake
  KEY_FILES=
  LIBRARIES="libogg libvorbis libjpeg-turbo zlib taglib lame"
  # The same compilers as cmake/toolchain-$HOST.cmake: win32 threads for the i686 release (it runs
  # on Windows XP), posix threads for the x86_64 test build.
  THREADS=posix
  [ "$ARCH" = i686 ] && THREADS=win32
  export CC=$HOST-gcc-$THREADS CXX=$HOST-g++-$THREADS AR=$HOST-ar RANLIB=$HOST-ranlib
fi

. "$HERE/versions.sh"
mkdir -p "$DOWNLOADS" "$PREFIX/.stamps" "$WORK"

# fetch_source "name version": downloads the source package once (apt verifies its checksums)
# and unpacks a fresh copy into $WORK, printing the unpacked folder.
fetch_source() {
  local name=${1%% *} version=${1#* }
  local plain=${version#*:}                  # the epoch is not part of file names
  local dsc=$DOWNLOADS/${name}_${plain}.dsc
  if [ ! -f "$dsc" ]; then
    ( cd "$DOWNLOADS" && apt-get source --download-only -qq -o APT::Sandbox::User=root "$name=$version" >&2 ) || {
      echo "thirdparty: cannot fetch the Debian source package '$name' version $version" \
           "(are deb-src entries configured? run scripts/setup.sh)" >&2; exit 1; }
    [ -f "$dsc" ] || { echo "thirdparty: source package '$name' $version did not arrive" >&2; exit 1; }
  fi
  local dir=$WORK/$name
  rm -rf "$dir"
  dpkg-source -q --no-check -x "$dsc" "$dir" >/dev/null 2>&1 || {
    echo "thirdparty: cannot unpack the source package '$name' ($dsc)" >&2; exit 1; }
  echo "$dir"
}

# apply_patch NAME, for recipes: applies our patches/NAME.patch in the unpacked source; a patch
# that no longer applies stops the build.
apply_patch() {
  patch -p1 --forward --batch --no-backup-if-mismatch -i "$PATCHES/$1.patch" ||
    { echo "thirdparty: thirdparty/patches/$1.patch does not apply" >&2; exit 1; }
}

# build_library NAME: runs recipes/NAME.sh when its key changed.
build_library() {
  local lib=$1 recipe=$HERE/recipes/$1.sh
  DEPENDS="" INPUTS=""
  # shellcheck source=/dev/null
  . "$recipe"          # sets PKG, FLAGS, DEPENDS and INPUTS (paths in the repository), defines recipe_build
  local key dep input depkeys="" inputs=() patches
  for dep in $DEPENDS; do depkeys="$depkeys $(cat "$PREFIX/.stamps/$dep")"; done
  for input in $INPUTS; do inputs+=("$REPO/$input"); done
  # Our own patches of a library (patches/NAME-*.patch) are part of its key too.
  patches=$(find "$HERE/patches" -maxdepth 1 -name "$lib-*.patch" 2>/dev/null | sort)
  key=$(printf '%s\n' "$PKG" "$ARCH" "$FLAGS" "$depkeys" "$CC" "$($CC -dumpfullversion 2>/dev/null || true)" |
        cat - "$recipe" $patches "${inputs[@]}" $KEY_FILES | sha256sum | cut -c1-16)
  if [ "$(cat "$PREFIX/.stamps/$lib" 2>/dev/null)" = "$key" ]; then
    return
  fi
  echo "thirdparty: building $lib ($PKG) for $ARCH"
  local src log=$WORK/$lib.log
  src=$(fetch_source "$PKG")
  # A fresh shell with -e, so the first failing step of a recipe stops it.
  export -f recipe_build apply_patch
  PATCHES=$HERE/patches
  export FLAGS HOST PREFIX TOOLCHAIN JOBS UTFCPP_INCLUDE PATCHES REPO
  if ! (cd "$src" && bash -e -c recipe_build) >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "thirdparty: building $lib for $ARCH failed; full log: $log" >&2
    exit 1
  fi
  echo "$key" > "$PREFIX/.stamps/$lib"
  rm -rf "$src"
}

for lib in $LIBRARIES; do
  build_library "$lib"
done
