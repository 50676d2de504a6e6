#!/usr/bin/python3
"""tag.exe under Wine on tags that players read but a plain TagLib does not: compressed frames,
several ID3v2 tags in one file, ID3v2 tags appended after the audio, frames cut short, and frames
that no player reads (encrypted, private, unknown, in a group).

    unreadable_tags_test.py WINE_WRAPPER TAG_EXE LAME_EXE OGGENC_EXE WORK_DIR

One table of cases. Each MP3 is an MP3 of Debian's lame with tags written here byte by byte; it
goes through the script's pipe with the tools under test (winerun.convert_with_tools), then
through tag.exe as quorv_ogg.bat runs it. Judged by the files: a song that converts has its MP3
released for the script's del and an Ogg whose fields mutagen reads as the row says; a song that
is kept has its MP3 unchanged and read-only, and no Ogg. The report in the song's folder names,
in Russian, what stayed behind or why the song was kept. Must run inside tests/wine/session.sh.
"""

import collections
import math
import os
import shutil
import stat
import struct
import subprocess
import sys
import unittest
import wave
import zlib

from mutagen.oggvorbis import OggVorbis

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import winerun  # noqa: E402

WINE = TAG = LAME = OGGENC = WORK = None
BASE = None  # the untagged MP3
ENCODED_BY = "Quorvane (MP3 to OGG)"
REPORT = "quorv_ogg - отчёт.txt"


# ---------------------------------------------------------------------------------------------
# ID3v2 byte by byte

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def latin1(text):
    return b"\0" + text.encode("latin-1")


def utf16(text):
    return b"\1" + text.encode("utf-16")


def utf8(text):
    return b"\3" + text.encode("utf-8")


def comm(text, desc=""):
    return b"\3eng" + desc.encode("utf-8") + b"\0" + text.encode("utf-8")


def frame(version, fid, data, flags=b"\0\0", size=None):
    size = len(data) if size is None else size
    return fid + (syncsafe(size) if version == 4 else size.to_bytes(4, "big")) + flags + data


def compressed(version, fid, data, packed=None):
    """ID3v2.3: the size once unpacked, then zlib's data; ID3v2.4: the same as a data length
    indicator, which compression requires there."""
    packed = zlib.compress(data) if packed is None else packed
    if version == 3:
        return frame(3, fid, len(data).to_bytes(4, "big") + packed, flags=b"\0\x80")
    return frame(4, fid, syncsafe(len(data)) + packed, flags=b"\0\x09")


def grouped(version, fid, data, group=7):
    return frame(version, fid, bytes([group]) + data, flags=b"\0\x20" if version == 3 else b"\0\x40")


def encrypted(version, fid, data, method=0x80):
    return frame(version, fid, bytes([method]) + data, flags=b"\0\x40" if version == 3 else b"\0\x04")


def tag(version, frames, padding=32, footer=False):
    body = b"".join(frames) + b"\0" * (0 if footer else padding)
    flags = 0x10 if footer else 0
    head = bytes([version, 0, flags]) + syncsafe(len(body))
    return b"ID3" + head + body + (b"3DI" + head if footer else b"")


def id3v1(title, artist):
    def field(text):
        return text.encode("latin-1")[:30].ljust(30, b"\0")
    return b"TAG" + field(title) + field(artist) + field("") + b"2001" + b"\0" * 28 + b"\0\0\xff"


def sylt_in_frames():
    """Synchronised lyrics timed in MPEG frames: text that no Vorbis comment can time."""
    return b"\0eng\x01\x01\0" + b"First line\0" + struct.pack(">I", 10)


# ---------------------------------------------------------------------------------------------
# The table

Case = collections.namedtuple("Case", "name make fields kept named", defaults=({}, False, ()))

CASES = [
    # Compressed frames: TagLib unpacks them now.
    Case("ID3v2.3 compressed title and comment",
         lambda: tag(3, [compressed(3, b"TIT2", utf16("Кукушка")), frame(3, b"TPE1", latin1("Kino")),
                         compressed(3, b"COMM", comm("Сжатый комментарий"))]) + BASE,
         {"TITLE": ["Кукушка"], "ARTIST": ["Kino"], "COMMENT": ["Сжатый комментарий"]}),
    Case("ID3v2.4 compressed frames with their data length",
         lambda: tag(4, [compressed(4, b"TIT2", utf8("Звезда по имени Солнце")),
                         compressed(4, b"TALB", utf8("Звезда"))]) + BASE,
         {"TITLE": ["Звезда по имени Солнце"], "ALBUM": ["Звезда"]}),
    # Several ID3v2 tags: merged, the first in the file winning.
    Case("two ID3v2 tags one after the other",
         lambda: tag(4, [frame(4, b"TIT2", utf8("New title"))]) +
         tag(3, [frame(3, b"TIT2", latin1("Old title")), frame(3, b"TPE1", latin1("Old artist")),
                 frame(3, b"TALB", utf16("Старый альбом"))]) + BASE,
         {"TITLE": ["New title"], "ARTIST": ["Old artist"], "ALBUM": ["Старый альбом"]}),
    Case("a second ID3v2 tag after zero fill beyond the first one's size",
         lambda: tag(3, [frame(3, b"TIT2", latin1("New title"))]) + bytes(700) +
         tag(4, [frame(4, b"TIT2", utf8("Old title")), frame(4, b"TPE1", utf8("Старый исполнитель"))]) + BASE,
         {"TITLE": ["New title"], "ARTIST": ["Старый исполнитель"]}),
    Case("ID3v2.4 appended with a footer, behind a leading tag",
         lambda: tag(3, [frame(3, b"TIT2", latin1("Front title"))]) + BASE +
         tag(4, [frame(4, b"TIT2", utf8("Back title")), frame(4, b"TPE1", utf8("Задний исполнитель"))], footer=True),
         {"TITLE": ["Front title"], "ARTIST": ["Задний исполнитель"]}),
    Case("ID3v2.3 appended without a footer, before an ID3v1 tag",
         lambda: BASE + tag(3, [frame(3, b"TIT2", utf16("В конце")), frame(3, b"TALB", latin1("Tail album"))]) +
         id3v1("Short title", "V1 artist"),
         {"TITLE": ["В конце"], "ALBUM": ["Tail album"], "ARTIST": ["V1 artist"]}),
    Case("ID3v2.4 appended without a footer at the very end",
         lambda: BASE + tag(4, [frame(4, b"TIT2", utf8("Last")), frame(4, b"TCOM", utf8("Композитор"))], padding=0),
         {"TITLE": ["Last"], "COMPOSER": ["Композитор"]}),
    # Frames cut short: read as far as they go.
    Case("a comment frame that runs past the end of its tag",
         lambda: tag(3, [frame(3, b"TIT2", latin1("Title")),
                         frame(3, b"COMM", b"\0eng\0Cut comment", size=200)], padding=0) + BASE,
         {"TITLE": ["Title"], "COMMENT": ["Cut comment"]}),
    Case("a comment frame without its description's terminator",
         lambda: tag(4, [frame(4, b"TIT2", utf8("Title")), frame(4, b"COMM", b"\3eng" + "Только текст".encode())]) + BASE,
         {"TITLE": ["Title"], "COMMENT": ["Только текст"]}),
    Case("a text frame that runs past the end of its tag",
         lambda: tag(3, [frame(3, b"TIT2", latin1("Title")), frame(3, b"TALB", utf16("Альбом"), size=90)],
                     padding=0) + BASE,
         {"TITLE": ["Title"], "ALBUM": ["Альбом"]}),
    # Frames that no player reads: the song converts, and the report names them.
    Case("ID3v2.3 private, embedded, unknown, encrypted and grouped frames",
         lambda: tag(3, [frame(3, b"TIT2", latin1("Title")), frame(3, b"PRIV", b"WM/Owner\0\x01\x02\x03"),
                         frame(3, b"GEOB", b"\0application/octet-stream\0state.bin\0State\0" + b"\x00\x01"),
                         frame(3, b"XQZY", b"\x00\x01\x02\x03binary"),
                         encrypted(3, b"TXXX", b"\x9a\x10\x33\x47\x02"),
                         grouped(3, b"TPE1", utf16("Группа крови"))]) + BASE,
         {"TITLE": ["Title"], "ARTIST": ["Группа крови"]}, named=("PRIV", "GEOB", "XQZY", "TXXX")),
    Case("ID3v2.4 grouped title and encrypted comment",
         lambda: tag(4, [grouped(4, b"TIT2", utf8("Сгруппированное")), encrypted(4, b"COMM", b"\x11\x22\x33\x44"),
                         frame(4, b"TPE1", utf8("Artist"))]) + BASE,
         {"TITLE": ["Сгруппированное"], "ARTIST": ["Artist"]}, named=("COMM",)),
    # Text that is there but cannot go over: the song stays, and the user is told why in Russian.
    Case("a compressed title whose data does not unpack",
         lambda: tag(3, [compressed(3, b"TIT2", utf16("Кукушка"), packed=b"\x78\x9c\xff\xee\xdd\xcc"),
                         frame(3, b"TPE1", latin1("Kino"))]) + BASE,
         kept=True, named=("TIT2",)),
    Case("synchronised lyrics timed in MPEG frames",
         lambda: tag(3, [frame(3, b"TIT2", latin1("Title")), frame(3, b"SYLT", sylt_in_frames())]) + BASE,
         kept=True, named=("SYLT",)),
]


# ---------------------------------------------------------------------------------------------
# Running and judging

def read(path):
    with open(path, "rb") as f:
        return f.read()


def read_only(path):
    return not os.stat(path).st_mode & stat.S_IWUSR


def report_text(folder):
    path = os.path.join(folder, REPORT)
    return read(path).decode("utf-8-sig") if os.path.exists(path) else ""


def has_cyrillic(text):
    return any("а" <= c.lower() <= "я" for c in text)


class UnreadableTags(unittest.TestCase):

    def test_each_case(self):
        for number, case in enumerate(CASES):
            with self.subTest(case.name):
                folder = os.path.join(WORK, f"{number:02d}")
                os.makedirs(folder)
                mp3, ogg = os.path.join(folder, "song.mp3"), os.path.join(folder, "song.ogg")
                data = case.make()
                with open(mp3, "wb") as f:
                    f.write(data)
                self.assertEqual(winerun.convert_with_tools(WINE, LAME, OGGENC, folder, "song.mp3"), (0, 0))
                p = winerun.run([WINE, TAG, "--simple", "--hidenames", "-t", "ENCODEDBY=" + ENCODED_BY,
                                 "--fromfile", "song.mp3", "song.ogg"], folder)
                err = p.stderr.decode("cp1251", "replace")
                report = report_text(folder)
                self.assertEqual(read(mp3), data, "the MP3 must not change")
                if case.kept:
                    self.judge_kept(case, p.returncode, mp3, ogg, err, report)
                else:
                    self.judge_converted(case, p.returncode, mp3, ogg, err, report)

    def judge_converted(self, case, rc, mp3, ogg, err, report):
        self.assertEqual(rc, 0, err)
        self.assertFalse(read_only(mp3), "accepted: the MP3 is left for the script's del")
        tags = OggVorbis(ogg)
        self.assertEqual(tags.get("encodedby"), [ENCODED_BY])
        for field, values in case.fields.items():
            self.assertEqual(tags.get(field.lower()), values, field)
        if not case.named:
            self.assertEqual(report, "", "a clean conversion leaves no entry (an appended tag is no damage)")
            return
        self.assertIn("Преобразован, но не всё из тегов перенесено: ", report)
        self.assertNotIn("Повреждения", report, "the tags are no damage of the audio")
        left = [line for line in report.splitlines() if line.startswith("  Не перенесено в OGG")]
        self.assertEqual(len(left), 1, report)
        for fid in case.named:
            self.assertIn("кадр ID3v2 " + fid, left[0])

    def judge_kept(self, case, rc, mp3, ogg, err, report):
        self.assertEqual(rc, 1, err)
        self.assertTrue(read_only(mp3), "kept: the MP3 must stay for the script's del to skip")
        self.assertFalse(os.path.exists(ogg), "no Ogg may be left for a kept song")
        os.chmod(mp3, 0o644)
        reasons = [line for line in report.splitlines() if line.startswith("  Причина: ")]
        self.assertEqual(len(reasons), 1, report)
        reason = reasons[0]
        for fid in case.named:
            self.assertIn(fid, reason)
        # In words a Russian user reads, with what to do, and without the English behind them.
        self.assertTrue(has_cyrillic(reason) and "quorv_ogg.bat снова" in reason, reason)
        self.assertNotIn("source", reason)
        self.assertIn(reason[len("  Причина: "):], err, "the console gives the same reason")


def synth_wav(path, seconds=1.5, rate=44100):
    frames = bytearray()
    for i in range(int(seconds * rate)):
        v = 0.3 * math.sin(2 * math.pi * 330 * i / rate)
        frames += struct.pack("<hh", int(v * 32767), int(v * 26000))
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def main():
    global WINE, TAG, LAME, OGGENC, WORK, BASE
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    WINE, TAG, LAME, OGGENC, WORK = (os.path.abspath(a) for a in sys.argv[1:6])
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(WORK, "fixtures"))
    wav, mp3 = os.path.join(WORK, "fixtures", "song.wav"), os.path.join(WORK, "fixtures", "song.mp3")
    synth_wav(wav)
    subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True)  # Debian's, no tags
    BASE = read(mp3)
    assert not BASE.startswith(b"ID3") and BASE[-128:-125] != b"TAG"
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[6:]])


if __name__ == "__main__":
    main()
