#!/usr/bin/env bash
# ctest's emulator and every test's way to start a Windows program: runs it with the wine64
# loader, inside the private session that tests/wine/session.sh set up (it refuses to touch the
# user's own ~/.wine).
#
# Under load, Wine itself now and then fails to start a program: the run ends with a status of
# its own and none of the program's output. Such a run must not pass for the program's failure,
# and the program's real failures must never be hidden by a retry. So Wine reports each module it
# loads (its loaddll trace, which never reaches the program's own output: this script takes it
# out of stderr again), and a run that fails is judged by whether the program's own file was
# loaded:
# - not loaded: Wine did not get as far as the program. The evidence (Wine's stderr, the
#   wineserver's and the machine's state) is kept, and the run is started once more; the retry is
#   logged. A second such failure fails like any other.
# - loaded: the program ran, and its status stands. Where it failed without a word on stderr,
#   the same evidence is kept (nothing is added to the program's output, which tests compare).
# Kept evidence and the retry log are in wine-runs/ beside the session's prefix; session.sh lists
# them at its end.
if [ -z "${WINEPREFIX:-}" ] || [ -z "${QUORVANE_WINE_LOADER:-}" ]; then
  echo "wine.sh: no private Wine session; run the tests through tests/wine/session.sh" >&2
  exit 2
fi
[ $# -gt 0 ] || { echo "usage: wine.sh PROGRAM [ARGUMENTS...]" >&2; exit 2; }

runs=$(dirname "$WINEPREFIX")/wine-runs
mkdir -p "$runs"
program=$(basename "${1//\\//}")
program=${program,,}
case "$program" in *.exe|*.com) ;; *) program=$program.exe ;; esac
debug=${WINEDEBUG:--all}

# run_once RAW COMMAND...: the program's stderr goes on to ours without Wine's loaddll lines and
# also, whole, into RAW; returns the loader's status. The loader is a child of this script, not
# this script itself, so it gets SIGKILL when this script dies (tests kill the program by killing
# what they started) and every other signal passed on.
run_once() {
  local raw=$1 status
  shift
  exec 3> >(tee "$raw" | LC_ALL=C sed -u '/^[0-9a-f]\{4,\}:trace:loaddll:/d' >&2)
  filter=$!
  WINEDEBUG=$debug,+loaddll setpriv --pdeathsig KILL -- "$QUORVANE_WINE_LOADER" "$@" 2>&3 <&0 &
  loader=$!
  exec 3>&-
  wait $loader
  status=$?
  # wait returns early when a trapped signal arrives; the loader's own end is what counts.
  while kill -0 $loader 2>/dev/null; do wait $loader; status=$?; done
  loader=
  return $status
}

# The filter ends when the last holder of the program's stderr closes it, which may be a process
# the program left running; so a failed run's RAW is read once the filter is done, or after 5 s.
settle_filter() {
  local state
  for _ in $(seq 50); do
    state=$(sed 's/.*) //' "/proc/$filter/stat" 2>/dev/null | cut -d' ' -f1)
    [ -z "$state" ] || [ "$state" = Z ] && return
    sleep 0.1
  done
}
loader=
for signal in TERM INT HUP QUIT USR1 USR2; do
  trap "[ -n \"\$loader\" ] && kill -$signal \$loader 2>/dev/null" $signal
done

# Whether the trace shows the program's own file loaded (Wine prints its path with doubled
# backslashes).
program_loaded() {
  LC_ALL=C grep -i -q -F -e "\\\\$program\" at " -e "/$program\" at " "$1"
}

# Wine could not open the program's file at all (a wrong path, a program not built): that is
# not a start-up failure, and another try cannot mend it.
program_missing() {
  LC_ALL=C grep -q -E '^wine: (failed to open|cannot find) ' "$1"
}

own_stderr_empty() {
  ! LC_ALL=C grep -v -q '^[0-9a-f]\{4,\}:trace:loaddll:' "$1"
}

keep_evidence() {  # folder, raw stderr, status, verdict, command...
  local dir=$1
  mkdir -p "$dir"
  cp "$2" "$dir/stderr-with-trace.txt"
  {
    echo "command: ${*:5}"
    echo "status: $3"
    echo "verdict: $4"
    echo "time: $(date -u +%FT%T.%NZ)"
    echo "load: $(cat /proc/loadavg)"
    grep -E '^(MemAvailable|Committed_AS):' /proc/meminfo
  } >"$dir/summary.txt"
  # The wineserver and every Wine process of this session, with their states.
  ps -eo pid,ppid,stat,etimes,rss,args | grep -E 'PID|wine|\.exe' | grep -v grep >"$dir/processes.txt" 2>&1
  ls -la "/tmp/.wine-$(id -u)"/server-*/ >"$dir/wineserver-dir.txt" 2>&1
}

stamp=$(date -u +%Y%m%dT%H%M%S)-$$
raw=$(mktemp "$runs/.stderr.XXXXXX")
trap 'rm -f "$raw"' EXIT
for attempt in 1 2; do
  run_once "$raw" "$@"
  status=$?
  [ $status -eq 0 ] && exit 0
  settle_filter
  if program_missing "$raw"; then
    exit $status
  fi
  if program_loaded "$raw"; then
    if own_stderr_empty "$raw"; then
      keep_evidence "$runs/$stamp-silent" "$raw" $status "the program ran and failed without a word" "$@"
    fi
    exit $status
  fi
  keep_evidence "$runs/$stamp-start-$attempt" "$raw" $status \
    "Wine did not load $program (start-up failure)" "$@"
  [ $attempt -eq 2 ] && break
  echo "$(date -u +%FT%TZ) $program: Wine start-up failure (status $status), run again;" \
       "evidence in $stamp-start-$attempt" >>"$runs/retries.log"
done
echo "wine.sh: Wine failed twice to start $program (status $status);" \
     "evidence in $runs/$stamp-start-1 and -2" >&2
exit $status
