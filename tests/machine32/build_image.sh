#!/usr/bin/env bash
# Builds the emulated machine that runs the 32-bit release: Debian 12 amd64 (its kernel runs
# 32-bit programs) with 32-bit Wine, the Russian locale and a Wine prefix booted once; also
# 64-bit Wine with a 64-bit prefix of its own, so that the bench can time the x86-64 build
# against the release in the same machine.
#   build_image.sh CACHE_DIR      prints the image folder (CACHE_DIR/image-KEY)
# Everything comes from Debian's packages, from the mirror of this machine's own apt sources.
# The image is rebuilt only when its key changes: this script, the guest's init, its prefix
# making, the package list. The image folder's packages.txt records the exact versions that went
# in. What the set-up boot kept of failed Wine starts stays beside the log (build-KEY-evidence/).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
cache=${1:?usage: build_image.sh CACHE_DIR}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

SUITE=bookworm
# The guest: a kernel with IA32 emulation, 32-bit Wine (and 64-bit Wine for the bench's x86-64
# programs) with their preloaders (Wine's own loaders, which reserve the address ranges Wine
# needs before anything else is mapped; a first start without them once failed with "could not
# load kernel32.dll"), an X server for windows and ImageMagick for screenshots of it, the locale.
PACKAGES="linux-image-amd64 initramfs-tools kmod wine wine32:i386 wine32-preloader:i386 wine64
  wine64-preloader fonts-wine xvfb imagemagick locales procps"

key=$( { cat "$0" "$HERE/guest_init.sh" "$HERE/make_prefix.sh"; echo "$SUITE $PACKAGES"; } | sha256sum | cut -c1-16)
image=$cache/image-$key

# One builder at a time; the others wait for its result.
exec 9>"$cache/.lock"
flock 9
if [ -f "$image/done" ]; then echo "$image"; exit 0; fi

log=$cache/build-$key.log
evidence=$cache/build-$key-evidence
echo "machine32: building the image $image (log: $log)" >&2
rm -rf "$image" "$cache"/image-*.part "$evidence"
work=$image.part
mkdir -p "$work"
root=$work/root
trap 'umount_all' EXIT
umount_all() {
  local m
  for m in dev/pts dev proc sys; do mountpoint -q "$root/$m" 2>/dev/null && umount -l "$root/$m"; done
  return 0
}

# The mirror and suites of this machine's own apt sources (deb822 or one-line form).
sources_deb822() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /Suites:[^\n]*bookworm/' "$f"
  done
}
sources=$(sources_deb822)
if [ -n "$sources" ]; then
  mirror=$(printf '%s\n' "$sources" | awk '/^URIs:/ {print $2; exit}')
else
  mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\) bookworm .*/\2/p' /etc/apt/sources.list | head -n1)
fi
[ -n "$mirror" ] || { echo "machine32: no bookworm entry in this machine's apt sources" >&2; exit 1; }

{
  echo "== debootstrap"
  debootstrap --variant=minbase --arch=amd64 --include=ca-certificates "$SUITE" "$root" "$mirror"
} >"$log" 2>&1 || { echo "machine32: debootstrap failed (see $log)" >&2; exit 1; }

# The guest's apt sources are the host's bookworm entries (updates and security included).
rm -f "$root/etc/apt/sources.list"
if [ -n "$sources" ]; then
  printf '%s\n' "$sources" >"$root/etc/apt/sources.list.d/debian.sources"
else
  grep '^deb .* bookworm' /etc/apt/sources.list >"$root/etc/apt/sources.list"
fi
# dpkg syncs every file otherwise: the kernel package alone would take minutes.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
# A small initrd: just what mounts the root disk.
mkdir -p "$root/etc/initramfs-tools/conf.d"
echo MODULES=list >"$root/etc/initramfs-tools/conf.d/machine32"
printf '%s\n' virtio_pci virtio_blk ext4 >>"$root/etc/initramfs-tools/modules"
echo 'ru_RU.UTF-8 UTF-8' >"$root/etc/locale.gen"
echo machine32 >"$root/etc/hostname"

mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

{
  echo "== packages"
  in_root dpkg --add-architecture i386
  in_root apt-get update -qq
  # libglib2.0-0:i386's postinst runs 32-bit helpers, which this kernel cannot: it fails here
  # and its two commands run again in the set-up boot below.
  # shellcheck disable=SC2086
  in_root apt-get install -y -qq --no-install-recommends $PACKAGES || true
  glib_postinst=$root/var/lib/dpkg/info/libglib2.0-0:i386.postinst
  if [ -f "$glib_postinst" ]; then
    mv "$glib_postinst" "$glib_postinst.orig"
    printf '#!/bin/sh\nexit 0\n' >"$glib_postinst"; chmod +x "$glib_postinst"
    in_root dpkg --configure -a
    mv "$glib_postinst.orig" "$glib_postinst"
  fi
  # shellcheck disable=SC2086
  in_root apt-get install -y -qq --no-install-recommends $PACKAGES
  in_root apt-get clean
  echo "== locale"
  in_root locale-gen
} >>"$log" 2>&1 || { echo "machine32: installing the guest's packages failed (see $log)" >&2; exit 1; }

in_root dpkg-query -W -f='${Package}:${Architecture} ${Version}\n' | sort >"$work/packages.txt"
umount_all
install -m 755 "$HERE/guest_init.sh" "$root/sbin/machine32-init"
cp "$root"/boot/vmlinuz-* "$work/vmlinuz"
cp "$root"/boot/initrd.img-* "$work/initrd.img"
rm -f "$root/etc/dpkg/dpkg.cfg.d/unsafe-io"

echo "== disk" >>"$log"
# Room for the two Wine prefixes that the set-up boot makes (about 0.6 and 1.3 GB) and more.
size_mb=$(( $(du -sm "$root" | cut -f1) * 13 / 10 + 2560 ))
mke2fs -q -t ext4 -L machine32 -d "$root" "$work/disk.img" "${size_mb}M" >>"$log" 2>&1 ||
  { echo "machine32: mke2fs failed (see $log)" >&2; exit 1; }
rm -rf "$root"

# The set-up boot writes into the disk itself: the glib commands, and the Wine prefixes, whose
# first boot takes a minute or more each under emulation and so is done once here. guest.sh
# runs it with the 32-bit prefix (WINEARCH=win32); the 64-bit one (the bench's x86-64
# programs, MACHINE32_WINEPREFIX64) is made beside it with 64-bit Wine.
setup=$work/setup
mkdir -p "$setup"
cp "$HERE/make_prefix.sh" "$setup/make_prefix.sh"
cat >"$setup/job.sh" <<'EOF'
set -e
/usr/lib/i386-linux-gnu/glib-2.0/glib-compile-schemas /usr/share/glib-2.0/schemas || true
/usr/lib/i386-linux-gnu/glib-2.0/gio-querymodules /usr/lib/i386-linux-gnu/gio/modules || true
# Each prefix is made by make_prefix.sh, which tries Wine's start again where it failed before
# reaching the prefix, and keeps what each failed attempt left in evidence/.
. ./make_prefix.sh
make_prefix wine
# Without a window manager Wine draws the title bars itself, so windows look as on Windows.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f
# A crash prints its backtrace and ends the program, instead of waiting in a dialog for a click
# that never comes.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
wineserver -w
export WINEARCH=win64 WINEPREFIX=$MACHINE32_WINEPREFIX64 WINELOADER=/usr/lib/wine/wine64
make_prefix /usr/lib/wine/wine64
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
wineserver -w
# Wine carries on when the disk fills up and leaves a prefix without parts of its registry.
free_mb=$(df --output=avail -m / | tail -n1)
echo "free on the guest's disk: $free_mb MB"
[ "$free_mb" -ge 512 ] || { echo "the guest's disk is too small for the Wine prefixes"; exit 1; }
EOF
echo "== set-up boot" >>"$log"
setup_status=0
QUORVANE_MACHINE32_IMAGE=$work QUORVANE_MACHINE32_WRITABLE=1 \
  "$HERE/run.sh" "$setup" 1200 >>"$log" 2>&1 || setup_status=$?
# Failed Wine starts of the set-up, retried or not, outlive the set-up folder.
if [ -n "$(ls -A "$setup/evidence" 2>/dev/null)" ]; then
  mv "$setup/evidence" "$evidence"
  echo "machine32: the set-up boot kept the output of failed Wine prefix attempts in $evidence" >&2
fi
[ $setup_status -eq 0 ] || { echo "machine32: the set-up boot failed (see $log)" >&2; exit 1; }
rm -rf "$setup"

touch "$work/done"
mv "$work" "$image"
echo "machine32: image ready ($(du -sh --apparent-size "$image/disk.img" | cut -f1))" >&2
echo "$image"
