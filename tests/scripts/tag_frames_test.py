#!/usr/bin/python3
"""Every tag arrives: quorv_ogg.bat over MP3s that hold each kind of frame and legacy text.

    tag_frames_test.py WINE_WRAPPER WRITE_SCRIPT_EXE LAME_EXE OGGENC_EXE TAG_EXE WORK_DIR

One table, one row per frame kind, per case of legacy 8-bit text and per oddity, all converted in
one run of the installer's script under Wine's cmd (a folder per row, the tools beside the
script, as safety_common.py runs it). Fixtures: an MP3 of a short synthesized WAV by Debian's lame,
tags written by mutagen, or byte by byte where mutagen writes no such thing. Judged by mutagen on
both sides: every frame (and APEv2 item) that mutagen reads in the MP3 is either carried, into the
Vorbis fields the row names, which mutagen must read in the Ogg with exactly the row's values, or
named by tag.exe in the script's output as not carried. A row that must be refused keeps its MP3,
and no Ogg is left.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import base64
import collections
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

from mutagen.apev2 import APEBadItemError, APEv2, APENoHeaderError
from mutagen.flac import Picture
from mutagen.id3 import (CHAP, COMM, CTOC, ETCO, GEOB, ID3, LINK, MCDI, PCNT, POPM, PRIV, RVA2, SYLT, TALB,
                         TCON, TIT2, TPE1, TRCK, TXXX, UFID, USLT, WCOP, WOAR, WXXX, CTOCFlags)
from mutagen.mp3 import MP3
from mutagen.oggvorbis import OggVorbis

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import safety_common as st  # noqa: E402  (the script's installation and run under Wine)

WORK = None
BASE = COVER = None  # the untagged MP3's bytes, a small JPEG


def read(path):
    with open(path, "rb") as f:
        return f.read()


def scratch(name):
    return os.path.join(WORK, "fixtures", name)


def id3(*frames, version=4):
    """The base MP3 with an ID3v2 tag that mutagen writes."""
    path = scratch("id3.mp3")
    st.write(path, BASE)
    tags = ID3()
    for frame in frames:
        tags.add(frame)
    tags.save(path, v2_version=version, v1=0)
    return read(path)


def id3v1(title="", artist="", album="", charset="cp1252"):
    def field(text):
        return text.encode(charset)[:30].ljust(30, b"\0")
    return b"TAG" + field(title) + field(artist) + field(album) + b"2007" + b"\0" * 28 + b"\0\0\xff"


def ape(items):
    """An APEv2 tag with header and footer; items: (key, value bytes, binary)."""
    body = b"".join(struct.pack("<II", len(value), 2 if binary else 0) + key.encode() + b"\0" + value
                    for key, value, binary in items)
    size = len(body) + 32

    def block(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size, len(items), flags) + b"\0" * 8
    return block(0xA0000000) + body + block(0x80000000)


def lyrics3(fields):
    """A Lyrics3v2 tag; fields: (three-letter ID, value bytes)."""
    body = b"LYRICSBEGIN" + b"".join(fid.encode() + b"%05d" % len(value) + value for fid, value in fields)
    return body + b"%06d" % len(body) + b"LYRICS200"


def latin1_of(text, charset):
    """What a tagger stored as ISO-8859-1 when it wrote text in charset."""
    return text.encode(charset).decode("latin-1")


# ---------------------------------------------------------------------------------------------
# The rows

Row = collections.namedtuple("Row", "name make fields carries named outcome pictures",
                             defaults=({}, (), (), "converted", 0))


def second_id3v2_tag():
    first = id3(TIT2(encoding=3, text=["New title"]))
    older = id3(TIT2(encoding=3, text=["Old title"]), TPE1(encoding=3, text=["Old artist"]))
    return first[:st.first_frame(first)] + older


def unsynchronised_flag_over_stored_data():
    """ID3v2.3 marked unsynchronised, its picture stored as it was (FF D8 FF E0 ... FF 00): the
    frames after the picture read differently with and without undoing the unsynchronisation."""
    def frame(fid, payload):
        return fid.encode() + struct.pack(">I", len(payload)) + b"\0\0" + payload
    picture = b"\0image/jpeg\0\x03\0" + COVER + b"\xff\x00" * 4
    body = (frame("TIT2", b"\0Title") + frame("APIC", picture) + frame("TRCK", b"\x007") +
            frame("TCON", b"\0Rock") + b"\0" * 64)
    return b"ID3\x03\x00\x80" + st.syncsafe(len(body)) + body + BASE


RU_UTF8_TITLE = "Вечерний звон на Волге"

ROWS = [
    # Frames beyond the common fields.
    Row("POPM: a rating and a play count", lambda: id3(POPM(email="user@example.com", rating=196, count=17)),
        {"RATING": ["4"], "PLAYCOUNT": ["17"]}, {"POPM"}),
    Row("PCNT: a play count", lambda: id3(PCNT(count=42)), {"PLAYCOUNT": ["42"]}, {"PCNT"}),
    Row("USLT: lyrics", lambda: id3(USLT(encoding=3, lang="rus", desc="", text="Первая строка\nВторая строка")),
        {"LYRICS": ["Первая строка\nВторая строка"]}, {"USLT"}),
    Row("SYLT in milliseconds: timed lyrics",
        lambda: id3(SYLT(encoding=3, lang="eng", format=2, type=1, desc="",
                         text=[("First line", 500), ("Вторая", 61250)])),
        {"LYRICS": ["[00:00.50]First line\n[01:01.25]Вторая"]}, {"SYLT"}),
    Row("SYLT in MPEG frames: refused",
        lambda: id3(SYLT(encoding=3, lang="eng", format=1, type=1, desc="", text=[("Line", 10)])),
        outcome="kept"),
    Row("CHAP and CTOC: chapters",
        lambda: id3(CTOC(element_id="toc", flags=CTOCFlags.TOP_LEVEL | CTOCFlags.ORDERED,
                         child_element_ids=["c0", "c1"]),
                    CHAP(element_id="c1", start_time=1000, end_time=1500,
                         sub_frames=[TIT2(encoding=3, text=["Часть вторая"])]),
                    CHAP(element_id="c0", start_time=0, end_time=1000, sub_frames=[TIT2(encoding=3, text=["Intro"])])),
        {"CHAPTER000": ["00:00:00.000"], "CHAPTER000NAME": ["Intro"],
         "CHAPTER001": ["00:00:01.000"], "CHAPTER001NAME": ["Часть вторая"]}, {"CHAP", "CTOC"}),
    Row("RVA2: track and album gain",
        lambda: id3(RVA2(desc="track", channel=1, gain=-6.5, peak=0.98), RVA2(desc="album", channel=1, gain=-7.25, peak=1.0)),
        {"REPLAYGAIN_TRACK_GAIN": ["-6.50 dB"], "REPLAYGAIN_TRACK_PEAK": ["0.980011"],
         "REPLAYGAIN_ALBUM_GAIN": ["-7.25 dB"], "REPLAYGAIN_ALBUM_PEAK": ["1.000000"]}, {"RVA2"}),
    Row("TXXX: descriptions as field names, or in COMMENT",
        lambda: id3(TXXX(encoding=3, desc="MOOD", text=["Calm"]), TXXX(encoding=3, desc="Настроение", text=["Грусть"]),
                    TXXX(encoding=3, desc="", text=["without a description"])),
        {"MOOD": ["Calm"], "COMMENT": ["without a description", "Настроение: Грусть"]}, {"TXXX"}),
    Row("W*** and WXXX: links",
        lambda: id3(WOAR(url="http://artist.example/"), WCOP(url="http://copyright.example/"),
                    WXXX(encoding=0, desc="", url="http://home.example/"),
                    WXXX(encoding=3, desc="Shop", url="http://shop.example/")),
        {"ARTISTWEBPAGE": ["http://artist.example/"], "COPYRIGHTURL": ["http://copyright.example/"],
         "URL": ["http://home.example/"], "URL:SHOP": ["http://shop.example/"]}, {"WOAR", "WCOP", "WXXX"}),
    Row("UFID: MusicBrainz's carried, another's named",
        lambda: id3(UFID(owner="http://musicbrainz.org", data=b"1c6f2a5e-0b3c-4d7e-9a1b-2c3d4e5f6a7b"),
                    UFID(owner="http://other.example", data=b"x1")),
        {"MUSICBRAINZ_TRACKID": ["1c6f2a5e-0b3c-4d7e-9a1b-2c3d4e5f6a7b"]}, {"UFID"}, {"UFID"}),
    Row("frames that only other programs use: named",
        lambda: id3(TIT2(encoding=3, text=["Title"]), PRIV(owner="WM/MediaClassPrimaryID", data=b"\x01\x02\x03"),
                    GEOB(encoding=3, mime="application/octet-stream", filename="state.bin", desc="State", data=b"1234"),
                    MCDI(data=b"\x00\x0a\x01\x01"), ETCO(format=2, events=[(3, 500)]),
                    LINK(frameid="WCOM", url="http://link.example/", data=b"")),
        {"TITLE": ["Title"]}, {"TIT2"}, {"PRIV", "GEOB", "MCDI", "ETCO", "LINK"}),
    Row("APEv2: UTF-8 and Windows-1251 text, cover art, other binary data",
        lambda: BASE + ape([("Title", "Заголовок".encode("utf-8"), False),
                            ("Artist", "Кино".encode("cp1251"), False),
                            ("Album", "Группа крови".encode("cp1251"), False),
                            ("Cover Art (Front)", b"cover.jpg\0" + COVER, True),
                            ("Private", b"\x00\x01\x02", True)]),
        {"TITLE": ["Заголовок"], "ARTIST": ["Кино"], "ALBUM": ["Группа крови"]},
        {"Title", "Artist", "Album", "Cover Art (Front)"}, {"Private"}, pictures=1),
    Row("Lyrics3v2 before ID3v1",
        lambda: BASE + lyrics3([("IND", b"11"), ("LYR", "Line one\r\nСтрока два".encode("cp1251")),
                                ("ETT", "Длинное название этой песни целиком".encode("cp1251")),
                                ("EAR", "Исполнитель".encode("cp1251")), ("IMG", b"cover.jpg||")]) +
        id3v1("Dlinnoe nazvanie", "Ispolnitel"),
        {"LYRICS": ["Line one\nСтрока два"], "TITLE": ["Длинное название этой песни целиком"],
         "ARTIST": ["Исполнитель"]}, {"TIT2", "TPE1", "TDRC", "TCON"}, {"IMG"}),
    Row("a second ID3v2 tag before the audio: merged, the first winning", second_id3v2_tag,
        {"TITLE": ["New title"], "ARTIST": ["Old artist"]}, {"TIT2", "TPE1"}),
    Row("ID3v2.3 marked unsynchronised over stored data: refused", unsynchronised_flag_over_stored_data,
        outcome="kept"),
    # Legacy 8-bit text.
    Row("ID3v1 in Windows-1252 (Swedish)", lambda: BASE + id3v1("Räksmörgås", "Björk", "Homogenic"),
        {"TITLE": ["Räksmörgås"], "ARTIST": ["Björk"], "ALBUM": ["Homogenic"]}, {"TIT2", "TPE1", "TALB", "TDRC"}),
    Row("ID3v1 in UTF-8, cut at 30 bytes", lambda: BASE + id3v1(RU_UTF8_TITLE, "ДДТ", "", "utf-8"),
        {"TITLE": [RU_UTF8_TITLE.encode()[:30].decode("utf-8", "ignore")], "ARTIST": ["ДДТ"]},
        {"TIT2", "TPE1", "TDRC"}),
    Row("ID3v1 in Windows-1251 (Ukrainian)", lambda: BASE + id3v1("Обійми", "Океан Ельзи", "Земля", "cp1251"),
        {"TITLE": ["Обійми"], "ARTIST": ["Океан Ельзи"], "ALBUM": ["Земля"]}, {"TIT2", "TPE1", "TALB", "TDRC"}),
    Row("ID3v2.4 Latin-1 frames in French",
        lambda: id3(TIT2(encoding=0, text=["Pâté"]), TALB(encoding=0, text=["La Bohème"]),
                    TPE1(encoding=0, text=["Charles Aznavour"])),
        {"TITLE": ["Pâté"], "ALBUM": ["La Bohème"], "ARTIST": ["Charles Aznavour"]}, {"TIT2", "TALB", "TPE1"}),
    Row("ID3v2.3 Latin-1 frames in Swedish",
        lambda: id3(TIT2(encoding=0, text=["räksmörgås"]), TPE1(encoding=0, text=["Björk"]), version=3),
        {"TITLE": ["räksmörgås"], "ARTIST": ["Björk"]}, {"TIT2", "TPE1"}),
    Row("ID3v2.3 Latin-1 frames holding Windows-1251",
        lambda: id3(TIT2(encoding=0, text=[latin1_of("Выхода нет", "cp1251")]),
                    TPE1(encoding=0, text=[latin1_of("Сплин", "cp1251")]),
                    COMM(encoding=0, lang="rus", desc="", text=[latin1_of("Хорошая песня", "cp1251")]), version=3),
        {"TITLE": ["Выхода нет"], "ARTIST": ["Сплин"], "COMMENT": ["Хорошая песня"]}, {"TIT2", "TPE1", "COMM"}),
    Row("ID3v2.4 Latin-1 frame holding UTF-8",
        lambda: id3(TIT2(encoding=0, text=[latin1_of("Песня", "utf-8")]), TPE1(encoding=0, text=["Artist"])),
        {"TITLE": ["Песня"], "ARTIST": ["Artist"]}, {"TIT2", "TPE1"}),
    Row("ID3v2 in UTF-16 beside ID3v1 in Windows-1252",
        lambda: id3(TIT2(encoding=1, text=["Title"]), TRCK(encoding=1, text=["3"]), TCON(encoding=1, text=["Pop"])) +
        id3v1("Title", "", "Grüße aus München"),
        {"TITLE": ["Title"], "ALBUM": ["Grüße aus München"], "TRACKNUMBER": ["3"]},
        {"TIT2", "TRCK", "TCON", "TALB", "TDRC"}),
]


# ---------------------------------------------------------------------------------------------
# Judging

def mutagen_sees(path):
    """The frame IDs (ID3v2, and ID3v1 as mutagen reads it) and APEv2 keys in an MP3."""
    seen = set()
    tags = MP3(path).tags
    for frame in (tags or {}).values():
        seen.add(frame.FrameID)
    try:
        seen.update(APEv2(path).keys())
    except APENoHeaderError:
        pass
    except APEBadItemError:
        seen.update(ape_keys(read(path)))  # mutagen refuses text that is no UTF-8
    return seen


def ape_keys(data):
    """The keys of the APEv2 tag at the end of data (before an ID3v1 tag)."""
    end = len(data) - (128 if data[-128:-125] == b"TAG" else 0)
    size, count = struct.unpack("<II", data[end - 20:end - 12])
    at, keys = end - size, []
    for _ in range(count):
        length = struct.unpack("<I", data[at:at + 4])[0]
        key_end = data.index(b"\0", at + 8)
        keys.append(data[at + 8:key_end].decode("ascii"))
        at = key_end + 1 + length
    return keys


def named_in(log, folder):
    """tag.exe's lines about what it did not carry, for the file in folder."""
    marker = "\\" + folder + "\\song.ogg: not carried into the Ogg file: "
    return [line.split(marker, 1)[1] for line in log.splitlines() if marker in line]


class EveryTagArrives(unittest.TestCase):

    def test_each_row_through_the_script(self):
        music = st.fresh_folder("rows")
        st.install_script(music)
        placed = []
        for number, row in enumerate(ROWS):
            folder = f"{number:02d}"
            os.makedirs(os.path.join(music, folder))
            data = row.make()
            st.write(os.path.join(music, folder, "song.mp3"), data)
            placed.append((row, folder, data))
        log = st.run_script(music)
        for row, folder, data in placed:
            with self.subTest(row.name):
                self.judge(row, os.path.join(music, folder), folder, data, log)

    def judge(self, row, path, folder, data, log):
        mp3, ogg = os.path.join(path, "song.mp3"), os.path.join(path, "song.ogg")
        if row.outcome == "kept":
            self.assertEqual(read(mp3), data, f"the MP3 was not kept as it was\n{log}")
            self.assertFalse(os.path.exists(ogg), f"an unconfirmed Ogg was left\n{log}")
            return
        self.assertFalse(os.path.exists(mp3), f"the MP3 was not converted\n{log}")
        original = scratch(folder + ".mp3")
        st.write(original, data)
        named = named_in(log, folder)
        for frame in mutagen_sees(original):
            self.assertTrue(frame in row.carries or any(frame in line for line in named),
                            f"{frame}: neither carried nor named\n{named}")
        for frame in row.named:
            self.assertTrue(any(frame in line for line in named), f"{frame} was not named\n{log}")
        for frame in row.carries:
            self.assertFalse(any(re.search(rf"\b{re.escape(frame)}\b", line) for line in named)
                             and frame not in row.named, f"{frame} is carried but was named\n{named}")
        tags = OggVorbis(ogg)
        self.assertEqual(tags.get("encodedby"), [st.ENCODED_BY])
        for field, values in row.fields.items():
            self.assertEqual(sorted(tags.get(field.lower(), [])), sorted(values), field)
        pictures = [Picture(base64.b64decode(v)).data for v in tags.get("metadata_block_picture", [])]
        self.assertEqual(len(pictures), row.pictures)
        if row.pictures:
            self.assertEqual(pictures[0], COVER)


def main():
    global WORK, BASE, COVER
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    st.WINE, st.WRITE_SCRIPT, st.LAME, st.OGGENC, st.TAG, WORK = (os.path.abspath(a) for a in sys.argv[1:7])
    st.WORK = WORK
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(scratch(""))
    wav = scratch("song.wav")
    st.synth_wav(wav, 1.5)
    st.lame(wav, scratch("base.mp3"), "-b", "64")
    BASE = read(scratch("base.mp3"))
    subprocess.run(["convert", "-size", "16x16", "gradient:orange-purple", scratch("cover.jpg")], check=True)
    COVER = read(scratch("cover.jpg"))
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[7:]])


if __name__ == "__main__":
    main()
