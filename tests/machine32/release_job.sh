#!/bin/bash
# The guest's side of the release tests (release_tests.sh copies it in as job.sh): runs each
# part's Windows programs from bin/ under 32-bit Wine and leaves parts/PART/{log,status}.
# Exits 0 once every part has run; the parts' checks judge the results on the host.
cd "$(dirname "$0")"
sha256sum bin/* >parts/hashes.txt

part() {  # NAME COMMAND...: runs COMMAND in parts/NAME
  local name=$1; shift
  mkdir -p "parts/$name"
  echo "machine32: part $name at $(cut -d' ' -f1 /proc/uptime) s"
  (cd "parts/$name" && "$@") >"parts/$name/log" 2>&1
  echo $? >"parts/$name/status"
}

transcode() {
  cp ../../bin/lame.exe ../../bin/oggenc.exe ../../bin/tag.exe music/
  cd music && wine cmd.exe /c quorv_ogg.bat >../output.txt 2>../errors.txt
  echo "cmd.exe ended with $?"
}
part transcode transcode

part oggenc_audio wine ../../bin/oggenc.exe --quiet -q0 -o i686.ogg in.wav

lame_pipe() {
  wine ../../bin/lame.exe --quiet --decode in.mp3 file.wav || return
  # Through a real pipe, which cannot be rewound, as in the script's `lame ... - | oggenc`.
  set -o pipefail
  wine ../../bin/lame.exe --quiet --decode in.mp3 - | cat >pipe.wav
}
part lame_pipe lame_pipe

part ui_faults wine ../../bin/ui_fault_test.exe

# Emulation runs programs 5-7 times slower than native: the driver's waits stretch by that much.
export QUORVANE_GUI_SLOWDOWN=6
for scenario in window root error portable close picker; do
  part "gui_$scenario" bash ../../bin/run_gui.sh wine ../../bin/gui_driver.exe ../../bin/quorvane-setup.exe \
    ../gui/work "$scenario"
done
exit 0
