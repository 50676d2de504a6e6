#!/usr/bin/env bash
# Checks of the 32-bit release installer that need no Windows to run it:
#   check_installer.sh SOURCE_DIR I686_BUILD_DIR SCRATCH_DIR
# - a Windows GUI program (subsystem 2), PE32 for i386;
# - it calls the ANSI (A) variants of the Windows functions it is specified with, and no wide twin;
# - a second build of the same sources in another folder gives the same bytes.
set -euo pipefail
# objdump speaks the locale's language; its English field names are what is parsed below.
export LC_ALL=C
source_dir=$1 build=$2 scratch=$3
mkdir -p "$scratch"
exe=app/quorvane-setup.exe
[ -f "$build/$exe" ] || { echo "FAIL: no $build/$exe"; exit 1; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }

headers=$(i686-w64-mingw32-objdump -p "$build/$exe")
format=$(i686-w64-mingw32-objdump -f "$build/$exe" | sed -n 's/.*file format //p')
[ "$format" = pei-i386 ] || fail "file format '$format', expected pei-i386"
magic=$(awk '$1 == "Magic" {print $2}' <<<"$headers")
[ "$magic" = 010b ] || fail "optional header magic $magic, expected 010b (PE32)"
subsystem=$(awk '$1 == "Subsystem" {print $2}' <<<"$headers")
[ "$subsystem" = 00000002 ] || fail "subsystem $subsystem, expected 00000002 (Windows GUI)"

# Imported function names, one per line.
imports=$(sed -n '/DLL Name/,$p' <<<"$headers" | awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' | sort -u)
[ -n "$imports" ] || fail "no imports found"
imported() { grep -qx "$1" <<<"$imports"; }
# The installation (temporary folder, current folder, messages), the folder picker and the
# window all go through the A functions: every text is CP1251.
for function in GetTempPathA SetCurrentDirectoryA MessageBoxA SHBrowseForFolderA SHGetPathFromIDListA \
                GetModuleFileNameA CreateWindowExA DefWindowProcA SendMessageA SetWindowTextA GetWindowTextA \
                DrawTextA GetMessageA DispatchMessageA RegisterClassExA; do
  if ! imported "$function"; then fail "does not import $function"; fi
  if imported "${function%A}W"; then fail "imports the wide ${function%A}W"; fi
done
# The system-install script is started with WinExec or CreateProcessA, never the wide variant.
if ! imported WinExec && ! imported CreateProcessA; then fail "imports neither WinExec nor CreateProcessA"; fi
if imported CreateProcessW; then fail "imports the wide CreateProcessW"; fi

# Reproducible: build the installer again, from the same sources, in a folder at another path.
deps=$(sed -n 's/^QUORVANE_DEPS:PATH=//p' "$build/CMakeCache.txt")
second=$scratch/second-build
rm -rf "$second"
"${CMAKE:-cmake}" -S "$source_dir" -B "$second" -Wno-dev --log-level=WARNING \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-i686-w64-mingw32.cmake" -DQUORVANE_DEPS="$deps" >/dev/null
"${CMAKE:-cmake}" --build "$second" --target quorvane_setup -j"$(nproc)" >"$scratch/second-build.log" 2>&1 ||
  { tail -20 "$scratch/second-build.log"; fail "the second build failed"; exit 1; }
if cmp -s "$build/$exe" "$second/$exe"; then
  echo "ok   a second build in another folder gives identical bytes"
  rm -rf "$second"
else
  fail "a second build differs from $build/$exe (kept in $second): $(cmp "$build/$exe" "$second/$exe" | head -1)"
fi

[ $failed -eq 0 ] && echo "ok   $exe: PE32 i386 GUI program calling the A functions"
exit $failed
