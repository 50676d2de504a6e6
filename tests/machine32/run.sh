#!/usr/bin/env bash
# Boots the emulated machine of the 32-bit release once and runs a job in it:
#   run.sh JOB_DIR [SECONDS]
# JOB_DIR is shared with the guest over 9p; the guest runs job.sh with bash in a local copy of
# it (programs mapped from 9p crash), which then replaces JOB_DIR, under 32-bit Wine (WINEARCH=win32, LC_ALL=ru_RU.UTF-8, so the ANSI code page is 1251; an
# X display for windows; `wine` and `wineserver` on the PATH). What the job prints goes to
# JOB_DIR/.machine/output.txt and is shown here; the exit status is the job's.
# The boot ends after SECONDS (default 900) at the latest, and QEMU never outlives this script's
# time limit. Exit 124: time limit reached; 125: the guest never reported (see console.log).
# The image comes from build_image.sh, built on first use and cached in the build folder
# (QUORVANE_BUILD, default build/); QUORVANE_MACHINE32_IMAGE names an image folder instead.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)
job=$(cd "${1:?usage: run.sh JOB_DIR [SECONDS]}" && pwd)
seconds=${2:-900}
[ -f "$job/job.sh" ] || { echo "machine32: $job/job.sh missing" >&2; exit 2; }

image=${QUORVANE_MACHINE32_IMAGE:-}
if [ -z "$image" ]; then
  cache=${QUORVANE_BUILD:-$REPO/build}/machine32
  image=$("$HERE/build_image.sh" "$cache")
  # Images of earlier keys take 3 GB each: only the current one stays.
  for old in "$cache"/image-*; do
    [ -f "$old/done" ] && [ "$old" != "$image" ] && rm -rf "$old" "$cache/build-${old##*/image-}".{log,evidence}
  done
fi
for f in vmlinuz initrd.img disk.img; do
  [ -f "$image/$f" ] || { echo "machine32: $image/$f missing" >&2; exit 2; }
done

meta=$job/.machine
rm -rf "$meta"
mkdir -p "$meta"
cp "$HERE/guest.sh" "$meta/guest.sh"

# Test boots write into a throwaway overlay that QEMU deletes itself; only the set-up boot of
# build_image.sh writes into the image.
snapshot=,snapshot=on
[ -n "${QUORVANE_MACHINE32_WRITABLE:-}" ] && snapshot=

# -cpu max,-smap: without it every 32-bit process oopses on iret under QEMU 7.2's TCG.
# pdeathsig twice: the time limit dies with this script and QEMU with the time limit, however
# this script ends; on a signal, this script ends them itself.
qemu_pid=""
stop_qemu() { [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null; wait 2>/dev/null; return 0; }
trap 'stop_qemu; exit 130' INT TERM HUP
set +e
setpriv --pdeathsig KILL timeout -k 10 "$seconds" setpriv --pdeathsig KILL \
  qemu-system-x86_64 -accel tcg -cpu "${QUORVANE_MACHINE32_CPU:-max,-smap}" -m 2048 -smp 2 -nodefaults -no-reboot \
    -display none -monitor none -serial "file:$meta/console.log" \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 init=/sbin/machine32-init panic=-1 quiet" \
    -drive "file=$image/disk.img,format=raw,if=virtio$snapshot" \
    -virtfs "local,path=$job,mount_tag=job,security_model=passthrough,id=job" </dev/null &
qemu_pid=$!
wait "$qemu_pid"
qemu_status=$?
qemu_pid=""
set -e
trap - INT TERM HUP

[ -f "$meta/output.txt" ] && cat "$meta/output.txt"
if [ -s "$meta/status" ]; then
  exit "$(cat "$meta/status")"
fi
if [ $qemu_status -eq 124 ] || [ $qemu_status -eq 137 ]; then
  echo "machine32: the boot reached its time limit of $seconds s; the console's end:" >&2
  status=124
else
  echo "machine32: the guest never reported (QEMU exit $qemu_status); the console's end:" >&2
  status=125
fi
tail -n 30 "$meta/console.log" >&2 || true
exit $status
