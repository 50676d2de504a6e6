#!/usr/bin/python3
"""tag.exe under Wine, against fixtures made here and checked with tools other than tag.exe.

    tag_test.py WINE_WRAPPER TAG_EXE LAME_EXE OGGENC_EXE HOLD_FILE_EXE WORK_DIR [TEST_CLASS...]

The MP3 sources are encoded by the lame.exe under test from a synthesized WAV and tagged by lame
itself (on a Russian system it stores CP1251 bytes in its tags), by mutagen, or byte by byte where
no tagger writes the format any more (ID3v2.2, a bare ID3v1). tag.exe takes an Ogg for an MP3's
conversion only with the records that lame.exe and oggenc.exe leave in the folder's quorvane.state,
so the Ogg targets come from the script's own pipe with the tools under test, made once and copied
along with their records; Debian's native oggenc makes the Oggs that nothing vouches for. What
tag.exe writes is read back with Debian's native vorbiscomment, ogginfo and oggdec and with
mutagen, never with TagLib, so the tool and its check cannot share a mistake.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import base64
import glob
import hashlib
import math
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import time
import unittest
import wave

from mutagen.apev2 import APEv2
from mutagen.flac import Picture
from mutagen.id3 import (APIC, COMM, ID3, TALB, TCOM, TCON, TDRC, TENC, TIT2, TPE1, TPE2, TPOS,
                         TRCK, TXXX, TYER)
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


FIX = None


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


# ---------------------------------------------------------------------------------------------
# What is copied from an MP3

def tags_lame_v2_and_v1(mp3):
    # lame.exe gets its arguments as CP1251 on a Russian system and stores those bytes in an
    # ID3v2.3 tag marked ISO-8859-1 and in an ID3v1 tag, like the encoders of the time.
    lame_encode(FIX.wav, mp3, "--tt", "Группа крови", "--ta", "Кино", "--tl", "Звезда по имени Солнце",
                "--ty", "1989", "--tn", "3/12", "--tc", "Лучший альбом", "--tg", "Rock",
                "--ti", os.path.relpath(FIX.jpeg_path, os.path.dirname(mp3)))


def tags_lame_v1_only(mp3):
    lame_encode(FIX.wav, mp3, "--id3v1-only", "--tt", "Пачка сигарет", "--ta", "Кино",
                "--ty", "1989", "--tn", "9", "--tg", "Jazz")


def tags_v1_handmade(mp3):
    # Space padding, as some old taggers wrote it, and a numeric genre (17 = Rock).
    append(mp3, id3v1_block("Восьмиклассница", "Кино", "45", "1982", "Ранний альбом", 4, 17, pad=b" "))


def tags_v23_latin1_cp1251(mp3):
    tags = ID3()
    tags.add(TIT2(encoding=0, text=cp1251_in_latin1("Выхода нет")))
    tags.add(TPE1(encoding=0, text=cp1251_in_latin1("Сплин")))
    tags.add(TALB(encoding=0, text=cp1251_in_latin1("25 кадр")))
    tags.add(TPE2(encoding=0, text=cp1251_in_latin1("Разные исполнители")))
    tags.add(TCOM(encoding=0, text=cp1251_in_latin1("Александр Васильев")))
    tags.add(COMM(encoding=0, lang="rus", desc="", text=cp1251_in_latin1("Хорошая песня")))
    tags.add(TCON(encoding=0, text="(17)"))
    tags.add(TRCK(encoding=0, text="4/12"))
    tags.add(TPOS(encoding=0, text="1/2"))
    tags.add(TYER(encoding=0, text="2001"))
    tags.add(TXXX(encoding=0, desc="MOOD", text=cp1251_in_latin1("Грусть")))
    tags.save(mp3, v2_version=3, v1=0)


def tags_v23_utf16(mp3):
    tags = ID3()
    tags.add(TIT2(encoding=1, text="Ёлка и ёжик"))
    tags.add(TPE1(encoding=1, text="Детский хор"))
    tags.add(TCON(encoding=1, text="(32)"))
    tags.add(COMM(encoding=1, lang="rus", desc="", text="Комментарий в UTF-16"))
    tags.save(mp3, v2_version=3, v1=0)


def tags_v24_utf8(mp3):
    tags = ID3()
    tags.add(TIT2(encoding=3, text="Ελληνικά и 日本語 ☃"))
    tags.add(TPE1(encoding=3, text="Ляпис Трубецкой"))
    tags.add(TALB(encoding=3, text="Сборник"))
    tags.add(TPE2(encoding=3, text="Various Artists"))
    tags.add(TCON(encoding=3, text=["17", "Электроника"]))
    tags.add(TDRC(encoding=3, text="1998-05-04"))
    tags.add(TPOS(encoding=3, text="2/2"))
    tags.add(TCOM(encoding=3, text="Сергей Михалок"))
    tags.add(COMM(encoding=3, lang="rus", desc="", text="Комментарий"))
    tags.add(TXXX(encoding=3, desc="REPLAYGAIN_TRACK_GAIN", text="-3.10 dB"))
    tags.save(mp3, v2_version=4, v1=0)


def tags_v22(mp3):
    audio = read(mp3)
    with open(mp3, "wb") as f:
        f.write(id3v22_block([
            (b"TT2", b"\0" + "Кукушка".encode("cp1251")),
            (b"TP1", b"\x01" + "Кино".encode("utf-16")),
            (b"TAL", b"\0" + "Чёрный альбом".encode("cp1251")),
            (b"TYE", b"\x001990"),
            (b"TRK", b"\x005/8"),
            (b"TCO", b"\x00(17)"),
            (b"COM", b"\0rus" + b"\0" + "Последний".encode("cp1251")),
            (b"PIC", b"\0JPG\x03" + "Обложка".encode("cp1251") + b"\0" + FIX.jpeg),
        ]))
        f.write(audio)


def tags_merge_priority(mp3):
    # Layout on disk: ID3v2 at the start, then the audio, the APE tag and the ID3v1 tag at the end.
    tags = ID3()
    tags.add(TIT2(encoding=3, text="Title from ID3v2"))
    tags.save(mp3, v2_version=3, v1=0)
    ape = APEv2()
    ape["Title"] = "Title from APE"
    ape["Album"] = "Album from APE"
    ape["Year"] = "2003"
    ape["Track"] = "5"
    ape["REPLAYGAIN_TRACK_GAIN"] = "-7.210000 dB"
    ape["REPLAYGAIN_TRACK_PEAK"] = "0.988251"
    ape["REPLAYGAIN_ALBUM_GAIN"] = "-6.500000 dB"
    ape["REPLAYGAIN_ALBUM_PEAK"] = "1.000000"
    ape.save(mp3)
    append(mp3, id3v1_block("Title from ID3v1", "Артист из ID3v1", "Album from ID3v1", "1999",
                            "Comment from ID3v1", 9, 17))


def tags_mp3gain_ape_only(mp3):
    ape = APEv2()
    ape["REPLAYGAIN_TRACK_GAIN"] = "+2.140000 dB"
    ape["REPLAYGAIN_TRACK_PEAK"] = "0.501221"
    ape["MP3GAIN_MINMAX"] = "150,210"
    ape.save(mp3)


def tags_cover_art(mp3):
    tags = ID3()
    tags.add(TIT2(encoding=3, text="With covers"))
    tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="Front ☃", data=FIX.jpeg))
    tags.add(APIC(encoding=0, mime="image/png", type=4, desc=cp1251_in_latin1("Задняя"), data=FIX.png))
    # No MIME type at all: the Ogg still has to say what the picture is.
    tags.add(APIC(encoding=0, mime="", type=8, desc="artist", data=FIX.png))
    tags.save(mp3, v2_version=3, v1=0)


def tags_big_cover(mp3):
    # Far larger than one Ogg page (at most 64 KB): the comment header spans many pages.
    tags = ID3()
    tags.add(TIT2(encoding=3, text="Big cover"))
    tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=FIX.big_jpeg))
    tags.save(mp3, v2_version=3, v1=0)


COPY_CASES = {
    "lame ID3v2.3 + ID3v1 in CP1251, cover": (tags_lame_v2_and_v1, {
        "TITLE": ["Группа крови"], "ARTIST": ["Кино"], "ALBUM": ["Звезда по имени Солнце"],
        "DATE": ["1989"], "TRACKNUMBER": ["3"], "TRACKTOTAL": ["12"], "TOTALTRACKS": ["12"],
        "COMMENT": ["Лучший альбом"], "GENRE": ["Rock"], "ENCODERSETTINGS": ANY, "LENGTH": ANY},
        lambda: [(0, "image/jpeg", "", FIX.jpeg)]),
    "lame ID3v1 only in CP1251": (tags_lame_v1_only, {
        "TITLE": ["Пачка сигарет"], "ARTIST": ["Кино"], "DATE": ["1989"], "TRACKNUMBER": ["9"],
        "GENRE": ["Jazz"]}, list),
    "ID3v1 only, space padded, numeric genre": (tags_v1_handmade, {
        "TITLE": ["Восьмиклассница"], "ARTIST": ["Кино"], "ALBUM": ["45"], "DATE": ["1982"],
        "COMMENT": ["Ранний альбом"], "TRACKNUMBER": ["4"], "GENRE": ["Rock"]}, list),
    "ID3v2.3 Latin-1 frames holding CP1251": (tags_v23_latin1_cp1251, {
        "TITLE": ["Выхода нет"], "ARTIST": ["Сплин"], "ALBUM": ["25 кадр"],
        "ALBUMARTIST": ["Разные исполнители"], "COMPOSER": ["Александр Васильев"],
        "COMMENT": ["Хорошая песня"], "GENRE": ["Rock"], "TRACKNUMBER": ["4"], "TRACKTOTAL": ["12"],
        "TOTALTRACKS": ["12"], "DISCNUMBER": ["1"], "DISCTOTAL": ["2"], "TOTALDISCS": ["2"], "DATE": ["2001"],
        "MOOD": ["Грусть"]}, list),
    "ID3v2.3 UTF-16": (tags_v23_utf16, {
        "TITLE": ["Ёлка и ёжик"], "ARTIST": ["Детский хор"], "GENRE": ["Classical"],
        "COMMENT": ["Комментарий в UTF-16"]}, list),
    "ID3v2.4 UTF-8, two genres": (tags_v24_utf8, {
        "TITLE": ["Ελληνικά и 日本語 ☃"], "ARTIST": ["Ляпис Трубецкой"], "ALBUM": ["Сборник"],
        "ALBUMARTIST": ["Various Artists"], "GENRE": ["Rock", "Электроника"],
        "DATE": ["1998-05-04"], "DISCNUMBER": ["2"], "DISCTOTAL": ["2"], "TOTALDISCS": ["2"],
        "COMPOSER": ["Сергей Михалок"],
        "COMMENT": ["Комментарий"], "REPLAYGAIN_TRACK_GAIN": ["-3.10 dB"]}, list),
    "ID3v2.2 with a picture": (tags_v22, {
        "TITLE": ["Кукушка"], "ARTIST": ["Кино"], "ALBUM": ["Чёрный альбом"], "DATE": ["1990"],
        "TRACKNUMBER": ["5"], "TRACKTOTAL": ["8"], "TOTALTRACKS": ["8"], "GENRE": ["Rock"],
        "COMMENT": ["Последний"]},
        lambda: [(3, "image/jpeg", "Обложка", FIX.jpeg)]),
    "ID3v2 before APE before ID3v1": (tags_merge_priority, {
        "TITLE": ["Title from ID3v2"], "ALBUM": ["Album from APE"], "DATE": ["2003"],
        "TRACKNUMBER": ["5"], "ARTIST": ["Артист из ID3v1"], "COMMENT": ["Comment from ID3v1"],
        "GENRE": ["Rock"], "REPLAYGAIN_TRACK_GAIN": ["-7.210000 dB"],
        "REPLAYGAIN_TRACK_PEAK": ["0.988251"], "REPLAYGAIN_ALBUM_GAIN": ["-6.500000 dB"],
        "REPLAYGAIN_ALBUM_PEAK": ["1.000000"]}, list),
    "APE ReplayGain only, as mp3gain leaves it": (tags_mp3gain_ape_only, {
        "REPLAYGAIN_TRACK_GAIN": ["+2.140000 dB"], "REPLAYGAIN_TRACK_PEAK": ["0.501221"],
        "MP3GAIN_MINMAX": ["150,210"]}, list),
    "cover art": (tags_cover_art, {"TITLE": ["With covers"]},
                  lambda: [(3, "image/jpeg", "Front ☃", FIX.jpeg), (4, "image/png", "Задняя", FIX.png),
                           (8, "image/png", "artist", FIX.png)]),
    "cover art of 300 KB": (tags_big_cover, {"TITLE": ["Big cover"]},
                            lambda: [(3, "image/jpeg", "", FIX.big_jpeg)]),
    "no tags at all": (lambda mp3: None, {}, list),
}


class CopyFromMp3(unittest.TestCase):
    """The script's own call on the script's own conversion, for every kind of MP3 tag; the Ogg
    checked with Debian's tools."""

    def test_script_call_copies_every_kind_of_tag(self):
        for name, (make_tags, fields, pictures) in COPY_CASES.items():
            with self.subTest(name):
                folder = fresh_folder("copy")
                mp3 = fresh_source(folder)
                make_tags(mp3)
                os.utime(mp3, (SOURCE_TIME, SOURCE_TIME))
                ogg = fresh_target(folder)
                prove(folder, "song.mp3")
                source_bytes = read(mp3)
                target_inode = os.stat(ogg).st_ino

                # Full Windows paths, as the script's %%~dpnS gives them.
                rc, out, err = run_tag("--simple", "--hidenames", "-t", SCRIPT_FIELD, "--fromfile",
                                       windows_path(mp3), windows_path(ogg), cwd=folder)
                self.assertEqual(rc, 0, err)
                # One line for the song, in Russian under the session's Russian locale.
                self.assertEqual(err, "tag: Преобразован: " + windows_path(mp3) + "\r\n")

                expected = dict(fields, ENCODEDBY=[ENCODED_BY])
                actual = vorbis_fields(ogg)
                self.assertEqual(sorted(actual), sorted(expected))
                for key, values in expected.items():
                    if values is not ANY:
                        self.assertEqual(actual[key], values, key)
                # mutagen orders the APIC frames in the MP3 its own way; the order carries no meaning.
                self.assertEqual(sorted(vorbis_pictures(ogg)), sorted(pictures()))

                # --simple --hidenames: exactly the fields, one FIELD=value per line.
                printed = out.splitlines()
                listed = [f"{k}={v}" for k in sorted(actual) for v in actual[k]]
                self.assertEqual([line.split("=")[0] for line in printed],
                                 [line.split("=")[0] for line in listed])
                for line in listed:
                    if encodable(line) and line.split("=")[0] not in ("ENCODERSETTINGS", "LENGTH"):
                        self.assertIn(line, printed)

                check_ogg_intact(self, ogg)
                # Written as a new file renamed over the old one, never rewritten in place.
                self.assertNotEqual(os.stat(ogg).st_ino, target_inode)
                self.assertEqual(mtime(ogg), SOURCE_TIME * 10**9)
                self.assertEqual(read(mp3), source_bytes, "the source must not change")
                # Accepted: the protection lame.exe set is gone, so the script's del removes the MP3.
                self.assertFalse(read_only(mp3), "the source must be left for del")
                self.assertFalse(os.path.exists(mp3 + NOTE))
                self.assertEqual(folder_listing(folder), [STATE, "song.mp3", "song.ogg"])

    def test_source_fields_replace_the_same_fields_only(self):
        folder = fresh_folder("replace")
        mp3 = fresh_source(folder)
        tags_v23_utf16(mp3)
        ogg = fresh_target(folder, fields=["TITLE=Old title", "ENCODEDBY=someone", "ARTIST=One",
                                           "ARTIST=Two", "LYRICS=keep these"])
        prove(folder, "song.mp3")
        rc, _, err = run_tag("-t", SCRIPT_FIELD, "--fromfile", "song.mp3", "song.ogg", cwd=folder)
        self.assertEqual(rc, 0, err)
        fields = vorbis_fields(ogg)
        self.assertEqual(fields["TITLE"], ["Ёлка и ёжик"])
        self.assertEqual(fields["ARTIST"], ["Детский хор"])
        self.assertEqual(fields["ENCODEDBY"], [ENCODED_BY])
        self.assertEqual(fields["LYRICS"], ["keep these"])

    def test_field_a_vorbis_comment_cannot_name_goes_into_comment(self):
        # A TXXX frame named in Cyrillic: Vorbis comment names are ASCII, so that field comes
        # along in COMMENT as "name: value", and the user is told.
        folder = fresh_folder("badname")
        mp3 = fresh_source(folder)
        tags = ID3()
        tags.add(TIT2(encoding=3, text="Title"))
        tags.add(TXXX(encoding=3, desc="Настроение", text="Грусть"))
        tags.save(mp3, v2_version=4, v1=0)
        ogg = fresh_target(folder)
        prove(folder, "song.mp3")
        rc, _, err = run_tag("--fromfile", "song.mp3", "song.ogg", cwd=folder)
        self.assertEqual(rc, 0, err)
        self.assertIn("Настроение", err)
        self.assertEqual(vorbis_fields(ogg), {"TITLE": ["Title"], "COMMENT": ["Настроение: Грусть"]})

    def test_pictures_of_the_source_replace_those_of_the_target(self):
        folder = fresh_folder("pictures")
        mp3 = fresh_source(folder)
        tags_cover_art(mp3)
        ogg = fresh_target(folder)
        prove(folder, "song.mp3")
        self.assertEqual(run_tag("--fromfile", "song.mp3", "song.ogg", cwd=folder)[0], 0)
        # A second copy must not pile the pictures up (the proof names the audio, not the tags).
        self.assertEqual(run_tag("--fromfile", "song.mp3", "song.ogg", cwd=folder)[0], 0)
        self.assertEqual(len(vorbis_pictures(ogg)), 3)
        # A source without pictures leaves the target's alone. Its bytes are the fixture's MP3,
        # whose record came along with the state file.
        plain = fresh_source(folder, "plain.mp3")
        self.assertEqual(run_tag("--fromfile", os.path.basename(plain), "song.ogg", cwd=folder)[0], 0)
        self.assertEqual(len(vorbis_pictures(ogg)), 3)

    def test_one_source_into_several_targets(self):
        folder = fresh_folder("several")
        mp3 = fresh_source(folder)
        tags_v23_latin1_cp1251(mp3)
        targets = [fresh_target(folder, f"{n}.ogg") for n in ("a", "b", "c")]
        prove(folder, "song.mp3")
        rc, out, err = run_tag("--simple", "--fromfile", "song.mp3", "a.ogg", "b.ogg", "c.ogg",
                               cwd=folder)
        self.assertEqual(rc, 0, err)
        for ogg in targets:
            self.assertEqual(vorbis_fields(ogg)["TITLE"], ["Выхода нет"])
            self.assertEqual(mtime(ogg) // 100, mtime(mp3) // 100)  # FILETIME counts 100 ns
        # Without --hidenames each listing starts with its file's name.
        lines = out.splitlines()
        self.assertEqual([line for line in lines if "=" not in line], ["a.ogg", "b.ogg", "c.ogg"])
        self.assertIn("TITLE=Выхода нет", lines)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def encodable(text):
    try:
        text.encode("cp1251")
        return True
    except UnicodeEncodeError:
        return False


def check_ogg_intact(test, ogg):
    info = subprocess.run(["ogginfo", ogg], capture_output=True, text=True)
    test.assertEqual(info.returncode, 0, info.stdout)
    test.assertEqual(decoded_pcm(ogg), FIX.pcm, "the audio must come through unchanged")


# ---------------------------------------------------------------------------------------------
# Setting fields, printing, names

class FieldsAndOutput(unittest.TestCase):

    def test_t_replaces_adds_and_removes_fields(self):
        folder = fresh_folder("fields")
        ogg = fresh_target(folder, fields=["ARTIST=Old", "COMMENT=remove me", "GENRE=Rock"])
        before = mtime(ogg)
        rc, out, err = run_tag("--simple", "--hidenames", "-t", "artist=Первый", "-t", "ARTIST=Второй",
                               "-t", "COMMENT=", "-t", "Date=2007", "song.ogg", cwd=folder)
        self.assertEqual(rc, 0, err)
        self.assertEqual(vorbis_fields(ogg), {"ARTIST": ["Первый", "Второй"], "DATE": ["2007"],
                                              "GENRE": ["Rock"]})
        self.assertEqual(out.splitlines(), ["ARTIST=Первый", "ARTIST=Второй", "DATE=2007", "GENRE=Rock"])
        self.assertNotEqual(mtime(ogg), before, "no --fromfile: the change dates the file")
        check_ogg_intact(self, ogg)

    def test_value_with_equals_signs_and_line_break(self):
        folder = fresh_folder("values")
        ogg = fresh_target(folder)
        rc, out, err = run_tag("--simple", "--hidenames", "-t", "COMMENT=a=b\r\nnext line", "song.ogg",
                               cwd=folder)
        self.assertEqual(rc, 0, err)
        self.assertEqual(OggVorbis(ogg)["COMMENT"], ["a=b\r\nnext line"])
        # One FIELD=value per line even then.
        self.assertEqual(out.splitlines(), ["COMMENT=a=b\\nnext line"])

    def test_without_changes_it_only_prints(self):
        folder = fresh_folder("print")
        mp3 = fresh_source(folder)
        tags_merge_priority(mp3)
        before = read(mp3), mtime(mp3)
        rc, out, err = run_tag("--simple", "--hidenames", "song.mp3", cwd=folder)
        self.assertEqual(rc, 0, err)
        self.assertIn("TITLE=Title from ID3v2", out.splitlines())
        self.assertIn("ARTIST=Артист из ID3v1", out.splitlines())
        self.assertEqual((read(mp3), mtime(mp3)), before)

        # The default listing: name, audio summary, aligned fields, pictures.
        mp3 = fresh_source(folder)
        tags_cover_art(mp3)
        rc, out, err = run_tag("song.mp3", cwd=folder)
        self.assertEqual(rc, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "song.mp3")
        self.assertRegex(lines[1], r"^  MP3, 0:01, \d+ Hz, 2 channels, \d+ kb/s$")
        self.assertIn("  TITLE    With covers", lines)
        self.assertIn(f"  picture  Front Cover, image/jpeg, {len(FIX.jpeg)} bytes, \"Front ?\"", lines)
        rc, out, _ = run_tag("--hidenames", "song.mp3", cwd=folder)
        self.assertTrue(out.startswith("  MP3, "), out)

        # The format comes from the content, not from the name.
        shutil.copyfile(fresh_target(folder, fields=["TITLE=Vorbis in disguise"]), os.path.join(folder, "ogg.mp3"))
        shutil.copyfile(mp3, os.path.join(folder, "mp3.ogg"))
        for name, summary, title in (("ogg.mp3", "  Ogg Vorbis, 0:01, ", "Vorbis in disguise"),
                                     ("mp3.ogg", "  MP3, 0:01, ", "With covers")):
            with self.subTest(name):
                rc, out, err = run_tag("--hidenames", name, cwd=folder)
                self.assertEqual(rc, 0, err)
                self.assertTrue(out.startswith(summary), out)
                self.assertIn(title, out)

    def test_console_gets_unicode(self):
        # In a console window tag.exe writes UTF-16 text, so every script shows, not only what
        # the code page holds; under Wine a terminal stands for the console and receives UTF-8.
        folder = fresh_folder("console")
        ogg = fresh_target(folder, "Ελληνικά ☃.ogg", fields=["TITLE=Ελληνικά и 日本語 ☃"])
        out = run_in_terminal([WINE, TAG, "--simple", "Ελληνικά ☃.ogg"], cwd=folder).decode("utf-8", "replace")
        self.assertIn("Ελληνικά ☃.ogg", out)
        self.assertIn("TITLE=Ελληνικά и 日本語 ☃", out)
        self.assertTrue(os.path.exists(ogg))

    def test_unicode_file_names(self):
        # Names no single code page holds: the arguments must arrive as UTF-16.
        folder = fresh_folder("Папка ☃ 音楽")
        mp3 = fresh_source(folder, "Пётр ☃ 音楽.mp3")
        tags_v24_utf8(mp3)
        os.utime(mp3, (SOURCE_TIME, SOURCE_TIME))
        ogg = fresh_target(folder, "Пётр ☃ 音楽.ogg")
        prove(folder, "Пётр ☃ 音楽.mp3")
        rc, out, err = run_tag("--simple", "--hidenames", "-t", SCRIPT_FIELD, "--fromfile",
                               windows_path(mp3), windows_path(ogg), cwd=WORK)
        self.assertEqual(rc, 0, err)
        fields = vorbis_fields(ogg)
        self.assertEqual(fields["TITLE"], ["Ελληνικά и 日本語 ☃"])
        self.assertEqual(fields["ENCODEDBY"], [ENCODED_BY])
        self.assertEqual(mtime(ogg), SOURCE_TIME * 10**9)
        self.assertEqual(folder_listing(folder), sorted([STATE, "Пётр ☃ 音楽.mp3", "Пётр ☃ 音楽.ogg"]))
        self.assertFalse(read_only(mp3))

    def test_help_and_version(self):
        for option in ("--help", "-h", "/?"):
            with self.subTest(option):
                rc, out, err = run_tag(option, cwd=WORK)
                self.assertEqual(rc, 0)
                self.assertTrue(out.startswith("Usage: tag "), out)
                for word in ("--fromfile", "--simple", "--hidenames", "-t FIELD=VALUE"):
                    self.assertIn(word, out)
        rc, out, _ = run_tag("--version", cwd=WORK)
        self.assertEqual(rc, 0)
        self.assertRegex(out, r"^tag \S+ \(TagLib 1\.13\.\d+\)")


def run_in_terminal(command, cwd):
    """Runs command with a pseudo-terminal as its console and returns what it showed."""
    master, slave = pty.openpty()
    p = subprocess.Popen(command, cwd=cwd, stdin=slave, stdout=slave, stderr=slave)
    os.close(slave)
    output = bytearray()
    deadline = time.time() + 120
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        elif p.poll() is not None:
            break
    p.wait(timeout=60)
    os.close(master)
    return bytes(output)


# ---------------------------------------------------------------------------------------------
# Failures leave every file as it was

class FailuresChangeNothing(unittest.TestCase):

    def setUp(self):
        self.folder = fresh_folder("fail")
        self.mp3 = fresh_source(self.folder)
        tags_v23_latin1_cp1251(self.mp3)
        self.ogg = fresh_target(self.folder, fields=["TITLE=Untouched"])

    def assert_failed_and_untouched(self, result, expected_rc, *files):
        rc, out, err = result
        self.assertEqual(rc, expected_rc, out + err)
        self.assertTrue(err.startswith("tag: "), err)
        self.assertEqual(len(err.strip().splitlines()) >= 1, True)
        for path, (data, when) in files:
            self.assertEqual(read(path), data, f"{path} changed")
            self.assertEqual(mtime(path), when, f"{path} got a new date")

    def snapshot(self, *paths):
        return [(p, (read(p), mtime(p))) for p in paths]

    def test_unreadable_sources_and_targets(self):
        text = os.path.join(self.folder, "text.mp3")
        with open(text, "wb") as f:
            f.write(b"This is a text file, not an MP3.\r\n" * 20)
        empty = os.path.join(self.folder, "empty.mp3")
        open(empty, "wb").close()
        broken_ogg = os.path.join(self.folder, "broken.ogg")
        with open(broken_ogg, "wb") as f:
            f.write(read(self.ogg)[:30])
        # Audio that tag reads no longer: only MP3 and Ogg Vorbis are its formats.
        for name in ("other.flac", "other.opus"):
            subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                            "-metadata", "title=Other format", os.path.join(self.folder, name)],
                           check=True, stdin=subprocess.DEVNULL)
        cases = {
            "missing source": ["--fromfile", "missing.mp3", "song.ogg"],
            "text file as source": ["--fromfile", "text.mp3", "song.ogg"],
            "empty source": ["--fromfile", "empty.mp3", "song.ogg"],
            "FLAC as source": ["--fromfile", "other.flac", "song.ogg"],
            "Ogg Opus as source": ["--fromfile", "other.opus", "song.ogg"],
            "folder as source": ["--fromfile", ".", "song.ogg"],
            "missing target": ["--fromfile", "song.mp3", "missing.ogg"],
            "MP3 as target": ["--fromfile", "song.mp3", "text.mp3"],
            "real MP3 as target": ["-t", "TITLE=x", "song.mp3"],
            "damaged Ogg as target": ["--fromfile", "song.mp3", "broken.ogg"],
            "empty target": ["-t", "TITLE=x", "empty.mp3"],
            "folder as target": ["-t", "TITLE=x", "."],
        }
        for name, args in cases.items():
            with self.subTest(name):
                files = self.snapshot(self.mp3, self.ogg, text, empty, broken_ogg)
                listing = folder_listing(self.folder)
                self.assert_failed_and_untouched(run_tag(*args, cwd=self.folder), 1, *files)
                self.assertEqual(folder_listing(self.folder), listing)

    def test_bad_command_lines(self):
        cases = {
            "nothing": [],
            "no file": ["--simple", "--fromfile", "song.mp3"],
            "-t without =": ["-t", "TITLE", "song.ogg"],
            "-t with an empty name": ["-t", "=value", "song.ogg"],
            "-t with a non-ASCII name": ["-t", "НАЗВАНИЕ=x", "song.ogg"],
            "-t setting a picture": ["-t", "METADATA_BLOCK_PICTURE=x", "song.ogg"],
            "-t without a value": ["song.ogg", "-t"],
            "--fromfile without a value": ["song.ogg", "--fromfile"],
            "--fromfile twice": ["--fromfile", "song.mp3", "--fromfile", "song.mp3", "song.ogg"],
            "unknown option": ["--frobnicate", "song.ogg"],
        }
        for name, args in cases.items():
            with self.subTest(name):
                files = self.snapshot(self.mp3, self.ogg)
                result = run_tag(*args, cwd=self.folder)
                self.assert_failed_and_untouched(result, 2, *files)
                self.assertIn("tag --help", result[2])

    def test_target_in_use(self):
        # "exclusive": no working copy can even be read. "read": the copy is made and tagged, but
        # the original cannot be replaced; that copy must then be removed again. The conversion
        # is proven, so that only the file in use stands in the way.
        prove(self.folder, "song.mp3")
        for mode in ("exclusive", "read"):
            with self.subTest(mode):
                files = self.snapshot(self.ogg)
                holder = subprocess.Popen([WINE, HOLD, mode, "song.ogg"], cwd=self.folder,
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                try:
                    self.assertEqual(holder.stdout.readline().strip(), b"holding")
                    result = run_tag("--fromfile", "song.mp3", "song.ogg", cwd=self.folder)
                finally:
                    holder.stdin.close()
                    holder.wait(timeout=60)
                    holder.stdout.close()
                self.assert_failed_and_untouched(result, 1, *files)
                self.assertEqual(folder_listing(self.folder), [STATE, "song.mp3", "song.ogg"])
                self.assertTrue(read_only(self.mp3))
                self.assertTrue(os.path.exists(self.mp3 + NOTE))

    def test_read_only_target(self):
        prove(self.folder, "song.mp3")
        files = self.snapshot(self.ogg)
        os.chmod(self.ogg, 0o444)
        try:
            result = run_tag("--fromfile", "song.mp3", "song.ogg", cwd=self.folder)
        finally:
            os.chmod(self.ogg, 0o644)
        self.assert_failed_and_untouched(result, 1, *files)
        self.assertIn("song.ogg: the file is read-only", result[2])
        self.assertEqual(folder_listing(self.folder), [STATE, "song.mp3", "song.ogg"])
        self.assertTrue(read_only(self.mp3))
        self.assertTrue(os.path.exists(self.mp3 + NOTE))

    def test_one_bad_target_among_good_ones(self):
        good = fresh_target(self.folder, "good.ogg")
        prove(self.folder, "song.mp3")
        rc, _, err = run_tag("--fromfile", "song.mp3", "missing.ogg", "good.ogg", cwd=self.folder)
        self.assertEqual(rc, 1)
        self.assertIn("missing.ogg", err)
        self.assertEqual(vorbis_fields(good)["TITLE"], ["Выхода нет"])
        self.assertFalse(os.path.exists(os.path.join(self.folder, "missing.ogg")))
        # Not every target was accepted: the MP3 stays for del to skip.
        self.assertTrue(read_only(self.mp3))

    def test_conversion_without_proof_is_refused(self):
        # Oggs that hold exactly the MP3's samples, each short of a proof of one kind: refused,
        # the MP3 kept read-only, nothing changed. Each case folder holds x.mp3 and x.ogg.
        def debian_ogg_without_record(case):
            # The same decoded audio, encoded by Debian's oggenc: lame.exe's record is there,
            # no oggenc.exe's.
            decode_with_tools(case, "x.mp3")
            subprocess.run(["oggenc", "--quiet", "-q0", "-o", os.path.join(case, "x.ogg"), FIX.decoded],
                           check=True)

        def debian_ogg_beside_the_tools_records(case):
            # Both records of the tools' conversion are there, but they name another Ogg's audio.
            prove(case, "x.mp3")
            subprocess.run(["oggenc", "--quiet", "-q3", "-o", os.path.join(case, "x.ogg"), FIX.decoded],
                           check=True)

        def conversion_of_another_mp3(case):
            other_ogg, other_state = FIX.other_conversion()
            shutil.copyfile(other_ogg, os.path.join(case, "x.ogg"))
            shutil.copy2(other_state, os.path.join(case, STATE))
            decode_with_tools(case, "x.mp3")

        def mp3_changed_after_its_conversion(case):
            mp3 = os.path.join(case, "x.mp3")
            tags_v23_latin1_cp1251(mp3)
            fresh_target(case, "x.ogg")
            prove(case, "x.mp3")
            data = bytearray(read(mp3))
            at = data.index("Выхода".encode("cp1251"))
            data[at] ^= 0x01  # В becomes Г: same size, same audio
            # In place and with its date kept, as a tagger may, so that only its bytes tell.
            when = os.stat(mp3).st_mtime_ns
            os.chmod(mp3, 0o644)
            with open(mp3, "r+b") as f:
                f.write(data)
            os.utime(mp3, ns=(when, when))
            os.chmod(mp3, 0o444)

        def damaged_record(case):
            fresh_target(case, "x.ogg")
            prove(case, "x.mp3")
            # One digit of oggenc.exe's record: the frame count, which nothing else compares, so
            # only the record's own check can tell.
            state = os.path.join(case, STATE)
            text, n = re.subn(rb"(\nencoded [0-9a-f]{32} [0-9a-f]{32} \d*)(\d)( #)",
                              lambda m: m[1] + str((int(m[2]) + 1) % 10).encode() + m[3], read(state))
            self.assertEqual(n, 1, "the fixture's state must hold one record of oggenc.exe's")
            with open(state, "wb") as f:
                f.write(text)

        cases = {
            "Debian's oggenc, no record of it": debian_ogg_without_record,
            "Debian's oggenc beside the tools' records": debian_ogg_beside_the_tools_records,
            "the tools' conversion of another MP3 of the same length": conversion_of_another_mp3,
            "MP3 retagged by one byte after its conversion": mp3_changed_after_its_conversion,
            "a digit of the records changed": damaged_record,
        }
        for name, make in cases.items():
            with self.subTest(name):
                case = fresh_folder(os.path.join("unproven", re.sub(r"\W+", "_", name)))
                mp3 = fresh_source(case, "x.mp3")
                make(case)
                ogg = os.path.join(case, "x.ogg")
                pcm = decoded_pcm(ogg)
                self.assertEqual(len(pcm), len(FIX.pcm), "the fixture must hold the MP3's length")
                if make is conversion_of_another_mp3:
                    self.assertNotEqual(pcm, FIX.pcm, "the fixture must be another song")
                files = self.snapshot(mp3, ogg)
                listing = folder_listing(case)
                rc, out, err = run_tag("--simple", "--hidenames", "-t", SCRIPT_FIELD, "--fromfile", "x.mp3",
                                       "x.ogg", cwd=case)
                self.assert_failed_and_untouched((rc, out, err), 1, *files)
                self.assertIn("nothing proves", err)
                self.assertTrue(read_only(mp3), "the MP3 must be kept for the script's del")
                self.assertTrue(os.path.exists(mp3 + NOTE))
                self.assertEqual(folder_listing(case), listing)


def read_only(path):
    # Wine keeps FILE_ATTRIBUTE_READONLY as the absence of every write permission bit.
    return os.stat(path).st_mode & 0o222 == 0


class SourceKeptUnlessConverted(unittest.TestCase):
    """quorv_ogg.bat deletes x.mp3 whenever x.ogg exists. When tag.exe cannot vouch for x.ogg as
    a tagged, complete conversion of x.mp3, it makes x.mp3 read-only, and the script's plain
    "del" then leaves it."""

    def test_source_stays_read_only_unless_its_conversion_is_accepted(self):
        folder = fresh_folder("keep")
        long_wav = os.path.join(folder, "long.wav")
        synth_wav(long_wav, seconds=4.0)
        cases = {
            # name: (source content, target maker or None, expected rc, source kept read-only).
            # "good": the fixture's conversion; "proven": that, with the records of the tools'
            # pipe that made it from this MP3; "piped": the pipe run here, its result waiting
            # (over a longer Ogg, which it sets aside: "piped over long").
            "text file beside an existing Ogg": ("text", "good", 1, True),
            "valid MP3 beside a damaged Ogg": ("mp3", "damaged", 1, True),
            "valid MP3 beside a much longer Ogg": ("mp3", "long", 1, True),
            "long MP3 beside a truncated Ogg": ("long mp3", "good", 1, True),
            # Refused, it stays protected: another run of the script may yet bring an Ogg.
            "text file and no Ogg": ("text", None, 1, True),
            "valid MP3 beside its conversion": ("mp3", "proven", 0, False),
            "valid MP3 and the pipe's result": ("mp3", "piped", 0, False),
            "valid MP3 and the pipe's result over an earlier Ogg": ("mp3", "piped over long", 0, False),
        }
        for name, (source_kind, target_kind, expected_rc, kept) in cases.items():
            with self.subTest(name):
                case = fresh_folder(os.path.join("keep", name.replace(" ", "_")))
                mp3 = os.path.join(case, "x.mp3")
                if source_kind == "mp3":
                    fresh_source(case, "x.mp3")
                elif source_kind == "long mp3":
                    lame_encode(long_wav, mp3)
                else:
                    with open(mp3, "wb") as f:
                        f.write(b"not audio\r\n" * 100)
                ogg = os.path.join(case, "x.ogg")
                if target_kind in ("good", "proven"):
                    fresh_target(case, "x.ogg")
                if target_kind == "proven":
                    prove(case, "x.mp3")
                if target_kind == "damaged":
                    with open(ogg, "wb") as f:
                        f.write(read(FIX.ogg)[:len(read(FIX.ogg)) // 3])
                if target_kind in ("long", "piped over long"):
                    subprocess.run(["oggenc", "--quiet", "-q0", "-o", ogg, long_wav], check=True)
                if target_kind in ("piped", "piped over long"):
                    convert(case, "x.mp3")
                    self.assertFalse(os.path.exists(ogg), "the pipe's result must wait for tag.exe")
                before = read(ogg) if os.path.exists(ogg) else None
                rc, out, err = run_tag("--simple", "--hidenames", "-t", "ENCODEDBY=Quorvane (MP3 to OGG)",
                                       "--fromfile", "x.mp3", "x.ogg", cwd=case)
                self.assertEqual(rc, expected_rc, out + err)
                self.assertEqual(read_only(mp3), kept, err)
                if kept:
                    self.assertIn("read-only", err)
                if expected_rc != 0 and before is not None:
                    self.assertEqual(read(ogg), before, "the Ogg was changed")
                self.assertEqual(os.path.exists(mp3 + NOTE), kept)
                if expected_rc == 0:
                    # The Ogg accepted is the conversion; whatever waited or was set aside is gone.
                    self.assertEqual(folder_listing(case), [STATE, "x.mp3", "x.ogg"])
                    self.assertEqual(decoded_pcm(ogg), FIX.pcm)
                os.chmod(mp3, 0o644)

    def test_script_del_keeps_a_source_tag_refused(self):
        folder = fresh_folder("keep_del")
        with open(os.path.join(folder, "x.mp3"), "wb") as f:
            f.write(b"not audio\r\n" * 100)
        fresh_target(folder, "x.ogg")
        with open(os.path.join(folder, "run.bat"), "wb") as f:
            f.write(b'@"%TAG%" --fromfile "x.mp3" "x.ogg"\r\n@if EXIST "x.ogg" @del "x.mp3"\r\n')
        env = dict(os.environ, TAG=windows_path(TAG))
        winerun.run([WINE, "cmd.exe", "/c", "run.bat"], folder, env=env)
        self.assertTrue(os.path.exists(os.path.join(folder, "x.mp3")))


# ---------------------------------------------------------------------------------------------

def main():
    global WINE, TAG, LAME, OGGENC, HOLD, WORK, FIX
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    WINE, TAG, LAME, OGGENC, HOLD, WORK = (os.path.abspath(a) for a in sys.argv[1:7])
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    FIX = Fixtures(os.path.join(WORK, "fixtures"))
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[7:]])


if __name__ == "__main__":
    main()
