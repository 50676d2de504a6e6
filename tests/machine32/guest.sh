#!/bin/bash
# Runs inside the emulated machine, from the job folder the host shares (/job): sets up the
# Wine session of the user's 32-bit Windows with a Russian ANSI code page, runs job.sh with bash
# in a local copy of the folder, brings the folder back, and leaves the job's output and exit
# status in /job/.machine/.
out=/job/.machine
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root
export LC_ALL=ru_RU.UTF-8
export WINEARCH=win32
export WINEPREFIX=/opt/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The 64-bit prefix, for x86-64 programs under /usr/lib/wine/wine64 (WINEARCH=win64); its
# wineserver is not started here: a job that uses it starts it.
export MACHINE32_WINEPREFIX64=/opt/wine-prefix64
echo "machine32: guest up after $(cut -d' ' -f1 /proc/uptime) s"

Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
export DISPLAY=:7
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X7 ] && break; sleep 0.1; done

# Wine's background services inherit the standard handles of the first program a wineserver
# runs; started here with null handles, they never hold a job's output pipes open.
if [ -d "$WINEPREFIX" ]; then
  # As in the host's Wine session: in the prefix's Fonts folder Wine finds the fonts of Debian's
  # fonts-wine (Marlett draws the title bars' buttons).
  cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
  wineserver -p
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
  echo "machine32: Wine session up after $(cut -d' ' -f1 /proc/uptime) s"
fi

# Windows programs mapped by Wine from the 9p share crash at random places (pages read as zeros),
# so the job runs in a local copy of the folder, which then replaces the shared one: files the
# job deleted are gone there too, and modes and times come along.
work=/tmp/job
mkdir -p "$work"
(cd /job && tar --exclude=./.machine -cf - .) | (cd "$work" && tar -xpf -)
cd "$work"
bash "$work/job.sh" </dev/null >"$out/output.txt" 2>&1
status=$?
echo "machine32: job ended with $status after $(cut -d' ' -f1 /proc/uptime) s"
cd /
find /job -mindepth 1 -maxdepth 1 ! -name .machine -exec rm -rf {} +
(cd "$work" && tar -cf - .) | (cd /job && tar -xpf -) ||
  { echo "machine32: copying the results back failed"; status=125; }

wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
echo "$status" >"$out/status"
sync
