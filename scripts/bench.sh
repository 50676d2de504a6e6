#!/usr/bin/env bash
# Performance bench: builds both targets (scripts/build-all.sh), then times under hyperfine, in
# interleaved rounds, the conversion pipeline against ffmpeg and Debian's oggenc, the whole
# quorv_ogg.bat over 50 clips against its encoder, the installer's start against a minimal
# window program, and in one boot of the release tests' emulated machine the release's i686 pipe
# against the x86_64 build's (bench/machine32.sh; builds the image first where it is missing);
# prints the ratios and the release installer's size.
#   scripts/bench.sh [--no-build]
# QUORVANE_BUILD overrides the build folder (default: build/); QUORVANE_BENCH_ROUNDS the number
# of rounds (default 5). The report is also kept in <build>/x86_64/bench/work/results.{txt,md}.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_BUILD:-$REPO/build}
case "${1:-}" in
  "") "$REPO/scripts/build-all.sh" ;;
  --no-build) ;;
  *) echo "usage: scripts/bench.sh [--no-build]" >&2; exit 2 ;;
esac

bench=$BUILD/x86_64/bench
[ -f "$bench/programs.env" ] || { echo "bench: $bench/programs.env missing; build first" >&2; exit 2; }
QUORVANE_WINE_ROOT="$bench/wine" \
  "$REPO/tests/wine/session.sh" "$REPO/bench/run.sh" "$bench/programs.env" "$bench/work"
