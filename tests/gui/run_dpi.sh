#!/usr/bin/env bash
# The installer's window at 96, 120 and 144 pixels per inch: for each, sets Wine's LogPixels
# (which every Wine process reads when it starts), runs the GUI driver's scaled-window scenario
# against the installer (screenshots WORKDIR/shots/main-window-<N>dpi.png) and the in-process
# layout test. Puts LogPixels back to 96 on every way out, for the tests that follow.
#   run_dpi.sh WINE_SH DRIVER.exe INSTALLER.exe LAYOUT_TEST.exe WORKDIR
set -uo pipefail
wine_sh=$1 driver=$2 installer=$3 layout_test=$4 work=$5
. "$(dirname "$0")/shots.sh"

set_dpi() {
  "$wine_sh" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
trap 'set_dpi 96' EXIT
undecorated_windows "$wine_sh"
mkdir -p "$work"

failed=0
for dpi in 96 120 144; do
  echo "=== $dpi dpi"
  set_dpi "$dpi" || { echo "cannot set LogPixels to $dpi"; exit 1; }
  run_with_shots "$work/shots" "$wine_sh" "$driver" "dpi$dpi" "$(windows_path "$installer")" "$(windows_path "$work")" ||
    failed=1
  # A program that dies half-way can end with exit code 0 under Wine: only GoogleTest's closing
  # line counts.
  output=$(QUORVANE_EXPECT_DPI=$dpi "$wine_sh" "$layout_test" 2>&1)
  status=$?
  printf '%s\n' "$output"
  if [ $status -ne 0 ] || ! grep -q '^\[  PASSED  \]' <<<"$output" || grep -q '^\[  FAILED  \]' <<<"$output"; then
    failed=1
  fi
done
exit $failed
