#!/usr/bin/env bash
# Makes the bench's inputs with Debian's ffmpeg and LAME:
#   bench/make_inputs.sh DIR
# - DIR/song.mp3: 240 s of music-like stereo (pink noise with drum-like swells, a stepping bass, a
#   plucked melody and a held chord, placed differently left and right), LAME -V2;
#   DIR/song.wav: the same decoded by Debian's LAME, the input of the encoder-only runs;
#   DIR/song25.mp3 and DIR/song25.wav: the song's first 25 s made the same way, for the runs in
#   the emulated machine (which runs programs 5-7 times slower);
# - DIR/noise.mp3 and DIR/noise.wav: 240 s of noise-like stereo (white and pink noise, different
#   left and right, slowly rising and falling like rain or a crowd), LAME -V2, made the same way:
#   the encoder's hardest kind of input, where it finds no tones and codes nearly every band;
# - DIR/clips/clip01.mp3 ... clip50.mp3: 50 pieces of 10 s each made the same way with their own
#   seed and key, LAME -V2 with ID3 tags, so the script's tag step has work to do;
#   DIR/clips_wav/: the same clips decoded by Debian's LAME.
# The inputs are remade only when this file changes.
set -euo pipefail
# Only native tools run here; the Wine session's Russian locale would make awk print the key's
# decimal comma into ffmpeg's expressions.
export LC_ALL=C
dir=$1
stamp=$(sha256sum "$0" | cut -c1-16)
if [ "$(cat "$dir/.made" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi
rm -rf "$dir" && mkdir -p "$dir/clips" "$dir/clips_wav"
cd "$dir"

# synth SECONDS SEED OUT.wav: 44.1 kHz 16-bit stereo.
synth() {
  local seconds=$1 seed=$2 out=$3
  local key
  key=$(awk -v s="$seed" 'BEGIN { printf "%.6f", 2 ^ ((s % 7) / 12) }')   # a different key per seed
  local bass="0.20*sin(2*PI*t*55*$key*pow(2\,floor(mod(t/2\,4))*5/12))"
  local melody="0.13*sin(2*PI*t*440*$key*pow(2\,floor(mod(t*4+$seed\,8))*2/12))*exp(-5*mod(t\,0.25))"
  local chord="0.05*(sin(2*PI*t*261.63*$key)+sin(2*PI*t*329.63*$key)+sin(2*PI*t*392.00*$key))"
  ffmpeg -nostdin -v error -y \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.5:sample_rate=44100:seed=$((seed * 2 + 1)):duration=$seconds" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.5:sample_rate=44100:seed=$((seed * 2 + 2)):duration=$seconds" \
    -f lavfi -i "aevalsrc=exprs='$bass+0.8*$melody+0.6*$chord|$bass+0.5*$melody+$chord':s=44100:d=$seconds" \
    -filter_complex "[0][1]amerge=inputs=2,volume=volume='0.05+0.25*exp(-8*mod(t\,0.5))':eval=frame[n];[n][2]amix=inputs=2:normalize=0,alimiter=limit=0.95[out]" \
    -map "[out]" -c:a pcm_s16le "$out"
}

synth 240 1 song_source.wav
lame --quiet -V2 --tt "Bench song" --ta "Quorvane bench" song_source.wav song.mp3
lame --quiet --decode song.mp3 song.wav
ffmpeg -nostdin -v error -y -i song_source.wav -t 25 -c:a pcm_s16le song25_source.wav
lame --quiet -V2 --tt "Bench song, 25 s" --ta "Quorvane bench" song25_source.wav song25.mp3
lame --quiet --decode song25.mp3 song25.wav
rm song_source.wav song25_source.wav

ffmpeg -nostdin -v error -y \
  -f lavfi -i "anoisesrc=color=white:amplitude=0.35:sample_rate=44100:seed=11:duration=240" \
  -f lavfi -i "anoisesrc=color=pink:amplitude=0.5:sample_rate=44100:seed=12:duration=240" \
  -f lavfi -i "anoisesrc=color=white:amplitude=0.35:sample_rate=44100:seed=13:duration=240" \
  -f lavfi -i "anoisesrc=color=pink:amplitude=0.5:sample_rate=44100:seed=14:duration=240" \
  -filter_complex "[0][1]amix=inputs=2:normalize=0[l];[2][3]amix=inputs=2:normalize=0[r];[l][r]amerge=inputs=2,volume=volume='0.55+0.4*sin(2*PI*t/23)':eval=frame,alimiter=limit=0.95[out]" \
  -map "[out]" -c:a pcm_s16le noise_source.wav
lame --quiet -V2 --tt "Bench noise" --ta "Quorvane bench" noise_source.wav noise.mp3
lame --quiet --decode noise.mp3 noise.wav
rm noise_source.wav

for i in $(seq -w 1 50); do
  synth 10 $((100 + 10#$i)) "clips_wav/source$i.wav"
  lame --quiet -V2 --add-id3v2 --tt "Clip $i" --ta "Quorvane bench" --tl "Fifty clips" \
    --ty 2007 --tn "$i/50" --tg Electronic "clips_wav/source$i.wav" "clips/clip$i.mp3"
  lame --quiet --decode "clips/clip$i.mp3" "clips_wav/clip$i.wav"
  rm "clips_wav/source$i.wav"
done

echo "$stamp" > .made
