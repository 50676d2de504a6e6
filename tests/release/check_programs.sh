#!/usr/bin/env bash
# Every program of the 32-bit release build (ours and LAME's lame.exe) must be a PE32 image for
# i386 that imports nothing but Windows' own DLLs, and none of the functions that came with
# Windows Vista, so it runs on a bare 32-bit Windows from XP on.
#   check_programs.sh I686_BUILD_DIR
set -euo pipefail
# objdump speaks the session's language otherwise, and its words are parsed below.
export LC_ALL=C
build=$1
deps=$(sed -n 's/^QUORVANE_DEPS:PATH=//p' "$build/CMakeCache.txt")
[ -n "$deps" ] || { echo "no QUORVANE_DEPS in $build/CMakeCache.txt"; exit 1; }

# Windows' own DLLs, lower case. msvcrt.dll ships with every Windows since 2000.
system_dlls=" kernel32.dll user32.dll gdi32.dll shell32.dll ole32.dll oleaut32.dll comctl32.dll
  comdlg32.dll advapi32.dll shlwapi.dll version.dll msvcrt.dll "

# Vista-and-later functions that C and C++ runtimes are known to pull in (threads, clocks, files).
vista_functions=" GetTickCount64 InitializeConditionVariable SleepConditionVariableCS
  SleepConditionVariableSRW WakeConditionVariable WakeAllConditionVariable InitOnceExecuteOnce
  InitOnceBeginInitialize InitializeSRWLock AcquireSRWLockExclusive AcquireSRWLockShared
  InitializeCriticalSectionEx GetFileInformationByHandleEx SetFileInformationByHandle
  GetFinalPathNameByHandleA GetFinalPathNameByHandleW CreateSymbolicLinkW GetLocaleInfoEx
  LCMapStringEx CompareStringEx GetSystemTimePreciseAsFileTime FlsAlloc "

mapfile -t programs < <(find "$build" -name '*.exe' -not -path '*/CMakeFiles/*' | sort)
programs+=("$deps/bin/lame.exe")
[ ${#programs[@]} -ge 2 ] || { echo "no programs found in $build"; exit 1; }

failed=0
for exe in "${programs[@]}"; do
  name=${exe#"$build"/}
  bad=0
  header=$(i686-w64-mingw32-objdump -f "$exe" 2>&1 | sed -n 's/.*file format //p')
  if [ "$header" != "pei-i386" ]; then
    echo "FAIL $name: file format '${header:-unreadable}', expected pei-i386 (PE32)"; failed=1; continue
  fi
  magic=$(i686-w64-mingw32-objdump -p "$exe" | awk '$1 == "Magic" {print $2}')
  [ "$magic" = "010b" ] || { echo "FAIL $name: optional header magic $magic, expected 010b (PE32)"; bad=1; }
  while read -r dll; do
    case "$system_dlls" in
      *" ${dll,,} "*) ;;
      *) echo "FAIL $name imports $dll, which is not a Windows system DLL"; bad=1 ;;
    esac
  done < <(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  # Imported function names: the last word of the hint/name lines of the import tables.
  while read -r function; do
    case "$vista_functions" in
      *" $function "*) echo "FAIL $name imports $function, which Windows XP lacks"; bad=1 ;;
    esac
  done < <(i686-w64-mingw32-objdump -p "$exe" | awk '/^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[A-Za-z_]/ {print $NF}')
  if [ $bad -eq 0 ]; then echo "ok   $name"; else failed=1; fi
done
exit $failed
