#!/usr/bin/env bash
# LAME's own lame.exe under Wine: encodes a generated WAV to MP3, and `lame --decode x.mp3 -`
# writes to stdout exactly the WAV it writes into a file. Only the two size fields may differ:
# a pipe cannot be rewound, so the streamed header carries placeholders there.
#   lame_pipe_test.sh WINE_WRAPPER LAME_EXE WORK_DIR
set -euo pipefail
wine=$1 lame=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work"

/usr/bin/python3 - <<'PY'
import math, random, struct, wave
random.seed(7)
rate = 44100
with wave.open("tone.wav", "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    for i in range(rate * 2):
        s = 0.4 * math.sin(2 * math.pi * 440 * i / rate) + 0.05 * (random.random() - 0.5)
        v = int(s * 32767)
        frames += struct.pack("<hh", v, -v)
    w.writeframes(bytes(frames))
PY

"$wine" "$lame" --quiet -V2 tone.wav tone.mp3
head -c 3 tone.mp3 | od -An -tx1 | grep -Eq '49 44 33|ff f[2-9a-f]' || { echo "tone.mp3 is no MP3"; exit 1; }

"$wine" "$lame" --quiet --decode tone.mp3 file.wav
"$wine" "$lame" --quiet --decode tone.mp3 - > pipe.wav

# The same comparison as the release test of the 32-bit lame.exe.
/usr/bin/python3 "$here/../machine32/compare_audio.py" wav-pipe file.wav pipe.wav 2
