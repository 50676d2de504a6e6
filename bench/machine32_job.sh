#!/bin/bash
# The guest's side of the bench's group in the emulated machine (bench/machine32.sh copies it
# in as job.sh; tests/machine32/guest.sh runs it): times the release's i686 programs under
# 32-bit Wine against the x86_64 build's under 64-bit Wine, in the same boot, in interleaved
# rounds.
#   bin/i686/{lame,oggenc}.exe, bin/x86_64/{lame,oggenc}.exe, song.mp3, song.wav: the inputs;
#   settings: ROUNDS= and RUNS= (runs of each command per round).
# Commands, each timed RUNS times per round, their order rotated from round to round:
#   i686, x86_64:               lame.exe --decode song.mp3 - | oggenc.exe --quiet -q0 -o OUT -
#   i686 lame, x86_64 lame:     lame.exe --decode song.mp3 OUT.wav (the decoder alone)
#   i686 oggenc, x86_64 oggenc: oggenc.exe --quiet -q0 -o OUT song.wav (the encoder alone)
#   i686 start, x86_64 start:   lame.exe --version (what starting a program under Wine costs)
# Leaves results/vm-ROUND.json in hyperfine's export form ({"results": [{"command", "times"}]})
# for bench/report.py, and the pipes' outputs i686.ogg and x86_64.ogg for the audio comparison.
set -euo pipefail
cd "$(dirname "$0")"
# shellcheck source=/dev/null
. ./settings

# Each Wine's loader is started directly, so neither pays for Debian's wrapper script; both run
# with a wineserver that stays up, as the 32-bit one does from guest.sh on.
wine32() { /usr/lib/wine/wine "$@"; }
wine64() {
  WINEARCH=win64 WINEPREFIX=$MACHINE32_WINEPREFIX64 WINELOADER=/usr/lib/wine/wine64 \
    /usr/lib/wine/wine64 "$@"
}
WINEPREFIX=$MACHINE32_WINEPREFIX64 wineserver -p
trap 'WINEPREFIX=$MACHINE32_WINEPREFIX64 wineserver -k 2>/dev/null || true' EXIT
wine64 cmd.exe /c exit </dev/null >/dev/null 2>&1
echo "machine32 bench: 64-bit Wine session up after $(cut -d' ' -f1 /proc/uptime) s"

pipe() {  # WINE ARCH OUT
  "$1" "bin/$2/lame.exe" --quiet --decode song.mp3 - | "$1" "bin/$2/oggenc.exe" --quiet -q0 -o "$3" -
  # The stream's result waits beside OUT for tag.exe (oggenc --help); taken as OUT here.
  mv "$3".*.quorvane-new "$3" && rm -f "$3".*.quorvane-previous
}
names=("i686" "x86_64" "i686 lame" "x86_64 lame" "i686 oggenc" "x86_64 oggenc" "i686 start"
       "x86_64 start")
commands=(
  "pipe wine32 i686 i686.ogg"
  "pipe wine64 x86_64 x86_64.ogg"
  "wine32 bin/i686/lame.exe --quiet --decode song.mp3 d32.wav"
  "wine64 bin/x86_64/lame.exe --quiet --decode song.mp3 d64.wav"
  "wine32 bin/i686/oggenc.exe --quiet -q0 -o e32.ogg song.wav"
  "wine64 bin/x86_64/oggenc.exe --quiet -q0 -o e64.ogg song.wav"
  "wine32 bin/i686/lame.exe --version"
  "wine64 bin/x86_64/lame.exe --version"
)
n=${#names[@]}

# Microseconds since the epoch; the guest's Russian locale writes EPOCHREALTIME with a comma.
now_us() { local t=${EPOCHREALTIME/[.,]/}; echo $((10#$t)); }
seconds() { printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); }

# One untimed run of each command first: the programs, Wine's DLLs and the input in the cache.
for ((i = 0; i < n; i++)); do
  ${commands[$i]} </dev/null >/dev/null
done
echo "machine32 bench: warmed up after $(cut -d' ' -f1 /proc/uptime) s"

mkdir -p results
for ((r = 1; r <= ROUNDS; r++)); do
  times=()
  order=()
  for ((k = 0; k < n; k++)); do
    i=$(((k + r - 1) % n))
    order+=("${names[$i]}")
    for ((run = 0; run < RUNS; run++)); do
      start=$(now_us)
      ${commands[$i]} </dev/null >/dev/null
      end=$(now_us)
      times[$i]+="${times[$i]:+, }$(seconds $((end - start)))"
    done
  done
  {
    printf '{"results": ['
    for ((i = 0; i < n; i++)); do
      [ "$i" -gt 0 ] && printf ', '
      printf '{"command": "%s", "times": [%s]}' "${names[$i]}" "${times[$i]}"
    done
    printf ']}\n'
  } >"results/vm-$r.json"
  unset times
  echo "machine32 bench: round $r/$ROUNDS done after $(cut -d' ' -f1 /proc/uptime) s (order: ${order[*]})"
done
