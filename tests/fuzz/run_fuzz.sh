#!/usr/bin/env bash
# Runs one native fuzz target for a fixed number of executions, from the seeds of make_seeds.py and
# the inputs in corpus/TARGET/ (each a crash that was found and fixed). Fails on any crash,
# sanitizer report, leak or time-out; the input that caused it is left in WORK.
#   run_fuzz.sh FUZZER TARGET RUNS WORK [libFuzzer options...]
set -euo pipefail
fuzzer=$1 target=$2 runs=$3 work=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/seeds" "$work/found"
/usr/bin/python3 "$here/make_seeds.py" "$target" "$work/seeds"
if [ -d "$here/corpus/$target" ]; then cp "$here/corpus/$target"/* "$work/seeds/"; fi
# Inputs that once failed but slow the mutations down too much to seed them: run once each.
if [ -d "$here/regressions/$target" ]; then "$fuzzer" "$here/regressions/$target"/*; fi
# New inputs that reach new code go to found/; the seeds stay as they are.
exec "$fuzzer" -runs="$runs" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$@" "$work/found" "$work/seeds"
