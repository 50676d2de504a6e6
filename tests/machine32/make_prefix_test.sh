#!/usr/bin/env bash
# make_prefix.sh, the emulated machine's prefix making, against a stand-in for Wine whose starts
# go as each case plans them: only Wine's failure to load kernel32.dll is tried again, from an
# empty prefix and a bounded number of times; every failed attempt's output stays as evidence;
# any other failure, and a prefix left without its system folder or registry, fails at once.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The stand-in loader, run as "LOADER wineboot -i": takes its outcome from the first line of
# $work/plan and logs the start in $work/calls. wineserver does nothing.
mkdir -p "$work/bin"
cat >"$work/bin/wine" <<'EOF'
#!/usr/bin/env bash
plan=$(dirname "$0")/../plan
outcome=$(head -n 1 "$plan")
sed -i 1d "$plan"
echo "$outcome" >>"$(dirname "$0")/../calls"
whole() {
  mkdir -p "$WINEPREFIX/drive_c/windows/system32"
  echo MZ >"$WINEPREFIX/drive_c/windows/system32/kernel32.dll"
  echo WINE REGISTRY Version 2 >"$WINEPREFIX/system.reg"
}
case "$outcome" in
  ok) whole; echo "wine: configuration in '$WINEPREFIX' has been updated." >&2; exit 0 ;;
  kernel32) mkdir -p "$WINEPREFIX/drive_c"; touch "$WINEPREFIX/half-made"
            echo "wine: could not load kernel32.dll, status c0000135" >&2; exit 53 ;;
  kernel32-done) whole; touch "$WINEPREFIX/half-made"
                 echo "wine: could not load kernel32.dll, status c0000135" >&2; exit 0 ;;
  other) mkdir -p "$WINEPREFIX"; echo "wine: chdir to $WINEPREFIX : No space left on device" >&2; exit 1 ;;
  incomplete) mkdir -p "$WINEPREFIX/drive_c/windows"; exit 0 ;;
esac
EOF
printf '#!/bin/sh\nexit 0\n' >"$work/bin/wineserver"
chmod +x "$work/bin/wine" "$work/bin/wineserver"

# name | the starts' outcomes | status | starts | attempts kept as evidence | text the output holds
cases=(
  "a first start that passes|ok|0|1||"
  "kernel32.dll once, then a start that passes|kernel32 ok|0|2|1|attempt 1 of 3"
  "kernel32.dll though wineboot ended well|kernel32-done ok|0|2|1|attempt 1 of 3"
  "kernel32.dll on every start|kernel32 kernel32 kernel32 ok|1|3|1 2 3|failed to start 3 times"
  "another failure is not tried again|other ok|1|1|1|failed with status 1"
  "a prefix without its registry is not tried again|incomplete ok|1|1|1|without its system folder"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name plan want_status want_starts want_kept want_text <<<"$row"
  rm -rf "$work/prefix" "$work/evidence" "$work/calls"
  tr ' ' '\n' <<<"$plan" >"$work/plan"
  # As the set-up job runs it: set -e, the function sourced, in the job's folder.
  output=$(cd "$work" && PATH=$work/bin:$PATH WINEPREFIX=$work/prefix bash -c \
    'set -e; . "$1"; make_prefix wine' _ "$HERE/make_prefix.sh" 2>&1)
  status=$?
  starts=$(wc -l <"$work/calls")
  kept=$(cd "$work/evidence" 2>/dev/null && ls -- *-attempt-*.txt 2>/dev/null | sed 's/.*-attempt-\([0-9]*\)\.txt/\1/' |
         sort -n | tr '\n' ' ')
  [ "$status" = "$want_status" ] || fail "$name: status $status, expected $want_status: $output"
  [ "$starts" = "$want_starts" ] || fail "$name: $starts starts, expected $want_starts"
  [ "${kept% }" = "$want_kept" ] || fail "$name: evidence of attempts '${kept% }', expected '$want_kept'"
  [ -z "$want_text" ] || grep -q -F "$want_text" <<<"$output" || fail "$name: output lacks '$want_text': $output"
  if [ "$want_status" = 0 ]; then
    [ ! -e "$work/prefix/half-made" ] || fail "$name: the prefix was not made again from empty"
    [ -s "$work/prefix/system.reg" ] || fail "$name: no prefix"
  fi
  case "$plan" in
    kernel32*)
      grep -q -F "could not load kernel32.dll" "$work/evidence/prefix-attempt-1.txt" 2>/dev/null ||
        fail "$name: the first attempt's evidence lacks Wine's message"
      grep -q -F "half-made" "$work/evidence/prefix-attempt-1.txt.prefix" 2>/dev/null ||
        fail "$name: the first attempt's evidence lacks what it left of the prefix" ;;
    other*)
      grep -q -F "No space left on device" "$work/evidence/prefix-attempt-1.txt" 2>/dev/null ||
        fail "$name: the attempt's evidence lacks Wine's message" ;;
  esac
  # The log gets Wine's output of every attempt too.
  [ "$(grep -c -F "wine: " <<<"$output")" -ge "$starts" ] || [ "$plan" = "incomplete ok" ] ||
    fail "$name: the output lacks Wine's messages: $output"
  echo "$name: status $status after $starts start(s)"
done
[ "$failures" -eq 0 ] && echo "make_prefix: all cases passed"
exit $(( failures > 0 ))
