#!/usr/bin/env bash
# Runs one scenario of the GUI driver against the installer, inside the Wine session of
# tests/bench/session.sh, and takes the screenshots the driver asks for:
#   run_gui.sh WINE_SH DRIVER.exe INSTALLER.exe WORKDIR SCENARIO
# Screenshots land in WORKDIR/shots/ (the driver names them), for review.
set -euo pipefail
wine_sh=$1 driver=$2 installer=$3 work=$4 scenario=$5

windows_path() { printf 'Z:%s' "$(readlink -f "$1" | tr / '\\')"; }

rm -rf "$work/$scenario"
mkdir -p "$work/$scenario" "$work/shots"
rm -f "$work/shots/"*.png.part

# Wine draws the title bar itself when no window manager does, so screenshots show the whole
# window as on Windows.
"$wine_sh" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 || true

status_file=$(mktemp)
trap 'rm -f "$status_file"' EXIT
{
  set +e
  "$wine_sh" "$driver" "$scenario" "$(windows_path "$installer")" "$(windows_path "$work")" 2>&1
  echo $? >"$status_file"
} | while IFS= read -r line; do
  line=${line%$'\r'}
  case $line in
    "shot "*)
      name=${line#shot }
      rm -f "$work/shots/$name.png"
      import -window root "$work/shots/$name.png.part.png" && mv "$work/shots/$name.png.part.png" "$work/shots/$name.png"
      echo "screenshot: $work/shots/$name.png" ;;
    *) echo "$line" ;;
  esac
done
exit "$(cat "$status_file")"
