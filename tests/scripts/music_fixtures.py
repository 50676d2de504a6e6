#!/usr/bin/python3
"""A music folder for the transcoding script's end-to-end test, and the checks of what the script
left behind.

    music_fixtures.py make MUSIC_DIR WINE_WRAPPER LAME_EXE
    music_fixtures.py check MUSIC_DIR SCRIPT_OUTPUT

`make` synthesizes WAVs, encodes them to MP3 with the lame.exe under test (through Wine), tags
them with lame itself or with mutagen (a tag library independent of the TagLib inside tag.exe, so
both sides cannot share a mistake) and writes what each file must become into
MUSIC_DIR/../expected.json. `check` compares the folder against that with Debian's native tools.
"""

import base64
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

from mutagen.apev2 import APEv2
from mutagen.flac import Picture
from mutagen.id3 import APIC, COMM, ID3, TALB, TCOM, TCON, TDRC, TIT2, TPE1, TPE2, TPOS, TRCK, TYER
from mutagen.mp3 import MP3
from mutagen.oggvorbis import OggVorbis

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import winerun  # noqa: E402

ENCODED_BY = "Quorvane (MP3 to OGG)"
# Folder names with every character that cmd.exe treats specially somewhere.
NESTED = os.path.join("Rock & Roll (live)", "50% ^done! [2007]")


def synth_wav(path, seconds, rate=44100, channels=2, seed=1):
    """Music-like test audio: a few tones over quiet noise."""
    rnd = random.Random(seed)
    frames = bytearray()
    for i in range(int(seconds * rate)):
        t = i / rate
        base = 0.3 * math.sin(2 * math.pi * 220 * t) + 0.15 * math.sin(2 * math.pi * 660 * t + seed)
        noise = 0.03 * (rnd.random() - 0.5)
        for c in range(channels):
            v = base * (1.0 if c == 0 else 0.8) + noise
            frames += struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32767))
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def lame_encode(wine, lame, wav, mp3, extra=()):
    # lame.exe runs in the folder of its files, so plain relative names reach it.
    folder = os.path.dirname(os.path.abspath(mp3))
    winerun.run([wine, lame, "--quiet", "-V5", *extra, os.path.relpath(wav, folder),
                 os.path.basename(mp3)], folder, check=True, capture=False)


def cp1251_as_latin1(text):
    """What an old Russian tagger stored: CP1251 bytes in a frame marked ISO-8859-1."""
    return text.encode("cp1251").decode("latin-1")


def write_id3v1(path, title, artist, album, year, comment, track, genre):
    def field(text, size):
        return text.encode("cp1251")[:size].ljust(size, b"\0")
    tag = (b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4)
           + field(comment, 28) + b"\0" + bytes([track, genre]))
    assert len(tag) == 128
    with open(path, "ab") as f:
        f.write(tag)


def tiny_jpeg(path):
    subprocess.run(["convert", "-size", "16x16", "gradient:yellow-blue", path], check=True)
    with open(path, "rb") as f:
        return f.read()


def make(music, wine, lame):
    expected = {}
    os.makedirs(os.path.join(music, NESTED), exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="wav", dir=os.path.dirname(os.path.abspath(music)))

    def song(rel, seconds=3, rate=44100, channels=2, seed=1, extra=()):
        wav = os.path.join(scratch, f"{seed}.wav")
        synth_wav(wav, seconds, rate, channels, seed)
        mp3 = os.path.join(music, rel)
        lame_encode(wine, lame, wav, mp3, extra)
        return mp3

    # ID3v1 only, with the CP1251 bytes of a Russian collection.
    mp3 = song("v1_cp1251.mp3", seed=1)
    write_id3v1(mp3, "Группа крови", "Кино", "Группа крови", "1988", "", 1, 17)
    expected["v1_cp1251"] = {"TITLE": "Группа крови", "ARTIST": "Кино", "ALBUM": "Группа крови",
                             "DATE": "1988", "TRACKNUMBER": "1", "GENRE": "Rock"}

    # ID3v2.3 whose frames say ISO-8859-1 but hold CP1251; a numeric genre.
    mp3 = song(os.path.join(NESTED, "v23 latin1 (cp1251).mp3"), seed=2)
    tags = ID3()
    tags.add(TIT2(encoding=0, text=cp1251_as_latin1("Выхода нет")))
    tags.add(TPE1(encoding=0, text=cp1251_as_latin1("Сплин")))
    tags.add(TALB(encoding=0, text=cp1251_as_latin1("25 кадр")))
    tags.add(TCON(encoding=0, text="(17)"))
    tags.add(TRCK(encoding=0, text="4/12"))
    tags.add(TYER(encoding=0, text="2001"))
    tags.save(mp3, v2_version=3)
    expected[os.path.join(NESTED, "v23 latin1 (cp1251)")] = {
        "TITLE": "Выхода нет", "ARTIST": "Сплин", "ALBUM": "25 кадр", "GENRE": "Rock",
        "TRACKNUMBER": "4", "TRACKTOTAL": "12", "TOTALTRACKS": "12", "DATE": "2001"}

    # ID3v2.4 in UTF-8, with text no single code page holds.
    mp3 = song(os.path.join("Rock & Roll (live)", "v24 utf8 & more.mp3"), seed=3)
    tags = ID3()
    tags.add(TIT2(encoding=3, text="Ελληνικά и 日本語"))
    tags.add(TPE1(encoding=3, text="Ляпис Трубецкой"))
    tags.add(TPE2(encoding=3, text="Various Artists"))
    tags.add(TALB(encoding=3, text="Сборник"))
    tags.add(TPOS(encoding=3, text="2/2"))
    tags.add(TDRC(encoding=3, text="1998"))
    tags.add(TCOM(encoding=3, text="Сергей Михалок"))
    tags.add(COMM(encoding=3, lang="rus", desc="", text="Комментарий"))
    tags.save(mp3, v2_version=4)
    expected[os.path.join("Rock & Roll (live)", "v24 utf8 & more")] = {
        "TITLE": "Ελληνικά и 日本語", "ARTIST": "Ляпис Трубецкой", "ALBUMARTIST": "Various Artists",
        "ALBUM": "Сборник", "DISCNUMBER": "2", "DISCTOTAL": "2", "TOTALDISCS": "2", "DATE": "1998",
        "COMPOSER": "Сергей Михалок",
        "COMMENT": "Комментарий"}

    # ReplayGain in an APE tag, as mp3gain writes it, beside an ID3v2 title.
    mp3 = song("replaygain.mp3", seed=4)
    tags = ID3()
    tags.add(TIT2(encoding=3, text="Loud song"))
    tags.save(mp3, v2_version=3)
    ape = APEv2()
    ape["REPLAYGAIN_TRACK_GAIN"] = "-7.210000 dB"
    ape["REPLAYGAIN_TRACK_PEAK"] = "0.988251"
    ape["REPLAYGAIN_ALBUM_GAIN"] = "-6.500000 dB"
    ape.save(mp3)
    expected["replaygain"] = {"TITLE": "Loud song", "REPLAYGAIN_TRACK_GAIN": "-7.210000 dB",
                              "REPLAYGAIN_TRACK_PEAK": "0.988251",
                              "REPLAYGAIN_ALBUM_GAIN": "-6.500000 dB"}

    # Cover art.
    mp3 = song(os.path.join(NESTED, "cover.mp3"), seed=5)
    jpeg = tiny_jpeg(os.path.join(scratch, "cover.jpg"))
    tags = ID3()
    tags.add(TIT2(encoding=3, text="With cover"))
    tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="front", data=jpeg))
    tags.save(mp3, v2_version=3)
    expected[os.path.join(NESTED, "cover")] = {"TITLE": "With cover",
                                               "_picture": base64.b64encode(jpeg).decode()}

    # Mono at 22.05 kHz, tagged by lame itself.
    song("mono 22k.mp3", rate=22050, channels=1, seed=6,
         extra=("--tt", "Mono song", "--ta", "Lame tagger", "--tg", "Jazz", "--ty", "2005",
                "--tn", "7", "--add-id3v2"))
    expected["mono 22k"] = {"TITLE": "Mono song", "ARTIST": "Lame tagger", "GENRE": "Jazz",
                            "DATE": "2005", "TRACKNUMBER": "7"}

    # An upper-case extension: decoded through "x.mp3", which is the same file on Windows.
    song("LOUD.MP3", seed=7, extra=("--tt", "Upper case", "--add-id3v2"))
    expected["LOUD"] = {"TITLE": "Upper case"}

    # Files that must come through untouched, with no Ogg of their own.
    rnd = random.Random(9)
    broken = {
        "corrupt.mp3": bytes(rnd.getrandbits(8) for _ in range(20000)),
        "empty.mp3": b"",
        os.path.join(NESTED, "not music.mp3"): b"This is a text file, not an MP3.\r\n" * 20,
        "notes.txt": b"Keep me.\r\n",
        "broken beside ogg.mp3": bytes(rnd.getrandbits(8) for _ in range(5000)),
    }
    for rel, data in broken.items():
        with open(os.path.join(music, rel), "wb") as f:
            f.write(data)
    # A broken MP3 beside an existing Ogg of the same name: that Ogg must survive unchanged.
    wav = os.path.join(scratch, "old.wav")
    synth_wav(wav, 2, seed=8)
    subprocess.run(["oggenc", "--quiet", "-q2", "-o", os.path.join(music, "broken beside ogg.ogg"), wav],
                   check=True)
    # Wine's cmd hands a Cyrillic name from a "for /F" loop over as Latin-1 letters ("Àðèÿ"); the
    # tools find the one file that turns into it, so the song converts under its real name.
    song("Ария.mp3", seed=10)
    expected["Ария"] = {}

    untouched = {}
    for rel in list(broken) + ["broken beside ogg.ogg"]:
        with open(os.path.join(music, rel), "rb") as f:
            untouched[rel] = base64.b64encode(f.read()).decode()

    durations = {stem: MP3(os.path.join(music, stem + (".MP3" if stem == "LOUD" else ".mp3"))).info.length
                 for stem in expected}
    mp3_count = sum(1 for _, _, files in os.walk(music) for n in files if n.lower().endswith(".mp3"))
    shutil.rmtree(scratch)
    with open(os.path.join(os.path.dirname(os.path.abspath(music)), "expected.json"), "w") as f:
        json.dump({"converted": expected, "durations": durations, "untouched": untouched,
                   "mp3_count": mp3_count}, f, ensure_ascii=False, indent=1)


def check(music, output_file):
    with open(os.path.join(os.path.dirname(os.path.abspath(music)), "expected.json")) as f:
        expected = json.load(f)
    failures = []

    for stem, tags in expected["converted"].items():
        ogg = os.path.join(music, stem + ".ogg")
        for ext in (".mp3", ".MP3"):
            if os.path.exists(os.path.join(music, stem + ext)):
                failures.append(f"{stem}{ext}: still there after a successful conversion")
        if not os.path.exists(ogg):
            failures.append(f"{stem}.ogg: missing")
            continue
        info = subprocess.run(["ogginfo", ogg], capture_output=True, text=True)
        if info.returncode != 0:
            failures.append(f"{stem}.ogg: ogginfo rejects it:\n{info.stdout}")
        vorbis = OggVorbis(ogg)
        if abs(vorbis.info.length - expected["durations"][stem]) > 0.1:
            failures.append(f"{stem}.ogg: {vorbis.info.length:.3f} s, the MP3 had "
                            f"{expected['durations'][stem]:.3f} s")
        comments = {k.upper(): v for k, v in vorbis.tags.items()}
        for key, value in list(tags.items()) + [("ENCODEDBY", ENCODED_BY)]:
            if key == "_picture":
                pictures = comments.get("METADATA_BLOCK_PICTURE", [])
                datas = [Picture(base64.b64decode(p)).data for p in pictures]
                if base64.b64decode(value) not in datas:
                    failures.append(f"{stem}.ogg: the cover art did not arrive")
            elif comments.get(key) != [value]:
                failures.append(f"{stem}.ogg: {key}={comments.get(key)!r}, expected [{value!r}]")
        expected_rate = reference_q0_bitrate(vorbis)
        if vorbis.info.bitrate != expected_rate:
            failures.append(f"{stem}.ogg: nominal bitrate {vorbis.info.bitrate}, "
                            f"Debian's oggenc -q0 gives {expected_rate}")

    for rel, data in expected["untouched"].items():
        path = os.path.join(music, rel)
        if not os.path.exists(path):
            failures.append(f"{rel}: gone")
        else:
            with open(path, "rb") as f:
                if f.read() != base64.b64decode(data):
                    failures.append(f"{rel}: changed")
        if rel.lower().endswith(".mp3"):
            stem = rel[:-4]
            if os.path.exists(os.path.join(music, stem + ".ogg")) and stem + ".ogg" not in expected["untouched"]:
                failures.append(f"{rel}: an Ogg file was left for it")
    leftovers = [os.path.join(d, n) for d, _, files in os.walk(music) for n in files
                 if n.lower().endswith((".tmp", ".part", ".wav"))]
    if leftovers:
        failures.append(f"temporary files left behind: {leftovers}")

    with open(output_file, encoding="utf-8", errors="replace") as f:
        output = f.read()
    banners = output.count("Quorvane v1.6 [07.12.2007], (c) 2007 Quorvane team")
    if banners != expected["mp3_count"]:
        failures.append(f"the banner appeared {banners} times for {expected['mp3_count']} MP3 files")

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"ok: {len(expected['converted'])} songs converted, {len(expected['untouched'])} files untouched")


# The nominal bitrate in a Vorbis header follows from quality, channels and rate; Debian's oggenc
# at -q0 tells what it must be for each layout met.
_reference_rates = {}


def reference_q0_bitrate(vorbis):
    key = (vorbis.info.channels, vorbis.info.sample_rate)
    if key not in _reference_rates:
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, "ref.wav")
            synth_wav(wav, 1, rate=key[1], channels=key[0])
            ogg = os.path.join(tmp, "ref.ogg")
            subprocess.run(["oggenc", "--quiet", "-q0", "-o", ogg, wav], check=True)
            _reference_rates[key] = OggVorbis(ogg).info.bitrate
    return _reference_rates[key]


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "make":
        make(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "check":
        check(*sys.argv[2:])
    else:
        sys.exit(__doc__)
