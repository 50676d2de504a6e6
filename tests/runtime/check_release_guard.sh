#!/usr/bin/env bash
# The 32-bit release's SSE2 tools carry the guard, and the guard's code uses no SSE register:
# lame.exe and oggenc.exe hold its message, and the release's objects of runtime/Processor.c and
# runtime/Sse2Guard.c disassemble without any MMX or SSE register (the recipe checks LAME's copies).
#   check_release_guard.sh I686_BUILD_DIR
set -euo pipefail
export LC_ALL=C
build=$1
deps=$(sed -n 's/^QUORVANE_DEPS:PATH=//p' "$build/CMakeCache.txt")
[ -n "$deps" ] || { echo "no QUORVANE_DEPS in $build/CMakeCache.txt"; exit 1; }
failed=0
for exe in "$deps/bin/lame.exe" "$build/payloads/oggenc/oggenc.exe"; do
  if ! grep -qa "This processor has no SSE2, which this program needs" "$exe"; then
    echo "FAIL $exe: no SSE2 guard linked in"; failed=1
  fi
done
mapfile -t objects < <(find "$build/runtime" -name 'Processor.c.obj' -o -name 'Sse2Guard.c.obj')
[ ${#objects[@]} = 2 ] || { echo "FAIL expected the two guard objects in $build/runtime, found ${#objects[@]}"; exit 1; }
for object in "${objects[@]}"; do
  if i686-w64-mingw32-objdump -d "$object" | grep -qE '%x?mm[0-9]'; then
    echo "FAIL $object uses MMX or SSE registers"; failed=1
  fi
done
[ $failed = 0 ] && echo "ok: guard in lame.exe and oggenc.exe, its code free of SSE"
exit $failed
