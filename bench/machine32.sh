#!/usr/bin/env bash
# The bench's group in the emulated machine of the release tests (tests/machine32/): one boot
# times the release's i686 pipe against the x86_64 build's, both in that machine
# (bench/machine32_job.sh runs there); bench/run.sh calls it, and it also runs alone:
#   bench/machine32.sh PROGRAMS_ENV WORK_DIR
# WORK_DIR/inputs holds bench/make_inputs.sh's inputs (made here when missing). Leaves the
# rounds in WORK_DIR/results/vm-ROUND.json and the pipes' decoded audio in
# WORK_DIR/run/vm-{i686,x86_64}.pcm. QUORVANE_BENCH_ROUNDS (default 5) sets the number of rounds;
# the image is built first when missing (8-12 minutes, see tests/machine32/build_image.sh).
set -euo pipefail
env_file=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
# shellcheck source=/dev/null
. "$env_file"
rounds=${QUORVANE_BENCH_ROUNDS:-5}
"$here/make_inputs.sh" "$work/inputs"

vm=$work/machine32
rm -rf "$vm" && mkdir -p "$vm/bin/i686" "$vm/bin/x86_64" "$work/results" "$work/run"
rm -f "$work"/results/vm-*.json
# The release's programs, found as the release tests find them.
while read -r name path; do
  case $name in lame.exe | oggenc.exe) cp "$path" "$vm/bin/i686/$name" ;; esac
done < <("$repo/tests/machine32/release_tests.sh" programs "$RELEASE_DIR")
cp "$LAME_EXE" "$vm/bin/x86_64/lame.exe"
cp "$OGGENC_EXE" "$vm/bin/x86_64/oggenc.exe"
for program in "$vm"/bin/{i686,x86_64}/{lame,oggenc}.exe; do
  [ -f "$program" ] || { echo "bench: $program missing; build both targets first" >&2; exit 2; }
done
cp "$work/inputs/song25.mp3" "$vm/song.mp3"
cp "$work/inputs/song25.wav" "$vm/song.wav"
cp "$here/machine32_job.sh" "$vm/job.sh"
printf 'ROUNDS=%d\nRUNS=1\n' "$rounds" >"$vm/settings"

"$repo/tests/machine32/run.sh" "$vm" "${QUORVANE_MACHINE32_SECONDS:-1500}" | sed 's/^/  /'

for ((r = 1; r <= rounds; r++)); do
  cp "$vm/results/vm-$r.json" "$work/results/"
  /usr/bin/python3 "$here/report.py" round "$work/results/vm-$r.json" "$r" "$rounds"
done
for arch in i686 x86_64; do
  oggdec --quiet --raw -o "$work/run/vm-$arch.pcm" "$vm/$arch.ogg"
done
