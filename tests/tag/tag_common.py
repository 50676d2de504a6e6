"""What the groups of tag.exe's tests share: the fixtures, running tag.exe under Wine, and
looking at its results with tools other than tag.exe.

    tag_copy_test.py | tag_fields_test.py | tag_failures_test.py
        WINE_WRAPPER TAG_EXE LAME_EXE OGGENC_EXE HOLD_FILE_EXE WORK_DIR [TEST_CLASS...]

The MP3 sources are encoded by the lame.exe under test from a synthesized WAV and tagged by lame
itself (on a Russian system it stores CP1251 bytes in its tags), by mutagen, or byte by byte where
no tagger writes the format any more (ID3v2.2, a bare ID3v1; tag_sources.py). tag.exe takes an Ogg
for an MP3's conversion only with the records that lame.exe and oggenc.exe leave in the folder's
quorvane.state, so the Ogg targets come from the script's own pipe with the tools under test, made
once and copied along with their records; Debian's native oggenc makes the Oggs that nothing
vouches for. What tag.exe writes is read back with Debian's native vorbiscomment, ogginfo and
oggdec and with mutagen, never with TagLib, so the tool and its check cannot share a mistake.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import base64
import glob
import hashlib
import math
import os
import shutil
import struct
import subprocess
import sys
import unittest
import wave

from mutagen.flac import Picture
from mutagen.oggvorbis import OggVorbis

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import winerun  # noqa: E402

WINE = TAG = LAME = OGGENC = HOLD = WORK = None
ENCODED_BY = "Quorvane (MP3 to OGG)"
SCRIPT_FIELD = "ENCODEDBY=" + ENCODED_BY
ANY = object()  # a field that must be there, whatever its value (lame's own notes)
# 2004-05-06 07:08:09 UTC: a source date no fixture has by accident.
SOURCE_TIME = 1083827289


# ---------------------------------------------------------------------------------------------
# Fixtures

def synth_wav(path, seconds=1.0, rate=44100, channels=2, pitch=330):
    frames = bytearray()
    for i in range(int(seconds * rate)):
        v = 0.3 * math.sin(2 * math.pi * pitch * i / rate) + 0.1 * math.sin(2 * math.pi * 3 * pitch * i / rate)
        frames += struct.pack("<h", int(v * 32767)) * channels
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def lame_encode(wav, mp3, *tag_options):
    folder = os.path.dirname(mp3)
    winerun.run([WINE, LAME, "--quiet", "-b", "64", *tag_options,
                 os.path.relpath(wav, folder), os.path.basename(mp3)], folder, check=True,
                capture=False)


def cp1251_in_latin1(text):
    """What an old Russian tagger stored: CP1251 bytes in a frame marked ISO-8859-1."""
    return text.encode("cp1251").decode("latin-1")


def id3v1_block(title="", artist="", album="", year="", comment="", track=0, genre=255, pad=b"\0"):
    def field(text, size):
        return text.encode("cp1251")[:size].ljust(size, pad)
    block = (b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4)
             + field(comment, 28) + b"\0" + bytes([track, genre]))
    assert len(block) == 128
    return block


def append(path, data):
    with open(path, "ab") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v22_block(frames):
    """An ID3v2.2 tag (three-letter frame IDs, three-byte sizes), which no current tagger writes."""
    body = b"".join(fid + len(data).to_bytes(3, "big") + data for fid, data in frames) + b"\0" * 64
    return b"ID3\x02\x00\x00" + syncsafe(len(body)) + body


def convert(folder, mp3):
    """The script's pipe over folder/mp3 with the tools under test: the path of oggenc.exe's
    result, which waits beside the Ogg's name until tag.exe accepts it."""
    stem = mp3[:mp3.rfind(".")]
    assert winerun.convert_with_tools(WINE, LAME, OGGENC, folder, mp3) == (0, 0), f"the pipe failed on {mp3}"
    waiting = glob.glob(os.path.join(glob.escape(folder), glob.escape(stem + ".ogg.")) + "*.quorvane-new")
    assert len(waiting) == 1, f"oggenc.exe left {waiting} for {mp3}"
    return waiting[0]


class Fixtures:
    """Made once per run: a WAV, an untagged MP3 from lame.exe, its conversion by the script's
    pipe (lame.exe, oggenc.exe) with the folder's records of it, the same MP3 decoded by Debian's
    lame, and small images. On demand, the conversion of another MP3 of the same length."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.wav = os.path.join(folder, "tone.wav")
        synth_wav(self.wav)
        self.mp3 = os.path.join(folder, "plain.mp3")
        lame_encode(self.wav, self.mp3)
        # tag.exe takes an Ogg only for a proven conversion of the MP3: the records of lame.exe
        # and oggenc.exe in quorvane.state. They name the Ogg's audio, not its comments, so its
        # copies may carry any fields; oggenc.exe's own ENCODER note goes, so that the fields a
        # test finds are those it wrote.
        self.ogg = os.path.join(folder, "plain.ogg")
        subprocess.run(["vorbiscomment", "-w", "-c", "/dev/null", convert(folder, "plain.mp3"), self.ogg],
                       check=True)
        self.state = os.path.join(folder, STATE)
        # The same audio as Debian's lame decodes it, for Oggs that nothing vouches for.
        self.decoded = os.path.join(folder, "plain.decoded.wav")
        subprocess.run(["lame", "--quiet", "--decode", self.mp3, self.decoded], check=True)
        self.jpeg_path = os.path.join(folder, "cover.jpg")
        subprocess.run(["convert", "-size", "16x16", "gradient:red-blue", self.jpeg_path], check=True)
        self.jpeg = read(self.jpeg_path)
        png_path = os.path.join(folder, "back.png")
        subprocess.run(["convert", "-size", "8x8", "xc:green", png_path], check=True)
        self.png = read(png_path)
        noise = bytearray()
        while len(noise) < 300_000:
            noise += hashlib.sha256(bytes(noise[-32:])).digest()
        self.big_jpeg = b"\xff\xd8\xff\xe0" + bytes(noise)
        self.pcm = decoded_pcm(self.ogg)
        self._other = None

    def other_conversion(self):
        """(Ogg, state file): the tools' conversion of another song of the same length as plain.mp3,
        with its records."""
        if self._other is None:
            folder = os.path.join(self.folder, "other")
            os.makedirs(folder)
            wav = os.path.join(folder, "other.wav")
            synth_wav(wav, pitch=523)
            lame_encode(wav, os.path.join(folder, "other.mp3"))
            self._other = convert(folder, "other.mp3"), os.path.join(folder, STATE)
        return self._other


FIX = None  # the Fixtures, made by main()


# ---------------------------------------------------------------------------------------------
# Running tag.exe and looking at its results with independent tools

def run_tag(*args, cwd):
    p = winerun.run([WINE, TAG, *args], cwd)
    # Without a console, tag.exe prints in the ANSI code page, as Wine's cmd.exe does.
    return p.returncode, p.stdout.decode("cp1251"), p.stderr.decode("cp1251")


def vorbis_fields(ogg):
    """The comments as Debian's vorbiscomment reads them (raw UTF-8), pictures left out."""
    out = subprocess.run(["vorbiscomment", "-l", "-R", "-e", ogg], capture_output=True, check=True)
    fields = {}
    for line in out.stdout.decode("utf-8").splitlines():
        key, _, value = line.partition("=")
        if key.upper() != "METADATA_BLOCK_PICTURE":
            fields.setdefault(key.upper(), []).append(value)
    return fields


def vorbis_pictures(ogg):
    return [(p.type, p.mime, p.desc, p.data)
            for p in (Picture(base64.b64decode(v))
                      for v in OggVorbis(ogg).get("metadata_block_picture", []))]


def decoded_pcm(ogg):
    return subprocess.run(["oggdec", "--quiet", "--raw", "-o", "-", ogg],
                          capture_output=True, check=True).stdout


NOTE = ".quorvane-readonly"  # the tools' hidden note beside a source they made read-only
STATE = "quorvane.state"  # the folder's hidden records of conversions (lame.exe, oggenc.exe)
REPORT = "quorv_ogg - отчёт.txt"  # tag.exe's report on kept songs, in its current folder


def folder_listing(folder):
    """The files of folder without tag.exe's notes and its report, after checking that each note
    stands beside a source that is read-only."""
    names = sorted(os.listdir(folder))
    for name in names:
        if name.endswith(NOTE):
            source = os.path.join(folder, name[:-len(NOTE)])
            assert os.path.exists(source) and read_only(source), f"{name} without a read-only source"
    return [n for n in names if not n.endswith(NOTE) and n != REPORT]


def mtime(path):
    return os.stat(path).st_mtime_ns


def fresh_folder(name):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def fresh_target(folder, name="song.ogg", fields=()):
    """A copy of the fixture's conversion, with fields (FIELD=value) written by Debian's
    vorbiscomment. Whether tag.exe takes it for an MP3's conversion is up to prove()."""
    path = os.path.join(folder, name)
    if fields:
        args = [a for f in fields for a in ("-t", f)]
        subprocess.run(["vorbiscomment", "-w", "-R", *args, FIX.ogg, path], check=True)
    else:
        shutil.copyfile(FIX.ogg, path)
    os.utime(path, ns=(1_200_000_000 * 10**9, 1_200_000_000 * 10**9))
    return path


def decode_with_tools(folder, mp3):
    """lame.exe as the script runs it, "lame --decode MP3 -", its output thrown away: it makes
    the MP3 read-only and records in the folder's quorvane.state what it decoded that MP3, as it
    is now, to."""
    p = winerun.run([WINE, LAME, "--quiet", "--decode", mp3, "-"], folder)
    assert p.returncode == 0, p.stderr.decode("cp1251", "replace")


def prove(folder, *mp3s):
    """What the script's pipe leaves in folder when it converted each of mp3s (the fixture's
    MP3, retagged or not) to the fixture's audio: oggenc.exe's record of that Ogg's audio (the
    fixture's state file, copied with its hidden flag) and lame.exe's own record of each MP3."""
    state = os.path.join(folder, STATE)
    if not os.path.exists(state):
        shutil.copy2(FIX.state, state)
    for mp3 in mp3s:
        decode_with_tools(folder, mp3)


def fresh_source(folder, name="song.mp3"):
    path = os.path.join(folder, name)
    shutil.copyfile(FIX.mp3, path)
    os.utime(path, (SOURCE_TIME, SOURCE_TIME))
    return path


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def check_ogg_intact(test, ogg):
    info = subprocess.run(["ogginfo", ogg], capture_output=True, text=True)
    test.assertEqual(info.returncode, 0, info.stdout)
    test.assertEqual(decoded_pcm(ogg), FIX.pcm, "the audio must come through unchanged")


def read_only(path):
    # Wine keeps FILE_ATTRIBUTE_READONLY as the absence of every write permission bit.
    return os.stat(path).st_mode & 0o222 == 0


def main(doc):
    """Runs the calling group file's classes (all, or those named) over fixtures made anew."""
    global WINE, TAG, LAME, OGGENC, HOLD, WORK, FIX
    if len(sys.argv) < 7:
        sys.exit(doc)
    WINE, TAG, LAME, OGGENC, HOLD, WORK = (os.path.abspath(a) for a in sys.argv[1:7])
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    FIX = Fixtures(os.path.join(WORK, "fixtures"))
    unittest.main(module="__main__", argv=[sys.argv[0], "-v", *sys.argv[7:]])
