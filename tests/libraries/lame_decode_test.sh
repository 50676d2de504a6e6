#!/usr/bin/env bash
# Our lame.exe under Wine decodes every kind of MP3 to exactly the samples of Debian's lame: its
# decoder is patched for speed (thirdparty/patches/lame-decoder-speed.patch), and the patch must
# not move a single sample. The cases cover what the patch touches: the synthesis at every rate
# and channel layout (MPEG-1, 2 and 2.5, Layer III and Layer II), the Huffman tables of long and
# short blocks and the count1 region at low and high bit rates, samples that clip, and
# streams that are cut or damaged, where the decoder runs past a part's bits.
# Its progress on the console comes every 100 frames and ends with the whole count.
#   lame_decode_test.sh WINE_WRAPPER LAME_EXE WORK_DIR
set -euo pipefail
wine=$1 lame=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work"

lavfi() { ffmpeg -v error -y -f lavfi -i "$1" "${@:2}"; }
# Pink noise in bursts (short blocks at every onset), a chord over quiet noise (long blocks,
# little in the count1 region), and full-scale square waves whose decoding overshoots.
lavfi "anoisesrc=d=6:c=pink:r=44100:a=0.4:seed=3,volume=volume='0.01+0.99*exp(-6*mod(t\,0.5))':eval=frame" \
  -ac 2 -c:a pcm_s16le bursts.wav
ffmpeg -v error -y -f lavfi -i "sine=f=330:d=6:r=44100" -f lavfi -i "sine=f=495:d=6:r=44100" \
  -f lavfi -i "anoisesrc=d=6:r=44100:a=0.02:seed=5" \
  -filter_complex "[0][1]amerge=inputs=2,volume=0.5[t];[t][2]amix=inputs=2:normalize=0" \
  -ac 2 -c:a pcm_s16le chord.wav
lavfi "aevalsrc=exprs='if(lt(mod(t*110\,1)\,0.5)\,0.999\,-0.999)|if(lt(mod(t*147\,1)\,0.5)\,0.999\,-0.999)':d=4:s=44100" \
  -c:a pcm_s16le square.wav

# name | how the MP3 is made (in the work folder)
cases=(
  "vbr_joint_44k|lame --quiet -V2 bursts.wav vbr_joint_44k.mp3"
  "cbr320_stereo_44k|lame --quiet -b320 -m s bursts.wav cbr320_stereo_44k.mp3"
  "cbr128_forced_ms|lame --quiet -b128 -m f chord.wav cbr128_forced_ms.mp3"
  "vbr_low_32k|lame --quiet -V9 --resample 32 chord.wav vbr_low_32k.mp3"
  "mono_22k_mpeg2|lame --quiet -m m --resample 22.05 -V5 bursts.wav mono_22k_mpeg2.mp3"
  "stereo_16k_mpeg2|lame --quiet -V7 --resample 16 bursts.wav stereo_16k_mpeg2.mp3"
  "mono_11k_mpeg25|lame --quiet -m m -b 64 --resample 11.025 bursts.wav mono_11k_mpeg25.mp3"
  "stereo_8k_mpeg25|lame --quiet -b 16 --resample 8 chord.wav stereo_8k_mpeg25.mp3"
  "clipping_v0|lame --quiet -V0 square.wav clipping_v0.mp3"
  "layer2_stereo_48k|ffmpeg -v error -y -i bursts.wav -ar 48000 -c:a mp2 -b:a 192k -f mp2 layer2_stereo_48k.mp3"
  "layer2_mono_22k|ffmpeg -v error -y -i chord.wav -ar 22050 -ac 1 -c:a mp2 -b:a 64k -f mp2 layer2_mono_22k.mp3"
  "cut_mid_frame|head -c 70001 vbr_joint_44k.mp3 >cut_mid_frame.mp3"
  "damaged_bytes|python3 -c 'import random,sys; d=bytearray(open(\"cbr320_stereo_44k.mp3\",\"rb\").read()); r=random.Random(9); [d.__setitem__(p, d[p] ^ r.randrange(1, 256)) for p in r.sample(range(2000, len(d)), 60)]; open(\"damaged_bytes.mp3\",\"wb\").write(d)'"
  "garbage_between_frames|python3 -c 'd=open(\"vbr_joint_44k.mp3\",\"rb\").read(); open(\"garbage_between_frames.mp3\",\"wb\").write(d[:40000] + bytes(range(256)) * 8 + d[40000:])'"
)

failed=0
for entry in "${cases[@]}"; do
  name=${entry%%|*} make=${entry#*|}
  bash -c "$make"
  lame --quiet --decode "$name.mp3" "$name.debian.wav" 2>/dev/null ||
    { echo "FAIL $name: Debian's lame cannot decode the fixture"; failed=1; continue; }
  if ! "$wine" "$lame" --quiet --decode "$name.mp3" "$name.ours.wav"; then
    echo "FAIL $name: lame.exe failed"; failed=1; continue
  fi
  /usr/bin/python3 - "$name" "$name.ours.wav" "$name.debian.wav" "$here/../machine32" <<'PY' || failed=1
import array, sys
sys.path.insert(0, sys.argv[4])
from compare_audio import data_offset  # the release tests' reading of a WAV's chunks

def samples(path):
    data = open(path, "rb").read()
    start = data_offset(data)  # at the data chunk's size field
    return data[:start - 4], data[start + 4:]

name = sys.argv[1]
(ours_head, ours), (theirs_head, theirs) = samples(sys.argv[2]), samples(sys.argv[3])
if ours_head != theirs_head:
    sys.exit(f"FAIL {name}: the WAV headers differ")
if len(theirs) < 4 * 8000:
    sys.exit(f"FAIL {name}: fixture too short ({len(theirs)} bytes of samples)")
if ours != theirs:
    a, b = array.array("h", ours[: len(ours) // 2 * 2]), array.array("h", theirs[: len(theirs) // 2 * 2])
    first = next((i for i, (p, q) in enumerate(zip(a, b)) if p != q), min(len(a), len(b)))
    sys.exit(f"FAIL {name}: {len(a)} samples against Debian's {len(b)}; the first difference at sample {first}")
if name.startswith("clipping"):
    values = array.array("h", ours)
    clipped = values.count(32767) + values.count(-32768)
    if clipped == 0:
        sys.exit(f"FAIL {name}: the fixture does not clip")
print(f"ok   {name}: {len(ours) // 2} samples, the same as Debian's lame")
PY
done

# The progress on the console: a line every 100 frames (not one per frame), and the last one with
# the whole count, whatever frame it ends on.
"$wine" "$lame" --decode vbr_joint_44k.mp3 progress.wav 2>progress.txt
/usr/bin/python3 - progress.txt <<'PY' || failed=1
import re, sys
text = open(sys.argv[1], "rb").read().decode("ascii", "replace")
lines = re.findall(r"Frame#\s*(\d+)/(\d+)", text)
if not lines:
    sys.exit(f"FAIL progress: no Frame# line in {text!r}")
done, total = map(int, lines[-1])
if done != total or total < 200:
    sys.exit(f"FAIL progress: the last line says {done}/{total}")
if len(lines) > total // 100 + 2:
    sys.exit(f"FAIL progress: {len(lines)} lines for {total} frames")
print(f"ok   progress: {len(lines)} lines for {total} frames, the last {done}/{total}")
PY
exit $failed
