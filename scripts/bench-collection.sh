#!/usr/bin/env bash
# Collection bench: builds both targets (scripts/build-all.sh), then times, under hyperfine in
# interleaved rounds, the whole quorv_ogg.bat under Wine's cmd over a collection of twelve
# songs of 20-90 s in nested folders against parallel ffmpeg (libvorbis -q:a 0, as many songs at
# once as there are processors), with the floor of the same script run with tools that do
# nothing, on two processors and on all of them; prints (script - floor) / ffmpeg for each
# (bench/collection.sh).
#   scripts/bench-collection.sh [--no-build]
# Each processor set gets a Wine session of its own, started under taskset, so that everything
# it runs shares those processors. QUORVANE_BENCH_CPUS overrides the sets (space-separated
# taskset lists; default "0,1 0-<last>"); QUORVANE_BUILD the build folder (default: build/);
# QUORVANE_BENCH_ROUNDS the number of rounds (default 5). The report is also kept in
# <build>/x86_64/bench/work/collection-results/results.txt.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_BUILD:-$REPO/build}
case "${1:-}" in
  "") "$REPO/scripts/build-all.sh" ;;
  --no-build) ;;
  *) echo "usage: scripts/bench-collection.sh [--no-build]" >&2; exit 2 ;;
esac

bench=$BUILD/x86_64/bench
[ -f "$bench/programs.env" ] || { echo "bench: $bench/programs.env missing; build first" >&2; exit 2; }
work=$bench/work
mkdir -p "$work"
sets=${QUORVANE_BENCH_CPUS:-"0,1 0-$(($(nproc) - 1))"}
labels=()
for cpus in $sets; do
  label=cpus-${cpus//,/+}
  labels+=("$label")
  echo "bench: processors $cpus"
  QUORVANE_WINE_ROOT="$bench/wine" taskset -c "$cpus" \
    "$REPO/tests/wine/session.sh" "$REPO/bench/collection.sh" "$bench/programs.env" "$work" "$label"
done
echo
for label in "${labels[@]}"; do cat "$work/collection-results/$label.txt"; done |
  tee "$work/collection-results/results.txt"
