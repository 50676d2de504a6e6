#!/usr/bin/env bash
# The release tests: the i686 programs of the release build run in the emulated machine.
#   release_tests.sh run JOB_DIR RELEASE_DIR WINE_WRAPPER WRITE_SCRIPT_EXE LAME_EXE_X86_64
#   release_tests.sh check PART JOB_DIR RELEASE_DIR WINE_WRAPPER OGGENC_EXE_X86_64
#   release_tests.sh programs RELEASE_DIR    prints "NAME PATH" of each release program (the
#                                            bench takes lame.exe and oggenc.exe from it)
# `run` makes every input on this machine (the music folder with the fixture maker of the
# transcoding test, a WAV, an MP3), copies the release's programs in, boots the machine once and
# lets release_job.sh run each part's Windows side there. `check PART` then judges one part from
# what the guest left: the guest's log and status, and the checks that run here with Debian's
# tools. Parts: transcode oggenc_audio lame_pipe ui_faults programs_are_the_build gui_SCENARIO.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../scripts" && pwd)

# The release programs and the guest's name for each (bin/NAME in the job folder).
release_programs() {  # RELEASE_DIR
  local rel=$1 deps
  deps=$(sed -n 's/^QUORVANE_DEPS:PATH=//p' "$rel/CMakeCache.txt")
  printf '%s\n' "quorvane-setup.exe $rel/app/quorvane-setup.exe" \
    "lame.exe $deps/bin/lame.exe" \
    "oggenc.exe $rel/payloads/oggenc/oggenc.exe" \
    "tag.exe $rel/payloads/tag/tag.exe" \
    "gui_driver.exe $rel/tests/machine32/gui_driver.exe" \
    "ui_fault_test.exe $rel/tests/machine32/ui_fault_test.exe"
}

run() {
  local job=$1 rel=$2 wine=$3 write_script=$4 lame64=$5
  rm -rf "$job"
  mkdir -p "$job/bin" "$job/parts"
  job=$(cd "$job" && pwd)
  local name path
  while read -r name path; do
    [ -f "$path" ] || { echo "missing release program $path"; exit 1; }
    cp "$path" "$job/bin/$name"
  done < <(release_programs "$rel")
  cp "$here/release_job.sh" "$job/job.sh"
  cp "$here/../gui/run_gui.sh" "$here/../gui/shots.sh" "$job/bin/"

  # The transcoding script over the fixture corpus of the transcoding test, made here with the
  # x86_64 lame.exe; only the script and the three i686 tools run in the guest.
  local t=$job/parts/transcode
  mkdir -p "$t/music"
  (cd "$t" && /usr/bin/python3 "$scripts/music_fixtures.py" make music "$wine" "$lame64")
  (cd "$t" && "$wine" "$write_script" quorv_ogg.bat)
  # Wine 8's cmd runs a multi-line loop body opened with "do @(" only once, unexpanded; on
  # Windows it is valid. As in the transcoding test, exactly that one '@' goes, checked below.
  sed $'1s/ do @(\r$/ do (\r/' "$t/quorv_ogg.bat" >"$t/music/quorv_ogg.bat"
  [ "$(wc -c <"$t/quorv_ogg.bat")" -eq $(($(wc -c <"$t/music/quorv_ogg.bat") + 1)) ] &&
    [ "$(sed -n '2,$p' "$t/quorv_ogg.bat" | md5sum)" = "$(sed -n '2,$p' "$t/music/quorv_ogg.bat" | md5sum)" ] ||
    { echo "the Wine adaptation must drop exactly the one '@' of line 1"; exit 1; }

  # 20 s of music-like stereo sound (tones over noise, fixed seed) and its MP3 by Debian's LAME.
  mkdir -p "$job/parts/oggenc_audio" "$job/parts/lame_pipe"
  ffmpeg -v error -f lavfi -i "sine=f=220:d=20:r=44100" -f lavfi -i "sine=f=331:d=20:r=44100" \
    -f lavfi -i "anoisesrc=d=20:c=pink:a=0.05:seed=7:r=44100" \
    -filter_complex "[0][1]amerge=inputs=2,volume=0.4[t];[t][2]amix=inputs=2:normalize=0" \
    -ac 2 -c:a pcm_s16le -y "$job/parts/oggenc_audio/in.wav"
  lame --quiet -V2 "$job/parts/oggenc_audio/in.wav" "$job/parts/lame_pipe/in.mp3"

  mkdir -p "$job/parts/gui" "$job/parts/ui_faults"
  "$here/run.sh" "$job" "${QUORVANE_MACHINE32_SECONDS:-1500}"
}

show() {  # FILE TITLE: prints a file the guest wrote, if there
  [ -f "$1" ] || return 0
  echo "--- $2"
  cat "$1"
}

# The guest's status for a part; fails the check with the guest's log when it is not 0.
guest_part() {  # JOB PART
  local dir=$1/parts/$2
  show "$dir/log" "what the guest printed"
  [ -f "$dir/status" ] || { echo "FAIL: the guest never ran this part (see $1/.machine/output.txt)"; exit 1; }
  local status
  status=$(cat "$dir/status")
  [ "$status" = 0 ] || { echo "FAIL: exit status $status in the guest"; exit 1; }
}

check() {
  local part=$1 job=$2 rel=$3 wine=$4 oggenc64=$5
  [ -f "$job/.machine/status" ] ||
    { echo "FAIL: the emulated machine did not finish its job"; show "$job/.machine/output.txt" "job output"; exit 1; }
  case $part in
    transcode)
      local t=$job/parts/transcode
      guest_part "$job" transcode
      show "$t/output.txt" "script output"; show "$t/errors.txt" "script errors"; echo "---"
      rm -f "$t/music/lame.exe" "$t/music/oggenc.exe" "$t/music/tag.exe" "$t/music/quorv_ogg.bat"
      (cd "$t" && /usr/bin/python3 "$scripts/music_fixtures.py" check music output.txt) ;;
    oggenc_audio)
      # The release's libvorbis computes with SSE2 as the x86_64 build does: the same WAV must
      # decode to the same samples from both encoders.
      local d=$job/parts/oggenc_audio
      guest_part "$job" oggenc_audio
      (cd "$d" && rm -f x86_64.ogg && "$wine" "$oggenc64" --quiet -q0 -o x86_64.ogg in.wav)
      oggdec --quiet --raw -o "$d/i686.raw" "$d/i686.ogg"
      oggdec --quiet --raw -o "$d/x86_64.raw" "$d/x86_64.ogg"
      /usr/bin/python3 "$here/compare_audio.py" samples "$d/i686.raw" "$d/x86_64.raw" 20 ;;
    lame_pipe)
      local d=$job/parts/lame_pipe
      guest_part "$job" lame_pipe
      /usr/bin/python3 "$here/compare_audio.py" wav-pipe "$d/file.wav" "$d/pipe.wav" 20
      # The release's decoder, patched for speed, decodes to exactly Debian's samples.
      lame --quiet --decode "$d/in.mp3" "$d/debian.wav"
      /usr/bin/python3 "$here/compare_audio.py" wav-samples "$d/file.wav" "$d/debian.wav" 20 ;;
    ui_faults)
      guest_part "$job" ui_faults ;;
    gui_*)
      guest_part "$job" "$part"
      echo "screenshots: $job/parts/gui/work/shots/" ;;
    programs_are_the_build)
      # What the guest ran is byte for byte what the build made.
      show "$job/parts/hashes.txt" "SHA-256 in the guest"
      local name path want got bad=0
      while read -r name path; do
        want=$(sha256sum <"$path" | cut -d' ' -f1)
        got=$(awk -v n="bin/$name" '$2 == n {print $1}' "$job/parts/hashes.txt")
        if [ "$want" = "$got" ]; then echo "ok   $name = $path"
        else echo "FAIL $name: the guest ran ${got:-nothing}, the build has $want ($path)"; bad=1; fi
      done < <(release_programs "$rel")
      return $bad ;;
    *) echo "unknown part $part"; exit 2 ;;
  esac
}

mode=${1:?usage: release_tests.sh run|check|programs ...}
shift
case $mode in
  run) run "$@" ;;
  check) check "$@" ;;
  programs) release_programs "${1:?usage: release_tests.sh programs RELEASE_DIR}" ;;
  *) echo "usage: release_tests.sh run|check|programs ..." >&2; exit 2 ;;
esac
