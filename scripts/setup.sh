#!/usr/bin/env bash
# One-time machine set-up for a fresh Debian 12 (run as root): the cross toolchains, Wine, the
# test bench's tools, clang with libFuzzer for the native fuzz targets, QEMU and debootstrap for
# the release tests' emulated machine, the Russian locale and deb-src entries for fetching
# third-party sources.
# Idempotent: a second run only checks.
set -euo pipefail

# wine64-preloader: Wine's own loader of 64-bit programs, which reserves the address ranges Wine
# needs before the system's dynamic linker maps anything. wine64 only suggests it; without it
# Wine takes those ranges later, from what the system left, and the tests met rare runs that
# Wine failed to start (status 1, not a word on stderr) and a CreateProcess inside Wine failing.
PACKAGES=(
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 cmake make nasm dpkg-dev patch libutfcpp-dev
  wine wine64 wine64-preloader fonts-wine xvfb x11-utils xdotool imagemagick locales googletest
  vorbis-tools ffmpeg lame mpg123 twolame python3 python3-mutagen hyperfine file binutils
  qemu-system-x86 debootstrap clang-14 libfuzzer-14-dev procps
)

need=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done

# deb-src entries derived from the machine's own deb822 sources, so no mirror is written down here.
src_list=/etc/apt/sources.list.d/quorvane-deb-src.sources
if [ ! -f "$src_list" ]; then
  shopt -s nullglob
  for f in /etc/apt/sources.list.d/*.sources; do
    [ "$f" = "$src_list" ] && continue
    awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /Suites:[^\n]*bookworm/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done > "$src_list.tmp"
  if [ ! -s "$src_list.tmp" ] && [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*bookworm.*\)$/deb-src \1/p' /etc/apt/sources.list > /etc/apt/sources.list.d/quorvane-deb-src.list
    rm -f "$src_list.tmp"; touch "$src_list"
  else
    mv "$src_list.tmp" "$src_list"
  fi
  apt_update=1
fi

if [ ${#need[@]} -gt 0 ] || [ -n "${apt_update:-}" ]; then
  apt-get update -qq
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# Wine takes the ANSI code page from the Unix locale; without the generated glibc locale, console
# output through a pipe loses every non-ASCII character.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi
