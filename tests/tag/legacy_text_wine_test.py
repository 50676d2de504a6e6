#!/usr/bin/python3
"""tag.exe under Wine on legacy 8-bit tag text in each code page, end to end.

    legacy_text_wine_test.py WINE_WRAPPER TAG_EXE LAME_EXE OGGENC_EXE WORK_DIR

Each tag is written here byte by byte (ID3v1, ID3v2 frames marked ISO-8859-1, APEv2 items that
are no UTF-8), its text encoded by Python's own codecs, around the same MP3 (from lame.exe) whose
conversion the script's pipe made, as tag_common.py makes them. What arrives in the Ogg is read with
mutagen. Where the text leaves the code page open, the report file must name the reading taken
and show the other one; where it does not, the song converts without a word. Must run inside
tests/wine/session.sh, like the tag_*_test.py files, with tag_common.py, whose fixtures and functions it uses.
"""

import os
import shutil
import struct
import sys
import unittest

from mutagen.oggvorbis import OggVorbis

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tag_common as tt  # noqa: E402

REPORT = "quorv_ogg - отчёт.txt"


def id3v1(title, artist, album, codec):
    def field(text):
        return text.encode(codec)[:30].ljust(30, b"\0")
    return b"TAG" + field(title) + field(artist) + field(album) + b"1987" + b"\0" * 28 + b"\0\0\xff"


def id3v2_latin1(version, frames, codec):
    """An ID3v2.3 or 2.4 tag of text frames marked ISO-8859-1 that hold text in codec (or, for
    codec "utf-16", frames marked UTF-16 with a byte order mark)."""
    body = b""
    for fid, text in frames:
        data = b"\1" + text.encode("utf-16") if codec == "utf-16" else b"\0" + text.encode(codec)
        size = tt.syncsafe(len(data)) if version == 4 else len(data).to_bytes(4, "big")
        body += fid + size + b"\0\0" + data
    body += b"\0" * 32
    return b"ID3" + bytes([version, 0, 0]) + tt.syncsafe(len(body)) + body


def ape(items, codec):
    """An APEv2 tag with header and footer, its text items in codec (so no UTF-8)."""
    body = b"".join(struct.pack("<II", len(v.encode(codec)), 0) + k.encode() + b"\0" + v.encode(codec)
                    for k, v in items)
    size = len(body) + 32

    def block(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size, len(items), flags) + b"\0" * 8
    return block(0xA0000000) + body + block(0x80000000)


def case(front=b"", back=b""):
    return lambda mp3: front + mp3 + back


# name: (the MP3 made of the plain one, the fields that must arrive, the doubt the report shows:
# None, or (reading taken, text taken, the other reading, its text))
CASES = {
    "ID3v1 in KOI8-R": (
        case(back=id3v1("Звезда по имени Солнце", "Кино", "Легенда", "koi8_r")),
        {"TITLE": ["Звезда по имени Солнце"], "ARTIST": ["Кино"], "ALBUM": ["Легенда"]}, None),
    "ID3v2.3 Latin-1 frames holding CP866 (0x98 is Ш)": (
        case(front=id3v2_latin1(3, [(b"TIT2", "Шум дождя"), (b"TPE1", "Машина времени")], "cp866")),
        {"TITLE": ["Шум дождя"], "ARTIST": ["Машина времени"]}, None),
    "ID3v2.4 Latin-1 frame holding genuine Latin-1": (
        case(front=id3v2_latin1(4, [(b"TIT2", "x-ä-y-ää-z"), (b"TPE1", "Björk")], "latin-1")),
        {"TITLE": ["x-ä-y-ää-z"], "ARTIST": ["Björk"]}, None),
    "APEv2 items in KOI8-R": (
        case(back=ape([("Title", "Я хочу быть с тобой"), ("Artist", "Наутилус Помпилиус")], "koi8_r")),
        {"TITLE": ["Я хочу быть с тобой"], "ARTIST": ["Наутилус Помпилиус"]}, None),
    "ID3v2.3 Latin-1 frames in Windows-1251 with Latin words": (
        case(front=id3v2_latin1(3, [(b"TIT2", "Счастье есть"), (b"TPE1", "DJ Грув"),
                                    (b"TALB", "Remix 2004")], "cp1251")),
        {"TITLE": ["Счастье есть"], "ARTIST": ["DJ Грув"], "ALBUM": ["Remix 2004"]}, None),
    "APEv2 in Windows-1252 beside ID3v1 in CP866": (
        case(back=ape([("Title", "Grüße aus München"), ("Artist", "Die Ärzte")], "cp1252") +
             id3v1("Поворот", "Машина времени", "Десять лет спустя", "cp866")),
        {"TITLE": ["Grüße aus München"], "ARTIST": ["Die Ärzte"], "ALBUM": ["Десять лет спустя"]}, None),
    "ID3v1 in KOI8-R with Latin words": (
        case(back=id3v1("Я сошла с ума", "t.A.T.u.", "200 по встречной", "koi8_r")),
        {"TITLE": ["Я сошла с ума"], "ARTIST": ["t.A.T.u."], "ALBUM": ["200 по встречной"]}, None),
    "an undecided ID3v1 title that the ID3v2 tag replaces": (
        case(front=id3v2_latin1(3, [(b"TIT2", "Чайф")], "utf-16"), back=id3v1("ЧАЙФ", "", "", "cp1251")),
        {"TITLE": ["Чайф"]}, None),
    "ID3v1 of one short word, undecided": (
        case(back=id3v1("ЧАЙФ", "", "", "cp1251")),
        {"TITLE": ["ЧАЙФ"]},
        ("Windows-1251", "ЧАЙФ", "KOI8-R", "ЧАЙФ".encode("cp1251").decode("koi8_u"))),
}


def report_of(folder):
    path = os.path.join(folder, REPORT)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8-sig") as f:
        return f.read()


class LegacyTextThroughTag(unittest.TestCase):

    def test_each_code_page_arrives_as_written_and_doubts_are_reported(self):
        for name, (make, fields, doubt) in CASES.items():
            with self.subTest(name):
                folder = tt.fresh_folder("legacy")
                mp3 = os.path.join(folder, "song.mp3")
                with open(mp3, "wb") as f:
                    f.write(make(tt.read(tt.FIX.mp3)))
                ogg = tt.fresh_target(folder)
                tt.prove(folder, "song.mp3")

                rc, out, err = tt.run_tag("--simple", "--hidenames", "-t", tt.SCRIPT_FIELD,
                                          "--fromfile", "song.mp3", "song.ogg", cwd=folder)
                self.assertEqual(rc, 0, out + err)
                arrived = OggVorbis(ogg)
                for key, values in fields.items():
                    self.assertEqual(arrived.get(key), values, key)
                report = report_of(folder)
                if doubt is None:
                    self.assertIsNone(report, "a decided reading needs no word")
                    continue
                taken, taken_text, other, other_text = doubt
                self.assertIsNotNone(report, "the doubt must be in the report")
                self.assertIn("Преобразован, проверьте кодировку тега: ", report)
                self.assertIn(f"прочитан как {taken} — «{taken_text}», а в {other} был бы «{other_text}»", report)
                self.assertIn("Подробности", err)


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    tt.WINE, tt.TAG, tt.LAME, tt.OGGENC, tt.WORK = (os.path.abspath(a) for a in sys.argv[1:6])
    shutil.rmtree(tt.WORK, ignore_errors=True)
    os.makedirs(tt.WORK)
    tt.FIX = tt.Fixtures(os.path.join(tt.WORK, "fixtures"))
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[6:]])


if __name__ == "__main__":
    main()
