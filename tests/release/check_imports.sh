#!/usr/bin/env bash
# Every function that each program of the release imports, kept in imports/PROGRAM.txt: a new
# import (one that Windows XP may lack, or a DLL not every Windows has) is then reviewed on
# purpose, as a change to these files, instead of slipping in with a library or a compiler.
#   check_imports.sh I686_BUILD_DIR            fails on any difference, and shows it
#   check_imports.sh --update I686_BUILD_DIR   rewrites the lists from the build
set -euo pipefail
export LC_ALL=C   # objdump's words are parsed below
here=$(cd "$(dirname "$0")" && pwd)
update=""
if [ "${1:-}" = --update ]; then update=1; shift; fi
build=${1:?usage: check_imports.sh [--update] I686_BUILD_DIR}
deps=$(sed -n 's/^QUORVANE_DEPS:PATH=//p' "$build/CMakeCache.txt")
[ -n "$deps" ] || { echo "no QUORVANE_DEPS in $build/CMakeCache.txt"; exit 1; }

# The programs users get: the installer and the three tools it carries.
programs="quorvane-setup.exe=$build/app/quorvane-setup.exe lame.exe=$deps/bin/lame.exe
  oggenc.exe=$build/payloads/oggenc/oggenc.exe tag.exe=$build/payloads/tag/tag.exe"

# "dll function" per line, the DLL in lower case; an import by ordinal shows as #N.
imports() {
  i686-w64-mingw32-objdump -p "$1" | awk '
    /^[[:space:]]*DLL Name:/ { dll = tolower($NF); next }
    /^[[:space:]]*$/ { dll = "" }
    dll != "" && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[^[:space:]]/ {
      name = $3; if (name == "<none>") name = "#" $2; print dll, name }' | sort -u
}

failed=0
for entry in $programs; do
  name=${entry%%=*} exe=${entry#*=}
  [ -f "$exe" ] || { echo "FAIL $name: $exe missing"; failed=1; continue; }
  list=$here/imports/${name%.exe}.txt
  if [ -n "$update" ]; then
    imports "$exe" >"$list"
    echo "wrote ${list#"$here"/} ($(wc -l <"$list") imports)"
    continue
  fi
  current=$(imports "$exe")
  [ -n "$current" ] || { echo "FAIL $name: no imports read"; failed=1; continue; }
  if [ ! -f "$list" ]; then
    echo "FAIL $name: no import list ${list#"$here"/}"; failed=1
  elif ! changes=$(diff <(cat "$list") <(printf '%s\n' "$current")); then
    echo "FAIL $name imports other functions than ${list#"$here"/} lists ('>' new, '<' gone):"
    printf '%s\n' "$changes" | grep '^[<>]'
    failed=1
  else
    echo "ok   $name: $(wc -l <"$list") imports as listed"
  fi
done
if [ $failed -ne 0 ]; then
  echo "Review the change; if it is meant, record it with: tests/release/check_imports.sh --update build/i686"
fi
exit $failed
