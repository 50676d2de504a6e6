#!/usr/bin/env bash
# Runs a command inside a private Wine session and tears the session down afterwards:
#   tests/wine/session.sh COMMAND [ARGS...]
# - a fresh 64-bit prefix under $QUORVANE_WINE_ROOT (default ./wine), booted once, never ~/.wine;
# - LC_ALL=ru_RU.UTF-8 for the whole session, so the ANSI code page is 1251 as on Russian Windows;
# - Mono and Gecko disabled, Wine's debug chatter off;
# - a virtual X display (Xvfb) for programs that open windows;
# - one wineserver and Wine's background services for the whole session (see below).
# The Xvfb and the wineserver are stopped again on every way out.
set -euo pipefail

WINE_LOADER=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINE_LOADER" ] || { echo "session: $WINE_LOADER missing; run scripts/setup.sh" >&2; exit 2; }
locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$' ||
  { echo "session: the ru_RU.UTF-8 locale is not generated; run scripts/setup.sh" >&2; exit 2; }

root=$(mkdir -p "${QUORVANE_WINE_ROOT:-$PWD/wine}" && cd "${QUORVANE_WINE_ROOT:-$PWD/wine}" && pwd)
export WINEPREFIX=$root/prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=ru_RU.UTF-8
export QUORVANE_WINE_LOADER=$WINE_LOADER
unset WINESERVER_PID

xvfb_pid=""
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

. "$(dirname "$0")/../../scripts/xvfb.sh"
start_xvfb "$root" || exit 2

rm -rf "$WINEPREFIX" "$root/wine-runs"
"$WINE_LOADER" wineboot -i >"$root/wineboot.log" 2>&1 || { echo "session: wineboot failed (see $root/wineboot.log)" >&2; exit 2; }
"$WINESERVER" -w
# Started through its loader directly, Wine does not find the fonts of Debian's fonts-wine in its
# data folder; in the prefix's Fonts folder it does (MS Sans Serif with Cyrillic, Tahoma).
if [ -d /usr/share/wine/fonts ]; then
  cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi
# The first program a wineserver runs starts Wine's background services (services.exe, plugplay,
# rpcss, ...), and they inherit that program's standard handles. Were it a test's program with
# its output on a pipe, the pipe would stay open as long as the services run, and the test would
# wait for its end forever. So one wineserver serves the whole session, and the services are
# started here, with their standard handles on /dev/null; cleanup ends them all.
"$WINESERVER" -p
"$WINE_LOADER" cmd.exe /c exit </dev/null >/dev/null 2>&1 ||
  { echo "session: Wine's services did not start" >&2; exit 2; }

set +e
"$@"
rc=$?
set -e
# After a failure, what Windows processes still run: a test that hangs although its program
# has ended (ctest then kills it after 15 minutes) waits for a process that holds its output.
if [ $rc -ne 0 ]; then
  # Only this session's: other test runs on the machine have Wine processes of their own.
  left=$(ps -eo pid,ppid,etimes,args | grep -E '[.]exe' | grep -v -E '\\(services|winedevice|plugplay|svchost|rpcss)[.]exe' |
    while read -r pid rest; do
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -q -x -F "WINEPREFIX=$WINEPREFIX" && echo "$pid $rest"
    done || true)
  if [ -n "$left" ]; then
    echo "session: Windows processes still running at the end (pid, parent, seconds, command):" >&2
    echo "$left" | sed 's/^/  /' >&2
  fi
fi
# What tests/wine/wine.sh kept of the runs that Wine did not start, or that failed silently.
if [ -s "$root/wine-runs/retries.log" ]; then
  echo "session: Wine failed to start a program and it was run again:" >&2
  sed 's/^/  /' "$root/wine-runs/retries.log" >&2
fi
if [ -s "$root/wine-runs/leftovers.log" ]; then
  echo "session: programs ended and left Windows processes holding their output; those were stopped:" >&2
  sed 's/^/  /' "$root/wine-runs/leftovers.log" >&2
fi
for kind in start silent leftover; do
  count=$(find "$root/wine-runs" -mindepth 1 -maxdepth 1 -type d -name "*-$kind*" 2>/dev/null | wc -l || true)
  [ "$count" -eq 0 ] && continue
  case $kind in
    start) what="Wine did not start the program" ;;
    silent) what="the program failed without a word on stderr" ;;
    leftover) what="the program left processes holding its output" ;;
  esac
  echo "session: $count runs where $what; Wine's stderr and the wineserver's state of each" \
       "are kept in $root/wine-runs/*-$kind*" >&2
done
exit $rc
