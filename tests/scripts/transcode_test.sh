#!/usr/bin/env bash
# quorv_ogg.bat run end to end with Wine's cmd.exe over a generated music folder, with the three
# x86-64 tools beside it (the Portable layout). The results are checked with Debian's own tools
# (ogginfo, oggenc, lame) and mutagen, not with ours.
#   transcode_test.sh WINE_WRAPPER WRITE_SCRIPT_EXE LAME_EXE OGGENC_EXE TAG_EXE WORK_DIR
set -euo pipefail
wine=$1 write_script=$2 lame=$3 oggenc=$4 tag=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work/music"
cd "$work"

/usr/bin/python3 "$here/music_fixtures.py" make music "$wine" "$lame"
cp "$lame" music/lame.exe
cp "$oggenc" music/oggenc.exe
cp "$tag" music/tag.exe

"$wine" "$write_script" quorv_ogg.bat
# Wine 8's cmd runs a multi-line loop body opened with "do @(" only once, unexpanded, and then
# stumbles over the closing parenthesis; on Windows "do @(" is valid. So this test, and only
# this test, opens the body with "do (": exactly that one change, checked below.
sed $'1s/ do @(\r$/ do (\r/' quorv_ogg.bat > music/quorv_ogg.bat
[ "$(head -n1 music/quorv_ogg.bat)" != "$(head -n1 quorv_ogg.bat)" ] &&
  [ "$(wc -c < quorv_ogg.bat)" -eq $(($(wc -c < music/quorv_ogg.bat) + 1)) ] &&
  [ "$(sed -n '2,$p' quorv_ogg.bat | md5sum)" = "$(sed -n '2,$p' music/quorv_ogg.bat | md5sum)" ] ||
  { echo "the Wine adaptation must drop exactly the one '@' of line 1"; exit 1; }

(cd music && "$wine" cmd.exe /c quorv_ogg.bat > ../output.txt 2> ../errors.txt) || true
echo "--- script output"; cat output.txt; echo "--- script errors"; cat errors.txt; echo "---"
rm music/lame.exe music/oggenc.exe music/tag.exe music/quorv_ogg.bat

/usr/bin/python3 "$here/music_fixtures.py" check music output.txt
