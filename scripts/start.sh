#!/usr/bin/env bash
# Builds everything and shows the installer once under Wine:
#   scripts/start.sh
# - builds both targets; the release installer is build/i686/app/quorvane-setup.exe
#   (QUORVANE_BUILD overrides build/), and says where it is;
# - starts the installer under Wine with the Russian locale (ANSI code page 1251): the 32-bit build
#   where this machine can run 32-bit Wine, otherwise the x86_64 build of the same sources;
# - on the user's display ($DISPLAY), or on a virtual one (Xvfb) where there is none;
# - saves a screenshot of the window (also as docs/quorvane-setup.png, the README's picture), then
#   closes the window and ends Wine.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QUORVANE_BUILD:-$REPO/build}
TITLE="Установка - Quorvane"

# Set-up and the build of everything, both targets.
"$REPO/scripts/build-all.sh"
release=$BUILD/i686/app/quorvane-setup.exe
echo
echo "Release installer (32-bit Windows): $release"
echo "Programs of the release (build/i686) and of the test build (build/x86_64):"
find "$BUILD/i686" "$BUILD/x86_64" -maxdepth 3 -name '*.exe' -not -path '*/tests/*' \
  -not -path '*/CMakeFiles/*' | sort | sed 's/^/  /'

# 32-bit Wine needs Debian's wine32 loader and a kernel that runs 32-bit programs.
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  arch=i686 loader=/usr/lib/wine/wine winearch=win32 program=$release
else
  echo "This machine runs no 32-bit Wine; starting the x86_64 build of the same sources instead."
  arch=x86_64 loader=/usr/lib/wine/wine64 winearch=win64 program=$BUILD/x86_64/app/quorvane-setup.exe
fi
wineserver=$(dirname "$loader")/wineserver
[ -x "$wineserver" ] || wineserver=$(dirname "$loader")/wineserver64

state=$BUILD/start
mkdir -p "$state"
export WINEPREFIX=$state/wine-$arch WINEARCH=$winearch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=ru_RU.UTF-8
unset WINESERVER_PID

xvfb_pid="" installer_pid=""
cleanup() {
  [ -n "$installer_pid" ] && kill "$installer_pid" 2>/dev/null || true
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Using the display $DISPLAY"
  virtual=""
else
  . "$REPO/scripts/xvfb.sh"
  start_xvfb "$state" || exit 1
  echo "No display found; using a virtual one ($DISPLAY)"
  virtual=1
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix $WINEPREFIX"
  "$loader" wineboot -i >"$state/wineboot.log" 2>&1
  "$wineserver" -w
fi
# Started through its loader, Wine does not find Debian's fonts-wine (MS Sans Serif with Cyrillic).
cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
# Without a window manager Wine draws the title bar itself.
if [ -n "$virtual" ]; then
  "$loader" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
fi

# Started from a Downloads folder of drive C:, as users start it: the folder field shows that
# folder, the same on every machine, for the README's screenshot.
downloads=$WINEPREFIX/drive_c/Downloads
mkdir -p "$downloads"
cp "$program" "$downloads/quorvane-setup.exe"
"$loader" "$downloads/quorvane-setup.exe" &
installer_pid=$!
window=""
for _ in $(seq 300); do
  window=$(xdotool search --name "^$TITLE\$" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  kill -0 "$installer_pid" 2>/dev/null || { echo "the installer ended before showing its window" >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "the installer's window did not appear" >&2; exit 1; }
sleep 1  # let it paint

shot=$state/quorvane-setup.png
import -window "$window" "$shot"
echo "Screenshot of the window: $shot"
# The README shows this picture; without time stamps it changes only when the window does.
convert "$shot" -strip -define png:exclude-chunks=date,time "$REPO/docs/quorvane-setup.png"
echo "README's screenshot updated: docs/quorvane-setup.png"

# Alt+F4 closes the window the way the title bar's close button does.
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
for _ in $(seq 100); do kill -0 "$installer_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$installer_pid" 2>/dev/null; then
  echo "the window did not close on Alt+F4" >&2
  exit 1
fi
set +e
wait "$installer_pid"
code=$?
set -e
installer_pid=""
echo "Window closed; the installer ended with exit code $code"
exit "$code"
