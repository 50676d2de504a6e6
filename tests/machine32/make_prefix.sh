# shellcheck shell=bash
# make_prefix LOADER [TRIES]: makes the Wine prefix $WINEPREFIX with "LOADER wineboot -i" and
# waits for its wineserver, as the emulated machine's set-up boot does for each of its prefixes
# (sourced by its job; build_image.sh).
#
# Under a loaded host Wine's first start inside the guest has failed before it reached the prefix
# ("wine: could not load kernel32.dll", the prefix half made), and passed unchanged on the next
# try. That start-up failure, and only that one, is tried again from an empty prefix, TRIES times
# in all (default 3). Every failed attempt's output, and what it left of the prefix, stays in
# $MAKE_PREFIX_EVIDENCE (default ./evidence), and each retry is said. Any other failure of
# wineboot, and a prefix without its system folder or registry after wineboot said it was done,
# fails at once: another try would only hide it.
make_prefix() {
  local loader=$1 tries=${2:-3} evidence=${MAKE_PREFIX_EVIDENCE:-$PWD/evidence}
  local name attempt status out
  name=$(basename "$WINEPREFIX")
  mkdir -p "$evidence"
  for attempt in $(seq "$tries"); do
    out=$evidence/$name-attempt-$attempt.txt
    status=0
    { "$loader" wineboot -i && wineserver -w; } >"$out" 2>&1 || status=$?
    cat "$out"
    if ! grep -q 'could not load kernel32\.dll' "$out"; then
      if [ "$status" -ne 0 ]; then
        echo "make_prefix: wineboot for $WINEPREFIX failed with status $status (output in $out)"
        return 1
      fi
      if [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] || [ ! -s "$WINEPREFIX/system.reg" ]; then
        echo "make_prefix: wineboot left $WINEPREFIX without its system folder or registry (output in $out)"
        return 1
      fi
      rm -f "$out"
      return 0
    fi
    # A process of the set-up never started, whatever wineboot's status says: what the prefix got
    # so far is kept with the output, then it starts again from nothing.
    {
      echo "status: $status"
      echo "load: $(cat /proc/loadavg 2>/dev/null)"
      echo "the prefix as the attempt left it:"
      find "$WINEPREFIX" -maxdepth 4 2>/dev/null | head -n 300 || true
    } >"$out.prefix"
    echo "make_prefix: Wine's start-up failed for $WINEPREFIX (attempt $attempt of $tries, status $status);" \
         "evidence in $out"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  done
  echo "make_prefix: Wine failed to start $tries times for $WINEPREFIX"
  return 1
}
