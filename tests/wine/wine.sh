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
#
# A Windows process the program leaves running (Wine starts a detached child with the parent's
# stderr, and a child in the program's console gets its stdout too) would hold the caller's pipes
# open after the program has ended, and the caller (ctest, a test) would wait for it without end.
# So the program writes into pipes of this script's own, passed on to the caller's; once the
# program has ended, whatever still holds them after LEFTOVER_GRACE seconds is recorded (evidence,
# leftovers.log) and stopped. The program's status stands.
if [ -z "${WINEPREFIX:-}" ] || [ -z "${QUORVANE_WINE_LOADER:-}" ]; then
  echo "wine.sh: no private Wine session; run the tests through tests/wine/session.sh" >&2
  exit 2
fi
[ $# -gt 0 ] || { echo "usage: wine.sh PROGRAM [ARGUMENTS...]" >&2; exit 2; }

# QUORVANE_WINE_RUNS: another folder for them (the harness's own test, whose failures are made).
runs=${QUORVANE_WINE_RUNS:-$(dirname "$WINEPREFIX")/wine-runs}
mkdir -p "$runs"
# Handed on, so that a test program can log a retry of its own there (install_tests does).
export QUORVANE_WINE_RUNS=$runs
program=$(basename "${1//\\//}")
program=${program,,}
case "$program" in *.exe|*.com) ;; *) program=$program.exe ;; esac
debug=${WINEDEBUG:--all}
# Wine's lines that never reach the caller: the loaddll trace, and Wine's own error messages
# (with Wine's debug output off, as the tests run it, they are asked for only as evidence: Wine
# that fails while it sets up a process says why in an error message and exits with status 1).
wine_lines='trace:loaddll'
case ",$debug," in
  *err*) ;;
  *) debug=$debug,err+all; wine_lines='\(trace:loaddll\|err\)' ;;
esac

# run_once RAW COMMAND...: the program's stderr goes on to ours without Wine's own lines and
# also, whole, into RAW; returns the loader's status. The loader is a child of this script, not
# this script itself, so it gets SIGKILL when this script dies (tests kill the program by killing
# what they started) and every other signal passed on.
run_once() {
  local raw=$1 status
  shift
  exec 3> >(tee "$raw" | LC_ALL=C sed -u "/^[0-9a-f]\\{4,\\}:$wine_lines:/d" >&2)
  filter=$!
  # Standard output is relayed only where it is a pipe: a program that writes into a file (or
  # seeks in it) must keep getting the file itself.
  relay=
  if [ -p /dev/stdout ]; then
    exec 4> >(exec cat)
    relay=$!
  else
    exec 4>&1
  fi
  WINEDEBUG=$debug,+loaddll setpriv --pdeathsig KILL -- "$QUORVANE_WINE_LOADER" "$@" 2>&3 >&4 <&0 &
  loader=$!
  exec 3>&- 4>&-
  wait $loader
  status=$?
  # wait returns early when a trapped signal arrives; the loader's own end is what counts.
  while kill -0 $loader 2>/dev/null; do wait $loader; status=$?; done
  loader=
  return $status
}

running() {  # PID: alive and not a zombie
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] && [ "$state" != Z ]
}

# Waits up to SECONDS (tenths) for the stderr filter and the stdout relay to end, which they do
# when the last holder of the program's pipes closes them.
pipes_closed_within() {
  local tenths=$(( $1 * 10 ))
  for _ in $(seq "$tenths"); do
    if ! running "$filter" && { [ -z "$relay" ] || ! running "$relay"; }; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The processes, other than the filter and the relay themselves, that hold their input pipes.
pipe_holders() {
  local pid target fd
  for pid in $filter $relay; do
    target=$(readlink "/proc/$pid/fd/0" 2>/dev/null) || continue
    # pipe:[INODE]; find's pattern needs the brackets escaped.
    find /proc/[0-9]*/fd -maxdepth 1 -lname "pipe:\\[${target//[^0-9]/}\\]" 2>/dev/null
  done | while read -r fd; do
    pid=${fd#/proc/}; pid=${pid%%/*}
    [ "$pid" = "$filter" ] || [ "$pid" = "$relay" ] || [ "$pid" = "$$" ] && continue
    [ "$(awk '/^PPid:/ {print $2}' "/proc/$pid/status" 2>/dev/null)" = "$filter" ] && continue
    # The wineserver keeps a copy of every pipe a Windows handle stands for, until the last such
    # handle closes; it serves the whole session and is never stopped here.
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in */wineserver*) continue ;; esac
    echo "$pid"
  done | sort -u
}

# After the program's own end: processes it left holding its output are recorded and stopped,
# so that the caller gets the end of both streams.
stop_leftovers() {
  local holders pid listing
  pipes_closed_within "$LEFTOVER_GRACE" && return 0
  holders=$(pipe_holders)
  [ -n "$holders" ] || { pipes_closed_within 5; return 0; }
  listing=$(for pid in $holders; do
    echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done)
  keep_evidence "$runs/$stamp-leftover" "$raw" "$1" \
    "the program ended and left processes holding its output" "${@:2}"
  echo "$listing" >"$runs/$stamp-leftover/holders.txt"
  for pid in $holders; do kill -KILL "$pid" 2>/dev/null; done
  echo "$(date -u +%FT%TZ) $program (status $1) left $(echo "$holders" | wc -w) process(es)" \
       "holding its output after ${LEFTOVER_GRACE} s; stopped:" $(echo "$listing" | cut -c1-200 | tr '\n' ';') \
       >>"$runs/leftovers.log"
  pipes_closed_within 5 || true
}
LEFTOVER_GRACE=${QUORVANE_WINE_LEFTOVER_GRACE:-20}
loader=
signalled=
for signal in TERM INT HUP QUIT USR1 USR2; do
  trap "signalled=1; [ -n \"\$loader\" ] && kill -$signal \$loader 2>/dev/null" $signal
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
  ! LC_ALL=C grep -v -q "^[0-9a-f]\\{4,\\}:$wine_lines:" "$1"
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
  # Debian's Wine keeps the wineserver's folder under a random name in the temporary folder,
  # recorded in the prefix.
  ls -la "${TMPDIR:-/tmp}/$(cat "$WINEPREFIX/wineserver" 2>/dev/null)"/server-*/ >"$dir/wineserver-dir.txt" 2>&1
}

stamp=$(date -u +%Y%m%dT%H%M%S)-$$
raw=$(mktemp "$runs/.stderr.XXXXXX")
trap 'rm -f "$raw"' EXIT
for attempt in 1 2; do
  run_once "$raw" "$@"
  status=$?
  # A run stopped by a signal is the caller's to clean up; otherwise the pipes are settled first,
  # so that RAW holds all of Wine's stderr before it is judged.
  if [ -z "$signalled" ]; then stop_leftovers $status "$@"; else pipes_closed_within 5 || true; fi
  [ $status -eq 0 ] && exit 0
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
