#!/usr/bin/env bash
# Runs one scenario of the GUI driver against the installer, inside the Wine session of
# tests/wine/session.sh, and takes the screenshots the driver asks for:
#   run_gui.sh WINE_SH DRIVER.exe INSTALLER.exe WORKDIR SCENARIO
# Screenshots land in WORKDIR/shots/ (the driver names them), for review.
set -euo pipefail
wine_sh=$1 driver=$2 installer=$3 work=$4 scenario=$5
. "$(dirname "$0")/shots.sh"

rm -rf "$work/$scenario"
mkdir -p "$work/$scenario"
undecorated_windows "$wine_sh"
run_with_shots "$work/shots" "$wine_sh" "$driver" "$scenario" "$(windows_path "$installer")" "$(windows_path "$work")"
