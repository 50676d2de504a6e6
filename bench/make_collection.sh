#!/usr/bin/env bash
# Makes the collection of the collection bench (bench/collection.sh) from the bench's inputs
# (bench/make_inputs.sh) with Debian's ffmpeg and LAME:
#   bench/make_collection.sh INPUTS_DIR DIR
# DIR/songs/: twelve songs of 20 to 90 s (625 s in all), cut at different places from the
# music-like and the noise-like 240 s inputs, LAME -V2 with ID3 tags, in folders nested up to
# three deep with spaces in their names, as a music collection is kept. Remade only when this
# file or the inputs change.
set -euo pipefail
export LC_ALL=C
inputs=$1 dir=$2
[ -f "$inputs/.made" ] || { echo "make_collection: run bench/make_inputs.sh first" >&2; exit 2; }
stamp=$(cat "$0" "$inputs/.made" | sha256sum | cut -c1-16)
if [ "$(cat "$dir/.made" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi
rm -rf "$dir" && mkdir -p "$dir/songs"

# folder/file | input | start (s) | length (s)
songs=(
  "Harbour Lights/Low Tide/01 Pilings.mp3|song|0|90"
  "Harbour Lights/Low Tide/02 Fog Horn.mp3|noise|10|20"
  "Harbour Lights/Low Tide/03 Rope Walk.mp3|song|95|45"
  "Harbour Lights/Singles/Breakwater.mp3|noise|60|75"
  "Various/Night Drive/CD 1/01 Overpass.mp3|song|140|25"
  "Various/Night Drive/CD 1/02 Sodium.mp3|noise|100|60"
  "Various/Night Drive/CD 2/01 Toll Road.mp3|song|30|85"
  "Various/Night Drive/CD 2/02 Exit Ramp.mp3|noise|150|30"
  "Marsh Choir/Reeds/01 Heron.mp3|song|185|55"
  "Marsh Choir/Reeds/02 Peat.mp3|noise|200|35"
  "Marsh Choir/Reeds/03 Sluice.mp3|song|60|40"
  "Rain on Tin.mp3|noise|0|65"
)
track=0
for entry in "${songs[@]}"; do
  IFS='|' read -r path input start length <<<"$entry"
  track=$((track + 1))
  mkdir -p "$dir/songs/$(dirname "$path")"
  ffmpeg -nostdin -v error -y -ss "$start" -t "$length" -i "$inputs/$input.wav" -c:a pcm_s16le "$dir/cut.wav"
  title=$(basename "$path" .mp3)
  lame --quiet -V2 --add-id3v2 --tt "${title#[0-9][0-9] }" --ta "${path%%/*}" --tl "Collection bench" \
    --ty 2007 --tn "$track/${#songs[@]}" --tg Electronic "$dir/cut.wav" "$dir/songs/$path"
done
rm "$dir/cut.wav"
echo "$stamp" > "$dir/.made"
