#!/usr/bin/env bash
# The bench proper; scripts/bench.sh runs it inside a private Wine session (tests/wine/session.sh):
#   bench/run.sh PROGRAMS_ENV WORK_DIR
# PROGRAMS_ENV (written by CMake into the x86_64 build's bench/ folder) names the programs under
# test. QUORVANE_BENCH_ROUNDS (default 5) sets the number of rounds.
#
# hyperfine times its commands one after another, so every measurement here is made in rounds:
# each round times all commands of a group (in a rotated order), and the ratios are the medians
# of the per-round ratios. Slow drifts of the machine's load then hit both sides of a ratio.
# The last group (bench/machine32.sh) runs in the release tests' emulated machine, which has no
# hyperfine: its job times the same way with bash's clock.
set -euo pipefail
env_file=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
. "$env_file"
rounds=${QUORVANE_BENCH_ROUNDS:-5}
[ -n "${QUORVANE_WINE_LOADER:-}" ] || { echo "bench: run me through tests/wine/session.sh" >&2; exit 2; }
for tool in hyperfine ffmpeg oggenc oggdec lame; do
  command -v "$tool" >/dev/null || { echo "bench: $tool missing; run scripts/setup.sh" >&2; exit 2; }
done
for program in "$LAME_EXE" "$OGGENC_EXE" "$TAG_EXE" "$WRITE_SCRIPT_EXE" "$SETUP_EXE" "$PROBE_EXE" \
               "$MINIMAL_EXE" "$RELEASE_SETUP_EXE" "$RELEASE_PAYLOAD_LIST"; do
  [ -f "$program" ] || { echo "bench: $program missing; build both targets first" >&2; exit 2; }
done

q() { printf '%q' "$1"; }
wine=$(q "$QUORVANE_WINE_LOADER")
lame_exe=$(q "$LAME_EXE") oggenc_exe=$(q "$OGGENC_EXE")

# The session (tests/wine/session.sh) keeps one wineserver and Wine's background services up
# for the whole bench, so no timed run pays for starting them.

echo "bench: making the inputs (only when bench/make_inputs.sh changed)"
"$here/make_inputs.sh" "$work/inputs"
results=$work/results
rm -rf "$results" "$work/run" "$work/failures.log" && mkdir -p "$results" "$work/run"
cd "$work/run"
for input in song noise; do
  ln -s ../inputs/$input.mp3 $input.mp3
  ln -s ../inputs/$input.wav $input.wav
done

# time_group NAME RUNS "name=command"... : $rounds rounds of hyperfine over all commands, the
# order rotated each round, results in $results/NAME-<round>.json. Extra hyperfine options in
# the array HYPERFINE_EXTRA.
time_group() {
  local group=$1 runs=$2; shift 2
  local entries=("$@") n=$#
  for ((r = 1; r <= rounds; r++)); do
    local args=() i
    for ((i = 0; i < n; i++)); do
      local entry=${entries[$(((i + r - 1) % n))]}
      args+=(-n "${entry%%=*}" "${entry#*=}")
    done
    local warmup=()
    [ "$r" -eq 1 ] && warmup=(--warmup 1)
    # A command that fails (hyperfine stops) ends the bench, after one more try of the round: a
    # rare failure of a program under Wine is reported, with what the commands wrote into
    # $work/run/failures.txt, but does not throw away the rounds measured so far.
    local try
    for try in 1 2; do
      if hyperfine --style none --shell "bash --norc -o pipefail" --runs "$runs" "${warmup[@]}" \
           "${HYPERFINE_EXTRA[@]}" --export-json "$results/$group-$r.json" "${args[@]}" >/dev/null; then
        break
      fi
      echo "bench: a command of group $group failed in round $r (try $try):" \
        "$(cat "$work/run/failures.txt" 2>/dev/null | tr '\n' ' ')" | tee -a "$work/failures.log"
      rm -f "$work/run/failures.txt"
      [ "$try" -eq 2 ] && exit 1
    done
    /usr/bin/python3 "$here/report.py" round "$results/$group-$r.json" "$r" "$rounds"
  done
}

# The same commands on each input: the music-like song (group "pipeline") and the noise-like
# one (group "noise"). Files are named after the command and the input: a-song.ogg, ...
HYPERFINE_EXTRA=()
for input in song noise; do
  group=pipeline
  [ "$input" = noise ] && group=noise
  echo
  echo "bench: 240 s $input, $rounds rounds (A: our x86_64 tools under Wine; B: ffmpeg; C: Debian's oggenc on the WAV)"
  time_group $group 2 \
    "A=$wine $lame_exe --decode $input.mp3 - | $wine $oggenc_exe --quiet -q0 -o a-$input.ogg -" \
    "B=ffmpeg -nostdin -v error -y -i $input.mp3 -c:a libvorbis -q:a 0 b-$input.ogg" \
    "C=oggenc --quiet -q0 -o c-$input.ogg $input.wav" \
    "E=$wine $oggenc_exe --quiet -q0 -o e-$input.ogg $input.wav" \
    "R=lame --decode $input.mp3 - | oggenc --quiet -q0 -o r-$input.ogg -"
  # What the timed commands produced, decoded with Debian's oggdec for the audio comparison. A's
  # stream result waits beside its target for tag.exe (oggenc --help); taken as the target here.
  mv a-$input.ogg.*.quorvane-new a-$input.ogg
  for x in a b c e r; do oggdec --quiet --raw -o "$x-$input.pcm" "$x-$input.ogg"; done
done

echo
echo "bench: quorv_ogg.bat over 50 clips of 10 s, $rounds rounds (S: the script; N: our oggenc.exe alone on the 50 decoded clips;"
echo "  P, Q, T, V, D: its parts, see below)"
mkdir -p folder.pristine
cp ../inputs/clips/*.mp3 folder.pristine/
cp "$LAME_EXE" folder.pristine/lame.exe
cp "$OGGENC_EXE" folder.pristine/oggenc.exe
cp "$TAG_EXE" folder.pristine/tag.exe
"$QUORVANE_WINE_LOADER" "$WRITE_SCRIPT_EXE" quorv_ogg.bat </dev/null
# Wine 8's cmd runs a multi-line loop body opened with "do @(" only once, unexpanded; on Windows
# it is valid. The bench opens it with "do (" instead, the one change the script needs here.
sed $'1s/ do @(\r$/ do (\r/' quorv_ogg.bat > folder.pristine/quorv_ogg.bat
[ "$(wc -c < quorv_ogg.bat)" -eq $(($(wc -c < folder.pristine/quorv_ogg.bat) + 1)) ] ||
  { echo "bench: the script's first line changed; update its Wine adaptation" >&2; exit 1; }
# One untimed run first, to check that the script really converts the folder.
rm -rf folder && cp -r folder.pristine folder
(cd folder && "$QUORVANE_WINE_LOADER" cmd.exe /c quorv_ogg.bat </dev/null >/dev/null 2>&1) || true
/usr/bin/python3 "$here/report.py" check-folder folder 50
# What each file costs beyond its encoding, split: the same work in parts, timed in the same
# rounds as S and N. P: the decoding pipe alone, run by bash; Q: the script without its tag
# line, so cmd runs the pipe, tests and deletes; T: tag.exe alone on converted pairs; V:
# tag.exe --version, a bare program start; D: the script's loop with only its test and deletion.
# Converted but untagged pairs, as the script leaves them just before tag.exe runs; made once,
# untimed, with our own pipe.
mkdir -p pairs.pristine
for f in ../inputs/clips/*.mp3; do
  name=${f##*/}
  cp "$f" "pairs.pristine/$name"
  "$QUORVANE_WINE_LOADER" "$LAME_EXE" --quiet --decode "$f" - </dev/null |
    "$QUORVANE_WINE_LOADER" "$OGGENC_EXE" --quiet -q0 -o "pairs.pristine/${name%.mp3}.ogg" -
  # Taken as the Ogg itself, as tag.exe would promote it: the copies below get new identities.
  mv "pairs.pristine/${name%.mp3}.ogg".*.quorvane-new "pairs.pristine/${name%.mp3}.ogg"
done
# The script without its tag line, and without both tool lines.
grep -v -e 'tag --simple' folder.pristine/quorv_ogg.bat > folder.pristine/pipe_only.bat
grep -v -e 'lame --decode' -e 'tag --simple' folder.pristine/quorv_ogg.bat > pairs.pristine/delete_only.bat
lines=$(grep -c . folder.pristine/quorv_ogg.bat)
[ "$(grep -c . folder.pristine/pipe_only.bat)" -eq $((lines - 1)) ] &&
  [ "$(grep -c . pairs.pristine/delete_only.bat)" -eq $((lines - 2)) ] ||
  { echo "bench: the script's tool lines changed; update its variants" >&2; exit 1; }
tag_exe=$(q "$TAG_EXE")
fail=$(q "$work/run/failures.txt")
# T's work in a folder of pairs: the script's tag line for each of them.
tag_pairs="for f in *.mp3; do $wine $tag_exe --simple --hidenames -t 'ENCODEDBY=Quorvane (MP3 to OGG)' --fromfile \"\$f\" \"\${f%.mp3}.ogg\" >/dev/null 2>>$fail || { echo \"T \$f \$?\" >> $fail; exit 1; }; done"
# One untimed pass of T and then D must leave what the whole script leaves.
rm -rf pairs && cp -r pairs.pristine pairs
(cd pairs && bash --norc -o pipefail -c "$tag_pairs" </dev/null &&
  "$QUORVANE_WINE_LOADER" cmd.exe /c delete_only.bat </dev/null >/dev/null 2>&1) ||
  { echo "bench: tagging and deleting the converted pairs failed: $(cat "$work/run/failures.txt" 2>/dev/null)" >&2; exit 1; }
rm pairs/delete_only.bat
rm -f "$work/run/failures.txt"
/usr/bin/python3 "$here/report.py" check-folder pairs 50
# The folders are restored before every timed run, whichever command comes next.
HYPERFINE_EXTRA=(--prepare "rm -rf folder pairs encoded && cp -r folder.pristine folder && cp -r pairs.pristine pairs && mkdir encoded")
time_group folder 1 \
  "S=cd folder && $wine cmd.exe /c quorv_ogg.bat" \
  "N=for f in ../inputs/clips_wav/clip*.wav; do $wine $oggenc_exe --quiet -q0 -o \"encoded/\${f##*/}.ogg\" \"\$f\" || { echo \"N \$f \$?\" >> $fail; exit 1; }; done" \
  "P=for f in ../inputs/clips/*.mp3; do n=\${f##*/}; $wine $lame_exe --decode \"\$f\" - | $wine $oggenc_exe --quiet -q0 -o \"encoded/\${n%.mp3}.ogg\" - || { echo \"P \$f \${PIPESTATUS[*]}\" >> $fail; exit 1; }; done" \
  "Q=cd folder && $wine cmd.exe /c pipe_only.bat" \
  "T=cd pairs && $tag_pairs" \
  "V=for f in ../inputs/clips/*.mp3; do $wine $tag_exe --version >/dev/null || { echo \"V \$?\" >> $fail; exit 1; }; done" \
  "D=cd pairs && $wine cmd.exe /c delete_only.bat"

echo
echo "bench: time to the installer's main window under Wine, $rounds rounds (I: the installer; M: a minimal window program)"
HYPERFINE_EXTRA=()
time_group window 3 \
  "I=$wine $(q "$PROBE_EXE") $(q "Z:$SETUP_EXE")" \
  "M=$wine $(q "$PROBE_EXE") $(q "Z:$MINIMAL_EXE")"

echo
echo "bench: the release pipe in the emulated machine of the release tests, 25 s of the song, one boot, $rounds rounds"
echo "  (i686: the release's lame.exe | oggenc.exe under 32-bit Wine; x86_64: ours under 64-bit Wine; each program alone too)"
"$here/machine32.sh" "$env_file" "$work"

echo
/usr/bin/python3 "$here/report.py" summary "$results" "$work/run" "$RELEASE_SETUP_EXE" \
  "$RELEASE_PAYLOAD_LIST" | tee "$work/results.txt"
