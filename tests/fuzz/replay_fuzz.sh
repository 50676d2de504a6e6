#!/usr/bin/env bash
# What the test command runs for each native fuzz target: every input of its committed corpus,
# once each, in a fixed order, so that a run repeats exactly on every machine and fails only on a
# fault that one of these inputs shows. The inputs are the seeds of make_seeds.py (made the same
# way every time), corpus/TARGET/ (every input that once made the target fail), coverage/TARGET/
# (what the open-ended runs of run_fuzz.sh reached, minimized) and regressions/TARGET/. Fails on
# any crash, sanitizer report, leak or an input that takes more than 20 s, and names the input
# that caused it.
#   replay_fuzz.sh FUZZER TARGET WORK
set -euo pipefail
fuzzer=$1 target=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/seeds"
/usr/bin/python3 "$here/make_seeds.py" "$target" "$work/seeds"

export LC_ALL=C
inputs=()
for dir in "$work/seeds" "$here/corpus/$target" "$here/coverage/$target" "$here/regressions/$target"; do
  [ -d "$dir" ] || continue
  while IFS= read -r -d '' file; do inputs+=("$file"); done \
    < <(find "$dir" -maxdepth 1 -type f -print0 | sort -z)
done
[ ${#inputs[@]} -gt 0 ] || { echo "replay_fuzz: no inputs for $target" >&2; exit 1; }

# What was run, so that two runs can be compared line by line: the count, and one digest over
# every input's name and content in the order they ran.
# Names count from their own folder (seeds/NAME, corpus/TARGET/NAME, ...), not from where the
# checkout or the build lies.
digest=$(for file in "${inputs[@]}"; do
           name=${file#"$here/"}
           name=${name#"$work/"}
           printf '%s %s\n' "$(sha1sum <"$file" | cut -d' ' -f1)" "$name"
         done | sha256sum | cut -d' ' -f1)
echo "replay_fuzz: $target: ${#inputs[@]} inputs, digest $digest"

# One libFuzzer process runs the inputs one after the other (no mutation); a failure stops it
# and names the input. In chunks, so the command line stays short.
status=0
for ((i = 0; i < ${#inputs[@]}; i += 200)); do
  "$fuzzer" -runs=1 -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$work/" \
    "${inputs[@]:i:200}" >"$work/replay.log" 2>&1 || status=$?
  if [ $status -ne 0 ]; then
    grep -v '^Executed \|^Running: ' "$work/replay.log" >&2 || true
    failed=$(grep '^Running: ' "$work/replay.log" | tail -1 | cut -d' ' -f2-)
    echo "replay_fuzz: $target failed (status $status) on ${failed:-an input}" >&2
    exit 1
  fi
done
echo "replay_fuzz: $target: all ${#inputs[@]} inputs ran clean"
