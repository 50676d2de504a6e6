#!/usr/bin/env bash
# The collection bench proper; scripts/bench-collection.sh runs it once per processor set,
# inside a private Wine session held with taskset to that set, so that the wineserver, cmd, our
# tools and ffmpeg all share the same processors:
#   bench/collection.sh PROGRAMS_ENV WORK_DIR LABEL
# Over a collection of twelve songs of 20 to 90 s in nested folders (bench/make_collection.sh),
# restored before every run, it times in interleaved rounds (QUORVANE_BENCH_ROUNDS, default 5;
# each round runs every command once, in a rotated order, after one untimed run of each):
# - S: the whole quorv_ogg.bat under Wine's cmd, with our x86_64 lame.exe, oggenc.exe and tag.exe;
# - F: the same script with tools that do nothing (bench/null_tool.cpp): the interpreter's floor,
#   which under Wine's cmd is far above what cmd costs on Windows;
# - X: what a user with ffmpeg runs instead: find | xargs -0 -P <processors> -n1 ffmpeg -c:a
#   libvorbis -q:a 0, as many songs at once as there are processors.
# The figure is (S - F) / X, the median of the rounds' ratios. WORK_DIR is bench/run.sh's, whose
# inputs it shares; results go to WORK_DIR/collection-results/LABEL-*.json and the summary line
# to WORK_DIR/collection-results/LABEL.txt.
set -euo pipefail
env_file=$1 work=$2 label=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
. "$env_file"
rounds=${QUORVANE_BENCH_ROUNDS:-5}
[ -n "${QUORVANE_WINE_LOADER:-}" ] || { echo "bench: run me through tests/wine/session.sh" >&2; exit 2; }
for tool in hyperfine ffmpeg lame; do
  command -v "$tool" >/dev/null || { echo "bench: $tool missing; run scripts/setup.sh" >&2; exit 2; }
done
for program in "$LAME_EXE" "$OGGENC_EXE" "$TAG_EXE" "$WRITE_SCRIPT_EXE" "$NULL_TOOL_EXE"; do
  [ -f "$program" ] || { echo "bench: $program missing; build the x86_64 target first" >&2; exit 2; }
done
procs=$(nproc)

"$here/make_inputs.sh" "$work/inputs"
"$here/make_collection.sh" "$work/inputs" "$work/collection"
results=$work/collection-results
run=$work/collection-run-$label
mkdir -p "$results" && rm -f "$results/$label"-*.json "$results/$label.txt"
rm -rf "$run" && mkdir -p "$run" && cd "$run"

# The script as the installer writes it, with the one change Wine 8's cmd needs (bench/run.sh):
# a multi-line loop body opened with "do @(" runs only once there, unexpanded.
"$QUORVANE_WINE_LOADER" "$WRITE_SCRIPT_EXE" written.bat </dev/null
sed $'1s/ do @(\r$/ do (\r/' written.bat > quorv_ogg.bat
[ "$(wc -c < written.bat)" -eq $(($(wc -c < quorv_ogg.bat) + 1)) ] ||
  { echo "bench: the script's first line changed; update its Wine adaptation" >&2; exit 1; }
# The three folders as each command starts from: the songs with the script and its tools.
for kind in tools null plain; do
  cp -r "$work/collection/songs" "$kind.pristine"
done
cp quorv_ogg.bat tools.pristine/ && cp quorv_ogg.bat null.pristine/
cp "$LAME_EXE" tools.pristine/lame.exe
cp "$OGGENC_EXE" tools.pristine/oggenc.exe
cp "$TAG_EXE" tools.pristine/tag.exe
for tool in lame oggenc tag; do cp "$NULL_TOOL_EXE" "null.pristine/$tool.exe"; done

q() { printf '%q' "$1"; }
wine=$(q "$QUORVANE_WINE_LOADER")
script="cd tools && $wine cmd.exe /c quorv_ogg.bat >/dev/null 2>&1"
floor="cd null && $wine cmd.exe /c quorv_ogg.bat >/dev/null 2>&1"
ffmpeg_all="find plain -name '*.mp3' -print0 | xargs -0 -P $procs -n1 sh -c 'ffmpeg -nostdin -v error -y -i \"\$1\" -c:a libvorbis -q:a 0 \"\${1%.mp3}.ogg\"' _"
restore="rm -rf tools null plain && cp -r tools.pristine tools && cp -r null.pristine null && cp -r plain.pristine plain"

# One untimed run of each first, checked: the script converted every song as our pipe alone does,
# the floor went through every song, ffmpeg wrote every Ogg.
# (cmd's exit status is that of the script's last line; the check below judges by the files.)
bash --norc -o pipefail -c "$restore && { ($script) || true; } && { ($floor) || true; } && ($ffmpeg_all)"
mkdir -p reference
while IFS= read -r -d '' mp3; do
  name=${mp3#plain.pristine/}
  mkdir -p "reference/$(dirname "$name")"
  "$QUORVANE_WINE_LOADER" "$LAME_EXE" --quiet --decode "$mp3" - </dev/null |
    "$QUORVANE_WINE_LOADER" "$OGGENC_EXE" --quiet -q0 -o "reference/${name%.mp3}.ogg" -
  # A stream's result waits beside its target for tag.exe (oggenc --help): taken as the target.
  for pending in "reference/${name%.mp3}.ogg".*.quorvane-new; do
    if [ -f "$pending" ]; then mv "$pending" "reference/${name%.mp3}.ogg"; fi
  done
done < <(find plain.pristine -name '*.mp3' -print0)
/usr/bin/python3 "$here/collection_report.py" check "$run"

echo "bench: $label, $procs processors, $rounds rounds (S: quorv_ogg.bat; F: the same with tools that do nothing; X: parallel ffmpeg)"
commands=("S=$script" "F=$floor" "X=$ffmpeg_all")
for ((r = 1; r <= rounds; r++)); do
  args=()
  for ((i = 0; i < 3; i++)); do
    entry=${commands[$(((i + r - 1) % 3))]}
    args+=(-n "${entry%%=*}" "${entry#*=}")
  done
  warmup=()
  [ "$r" -eq 1 ] && warmup=(--warmup 1)
  hyperfine --style none --shell "bash --norc -o pipefail" --runs 1 "${warmup[@]}" \
    --prepare "$restore" --export-json "$results/$label-$r.json" "${args[@]}" >/dev/null
  /usr/bin/python3 "$here/collection_report.py" round "$results/$label-$r.json" "$r" "$rounds"
done
/usr/bin/python3 "$here/collection_report.py" summary "$results" "$label" "$procs" |
  tee "$results/$label.txt"
