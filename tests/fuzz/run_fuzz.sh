#!/usr/bin/env bash
# Open-ended fuzzing of one native target, for as long as its options say (the test command does
# not run this: it replays the committed corpus with replay_fuzz.sh). Starts from the same inputs
# as the replay and a fresh random seed each time; what reaches new code collects in
# WORK/corpus. The first crash, leak or slow input ends the run and stays in WORK/ (crash-*,
# leak-*, timeout-*, slow-unit-*); run it again once the fault is fixed: the corpus carries over.
# At the end what reaches code that the replay inputs do not
# is minimized into WORK/minimized, ready to be added to coverage/TARGET/.
#   run_fuzz.sh FUZZER TARGET WORK [libFuzzer options, e.g. -max_total_time=3600 or -runs=5000000]
set -euo pipefail
fuzzer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") target=$2 work=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/corpus" "$work/seeds"
/usr/bin/python3 "$here/make_seeds.py" "$target" "$work/seeds"
# The regressions stay out: mutations of them run at a few executions a second.
for dir in corpus coverage; do
  if [ -d "$here/$dir/$target" ]; then cp -n "$here/$dir/$target"/* "$work/seeds/"; fi
done
set +e
"$fuzzer" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" "$@" \
  "$work/corpus" "$work/seeds" >"$work/fuzz.log" 2>&1
status=$?
set -e
grep -E '^#[0-9]+.*(INITED|DONE)|^stat::|^==[0-9]+==ERROR|^SUMMARY|^artifact_prefix|Test unit written' "$work/fuzz.log" || true
# Minimized against what the replay runs anyway: the seeds go in first, so the merge adds only
# inputs that reach more, and are taken out again afterwards.
rm -rf "$work/minimized"
mkdir -p "$work/minimized"
cp "$work/seeds"/* "$work/minimized/"
"$fuzzer" -merge=1 -timeout=20 -rss_limit_mb=2048 "$work/minimized" "$work/corpus" \
  >"$work/merge.log" 2>&1 || { echo "run_fuzz: the merge failed (see $work/merge.log)" >&2; exit 1; }
(cd "$work/seeds" && for f in *; do rm -f "$work/minimized/$f"; done)
echo "run_fuzz: $(ls "$work/minimized" | wc -l) new inputs in $work/minimized"
if [ $status -ne 0 ]; then echo "run_fuzz: the run ended on a finding (status $status): see $work/fuzz.log" >&2; fi
exit $status
