#!/usr/bin/env bash
# The Wine wrapper's handling of processes a program leaves running (tests/wine/wine.sh): the
# caller gets the program's status and the end of its output once the grace has passed, the
# leftovers are recorded and stopped, and output that a short-lived child writes after the
# program's end still arrives whole. Wine's ping.exe stands for a child: it waits a second
# between echoes. Runs inside the test session (tests/wine/session.sh).
set -uo pipefail
WINE_SH=$(cd "$(dirname "$0")" && pwd)/wine.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUORVANE_WINE_RUNS=$work/runs QUORVANE_WINE_LEFTOVER_GRACE=3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The longest the caller may wait: the grace, finding and stopping the leftovers, a loaded machine.
limit=25
# name | cmd.exe's command line | status | a leftover to stop (its ping count, or -) | text the
# caller's output must hold
cases=(
  "detached child on stderr|start /b ping -n 53 127.0.0.1 >nul|0|53|"
  "child on stdout, status kept|start /b ping -n 54 127.0.0.1 & exit 7|7|54|"
  "short child's output arrives whole|start /b ping -n 2 127.0.0.1|0|-|Ping statistics"
  "no child|echo plain & exit 3|3|-|plain"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name command want_status leftover want_text <<<"$row"
  start=$(date +%s)
  # The caller's end: output captured through a pipe, as ctest and the tests capture it.
  output=$("$WINE_SH" cmd.exe /c "$command" 2>&1 </dev/null)
  status=$?
  took=$(( $(date +%s) - start ))
  [ "$status" = "$want_status" ] || fail "$name: status $status, expected $want_status"
  [ "$took" -le "$limit" ] || fail "$name: the caller waited ${took} s"
  [ -z "$want_text" ] || grep -q -F "$want_text" <<<"$output" || fail "$name: output lacks '$want_text': $output"
  if [ "$leftover" != - ]; then
    grep -q -F "ping.exe -n $leftover " "$work/runs/leftovers.log" 2>/dev/null ||
      fail "$name: the leftover is not in leftovers.log"
    ls -d "$work"/runs/*-leftover >/dev/null 2>&1 || fail "$name: no evidence kept"
    if pgrep -f "ping.exe -n $leftover " >/dev/null; then
      fail "$name: the leftover still runs"
    fi
  elif grep -q -F "ping.exe -n 2 " "$work/runs/leftovers.log" 2>/dev/null; then
    fail "$name: a child that ended within the grace was stopped"
  fi
  echo "$name: status $status after ${took} s"
done
[ "$failures" -eq 0 ] && echo "wine harness: all cases passed"
exit $(( failures > 0 ))
