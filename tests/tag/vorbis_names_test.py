#!/usr/bin/python3
"""The Vorbis comment fields tag.exe makes of an MP3's tags, as players read them.

    vorbis_names_test.py WINE_WRAPPER TAG_EXE LAME_EXE OGGENC_EXE WORK_DIR

One table of tag cases: counts with their totals, ID3v2.3's date in three frames, the names that
players read, multi-values, TXXX frames without a value or without a description, POPM at the
edges of its bands. Each MP3 is the same audio from lame.exe, tagged by mutagen or byte by byte
here; it goes through the script's pipe with the tools under test (lame.exe --decode | oggenc.exe)
and then tag.exe as the script calls it. The Ogg is read back with Debian's vorbiscomment (raw,
so that a field without a value shows as "NAME=") and mutagen, never with TagLib. Each row says
which fields must hold exactly which values, which must be absent, and what tag.exe must name as
not carried. Must run inside tests/wine/session.sh, like the tag_*_test.py files, with tag_common.py, whose helpers it uses.
"""

import collections
import concurrent.futures
import os
import re
import shutil
import sys
import unittest

from mutagen.apev2 import APEv2
from mutagen.id3 import (COMM, GRP1, ID3, MVIN, MVNM, POPM, TALB, TBPM, TCMP, TCOM, TCON, TCOP, TDAT, TDOR, TDRC,
                         TEXT, TIME, TIT1, TIT2, TIT3, TMED, TMOO, TPE1, TPE2, TPE3, TPE4, TPOS, TPUB,
                         TRCK, TSO2, TSOA, TSOP, TSOT, TSRC, TSSE, TSST, TXXX, TYER, UFID, USLT)
from mutagen.oggvorbis import OggVorbis

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tag_common as tt  # noqa: E402

SCRATCH = None


def tagged(*frames, version=4):
    """The fixture's MP3 with an ID3v2 tag that mutagen writes."""
    path = os.path.join(SCRATCH, "mutagen.mp3")
    shutil.copyfile(tt.FIX.mp3, path)
    tags = ID3()
    for frame in frames:
        tags.add(frame)
    tags.save(path, v2_version=version, v1=0)
    return tt.read(path)


def raw_tag(version, frames):
    """An ID3v2 tag of (ID, data) frames, byte by byte, in front of the fixture's audio."""
    def size(n):
        return tt.syncsafe(n) if version == 4 else n.to_bytes(4, "big")
    body = b"".join(fid + size(len(data)) + b"\0\0" + data for fid, data in frames) + b"\0" * 32
    return b"ID3" + bytes([version, 0, 0]) + tt.syncsafe(len(body)) + body + tt.read(tt.FIX.mp3)


def with_ape(items):
    """The fixture's MP3 with an APEv2 tag that mutagen writes."""
    path = os.path.join(SCRATCH, "ape.mp3")
    shutil.copyfile(tt.FIX.mp3, path)
    ape = APEv2()
    for key, value in items.items():
        ape[key] = value
    ape.save(path)
    return tt.read(path)


def with_id3v1(**fields):
    return tt.read(tt.FIX.mp3) + tt.id3v1_block(**fields)


def text(encoding, *values):
    """A text frame's data: the encoding byte, then the values, NUL-separated."""
    codec, nul = {0: ("latin-1", b"\0"), 1: ("utf-16", b"\0\0"), 3: ("utf-8", b"\0")}[encoding]
    return bytes([encoding]) + nul.join(v.encode(codec) for v in values)


# fields: name -> the exact values (vorbiscomment's reading); absent: names that must not be
# there; named: words that tag.exe's "not carried" lines must hold.
Row = collections.namedtuple("Row", "name make fields absent named pictures", defaults=((), (), None))

TOTALS = ("TRACKTOTAL", "TOTALTRACKS", "DISCTOTAL", "TOTALDISCS")


def counts(track, disc, version=4):
    return lambda: tagged(TRCK(encoding=3, text=track), TPOS(encoding=3, text=disc), version=version)


def date23(year=None, day=None, time=None, encoding=0):
    frames = [cls(encoding=encoding, text=value)
              for cls, value in ((TYER, year), (TDAT, day), (TIME, time)) if value is not None]
    return lambda: tagged(TIT2(encoding=3, text="Date"), *frames, version=3)


def popm(rating, count=None):
    frame = POPM(email="rater@example.com", rating=rating) if count is None else \
        POPM(email="rater@example.com", rating=rating, count=count)
    return lambda: tagged(TIT2(encoding=3, text="Rated"), frame)


STARS = {0: None, 1: "1", 31: "1", 32: "2", 64: "2", 128: "3", 196: "4", 224: "5", 255: "5"}

ROWS = [
    # Counts: the number, and its total under both names players read.
    Row("TRCK 3/12 and TPOS 1/2", counts("3/12", "1/2"),
        {"TRACKNUMBER": ["3"], "TRACKTOTAL": ["12"], "TOTALTRACKS": ["12"],
         "DISCNUMBER": ["1"], "DISCTOTAL": ["2"], "TOTALDISCS": ["2"]}),
    Row("ID3v2.3 counts with spaces and a leading zero", counts(" 03 / 12 ", " 1 ", version=3),
        {"TRACKNUMBER": ["03"], "TRACKTOTAL": ["12"], "TOTALTRACKS": ["12"], "DISCNUMBER": ["1"]},
        ("DISCTOTAL", "TOTALDISCS")),
    Row("a number without a total, a total without a number", counts("3/", "/2"),
        {"TRACKNUMBER": ["3"], "DISCTOTAL": ["2"], "TOTALDISCS": ["2"]},
        ("TRACKTOTAL", "TOTALTRACKS", "DISCNUMBER")),
    Row("counts that are no numbers stay as written", counts("A1", "one/two"),
        {"TRACKNUMBER": ["A1"], "DISCNUMBER": ["one/two"]}, TOTALS),
    Row("a count over another total than the tag's own TRACKTOTAL stays whole",
        lambda: tagged(TRCK(encoding=3, text="3/12"), TXXX(encoding=3, desc="TRACKTOTAL", text="13")),
        {"TRACKNUMBER": ["3/12"], "TRACKTOTAL": ["13"]}, ("TOTALTRACKS",)),
    Row("iTunes' movement MVIN 2/4 and its name MVNM",
        lambda: tagged(MVIN(encoding=3, text="2/4"), MVNM(encoding=3, text="Allegro")),
        {"MOVEMENTNUMBER": ["2"], "MOVEMENTTOTAL": ["4"], "MOVEMENTNAME": ["Allegro"]}),
    Row("APEv2 Track 3/12 and Disc 1/2", lambda: with_ape({"Title": "APE", "Track": "3/12", "Disc": "1/2"}),
        {"TRACKNUMBER": ["3"], "TRACKTOTAL": ["12"], "TOTALTRACKS": ["12"],
         "DISCNUMBER": ["1"], "DISCTOTAL": ["2"], "TOTALDISCS": ["2"]}),
    Row("ID3v1.1 track, its year as written", lambda: with_id3v1(title="Old", year="0095", track=7),
        {"TITLE": ["Old"], "TRACKNUMBER": ["7"], "DATE": ["0095"]}, TOTALS),
    Row("ID3v1 year 0000", lambda: with_id3v1(title="Old", year="0000"), {"DATE": ["0000"]}),
    # ID3v2.3's year, day and time: one date as TDRC holds it.
    Row("TYER, TDAT and TIME", date23("2004", "0605", "1230"), {"DATE": ["2004-05-06T12:30"]}),
    Row("TYER, TDAT and TIME in UTF-16, a leap day", date23("2000", "2902", "2359", encoding=1),
        {"DATE": ["2000-02-29T23:59"]}),
    Row("TYER and TDAT", date23("1999", "3112"), {"DATE": ["1999-12-31"]}),
    Row("TYER alone", date23("1999"), {"DATE": ["1999"]}),
    Row("TYER 0000 with a day", date23("0000", "0605"), {"DATE": ["0000"]}, (), ("TDAT", "0605")),
    Row("TDAT day 32", date23("2004", "3201", "1230"), {"DATE": ["2004"]}, (), ("TDAT", "3201", "TIME")),
    Row("TDAT month 13", date23("2004", "0113"), {"DATE": ["2004"]}, (), ("TDAT", "0113")),
    Row("TDAT 29 February of 2001", date23("2001", "2902"), {"DATE": ["2001"]}, (), ("TDAT", "2902")),
    Row("TIME without TDAT", date23("2004", time="1230"), {"DATE": ["2004"]}, (), ("TIME", "1230")),
    Row("TIME 24:60", date23("2004", "0605", "2460"), {"DATE": ["2004-05-06"]}, (), ("TIME", "2460")),
    Row("TDAT without a year", date23(day="0605"), {}, ("DATE",), ("TDAT", "0605")),
    Row("TDRC with a time of day", lambda: tagged(TDRC(encoding=3, text="2004-05-06T12:30")),
        {"DATE": ["2004-05-06T12:30"]}),
    Row("TDRC 0000 and a second date", lambda: tagged(TDRC(encoding=3, text=["0000", "2001"])),
        {"DATE": ["0000", "2001"]}),
    # The names that Picard, Quod Libet and foobar2000 read.
    Row("text frames under their players' names", lambda: tagged(
        TPE2(encoding=3, text="Album artist"), TCOM(encoding=3, text="Composer"), TPE3(encoding=3, text="Conductor"),
        TEXT(encoding=3, text="Lyricist"), TPUB(encoding=3, text="Label"), TSRC(encoding=3, text="USABC0400001"),
        TBPM(encoding=3, text="120"), TCOP(encoding=3, text="2004 Someone"), TSSE(encoding=3, text="LAME 3.100"),
        TIT1(encoding=3, text="Grouping"), TIT3(encoding=3, text="Subtitle"), TPE4(encoding=3, text="Remixer"),
        TMOO(encoding=3, text="Calm"), TMED(encoding=3, text="CD"), TSOP(encoding=3, text="Artist, The"),
        TSOA(encoding=3, text="Album sort"), TSOT(encoding=3, text="Title sort"), TSO2(encoding=3, text="AA sort"),
        TCMP(encoding=3, text="1"), TDOR(encoding=3, text="1990-01-02"), TSST(encoding=3, text="Disc one"),
        TALB(encoding=3, text="Album")),
        {"ALBUMARTIST": ["Album artist"], "COMPOSER": ["Composer"], "CONDUCTOR": ["Conductor"],
         "LYRICIST": ["Lyricist"], "LABEL": ["Label"], "ORGANIZATION": ["Label"], "ISRC": ["USABC0400001"],
         "BPM": ["120"], "COPYRIGHT": ["2004 Someone"], "ENCODERSETTINGS": ["LAME 3.100"],
         "GROUPING": ["Grouping"], "SUBTITLE": ["Subtitle"], "REMIXER": ["Remixer"], "MOOD": ["Calm"],
         "MEDIA": ["CD"], "ARTISTSORT": ["Artist, The"], "ALBUMSORT": ["Album sort"], "TITLESORT": ["Title sort"],
         "ALBUMARTISTSORT": ["AA sort"], "COMPILATION": ["1"], "ORIGINALDATE": ["1990-01-02"],
         "DISCSUBTITLE": ["Disc one"], "ALBUM": ["Album"]}, ("WORK", "ENCODING", "PUBLISHER")),
    Row("iTunes' grouping in GRP1, its work in TIT1",
        lambda: tagged(GRP1(encoding=3, text="Grouping"), TIT1(encoding=3, text="Work")),
        {"GROUPING": ["Grouping"], "WORK": ["Work"]}),
    Row("MusicBrainz and AcoustID identifiers", lambda: tagged(
        *(TXXX(encoding=3, desc=desc, text=value) for desc, value in (
            ("MusicBrainz Album Id", "a1"), ("MusicBrainz Artist Id", ["r1", "r2"]),
            ("MusicBrainz Album Artist Id", "aa1"), ("MusicBrainz Release Group Id", "g1"),
            ("MusicBrainz Release Track Id", "t1"), ("MusicBrainz Work Id", "w1"),
            ("MusicBrainz Disc Id", "d1"), ("MusicBrainz Album Type", "album"),
            ("MusicBrainz Album Status", "official"), ("MusicBrainz Album Release Country", "RU"),
            ("MusicBrainz Original Album Id", "oa1"), ("Acoustid Id", "ac1"), ("CATALOGNUMBER", "CAT-1"),
            ("BARCODE", "4600000000000"), ("ASIN", "B000000000"), ("SCRIPT", "Cyrl"))),
        UFID(owner="http://musicbrainz.org", data=b"rec-1")),
        {"MUSICBRAINZ_ALBUMID": ["a1"], "MUSICBRAINZ_ARTISTID": ["r1", "r2"],
         "MUSICBRAINZ_ALBUMARTISTID": ["aa1"], "MUSICBRAINZ_RELEASEGROUPID": ["g1"],
         "MUSICBRAINZ_RELEASETRACKID": ["t1"], "MUSICBRAINZ_WORKID": ["w1"], "MUSICBRAINZ_DISCID": ["d1"],
         "RELEASETYPE": ["album"], "RELEASESTATUS": ["official"], "RELEASECOUNTRY": ["RU"],
         "MUSICBRAINZ_ORIGINALALBUMID": ["oa1"], "ACOUSTID_ID": ["ac1"], "CATALOGNUMBER": ["CAT-1"],
         "BARCODE": ["4600000000000"], "ASIN": ["B000000000"], "SCRIPT": ["Cyrl"],
         "MUSICBRAINZ_TRACKID": ["rec-1"]}, ("MUSICBRAINZ DISC ID",)),
    Row("ReplayGain in TXXX", lambda: tagged(
        TXXX(encoding=3, desc="replaygain_track_gain", text="-6.50 dB"),
        TXXX(encoding=3, desc="replaygain_track_peak", text="0.988"),
        TXXX(encoding=3, desc="REPLAYGAIN_ALBUM_GAIN", text="-7.00 dB")),
        {"REPLAYGAIN_TRACK_GAIN": ["-6.50 dB"], "REPLAYGAIN_TRACK_PEAK": ["0.988"],
         "REPLAYGAIN_ALBUM_GAIN": ["-7.00 dB"]}),
    Row("comments and lyrics with and without descriptions", lambda: tagged(
        COMM(encoding=3, lang="eng", desc="", text="Plain"), COMM(encoding=3, lang="rus", desc="Note", text="С описанием"),
        USLT(encoding=3, lang="eng", desc="", text="Line one\nLine two"),
        USLT(encoding=3, lang="rus", desc="Translation", text="Строка"),
        COMM(encoding=3, lang="rus", desc="Заметка", text="Своя"), USLT(encoding=3, lang="rus", desc="Перевод", text="Текст")),
        {"COMMENT": ["Plain", "Заметка: Своя"], "COMMENT:NOTE": ["С описанием"],
         "LYRICS": ["Line one\nLine two", "Перевод: Текст"], "LYRICS:TRANSLATION": ["Строка"]}),
    Row("ID3v2.4 multi-values as repeated fields", lambda: tagged(
        TPE1(encoding=3, text=["Первый", "Second"]), TCON(encoding=3, text=["Rock", "Pop"]),
        TCOM(encoding=1, text=["A", "B"]), TXXX(encoding=3, desc="ARTISTS", text=["Первый", "Second"])),
        {"ARTIST": ["Первый", "Second"], "GENRE": ["Rock", "Pop"], "COMPOSER": ["A", "B"],
         "ARTISTS": ["Первый", "Second"]}),
    # TXXX frames with a description only, and with a value only, byte by byte (mutagen writes
    # neither).
    Row("ID3v2.4 TXXX without a value: a field without a value", lambda: raw_tag(4, [
        (b"TIT2", text(3, "Title")), (b"TXXX", text(0, "MOOD") + b"\0"), (b"TXXX", text(3, "CUSTOM")),
        (b"TXXX", text(1, "UTF16") + b"\0\0"), (b"TXXX", text(3, "Настроение") + b"\0"),
        (b"APIC", b"\0image/jpeg\0\x03Cover\0" + tt.FIX.jpeg)]),
        {"TITLE": ["Title"], "MOOD": [""], "CUSTOM": [""], "UTF16": [""], "COMMENT": ["Настроение:"]},
        pictures=lambda: [(3, "image/jpeg", "Cover", tt.FIX.jpeg)]),
    Row("ID3v2.3 TXXX without a value beside one of the same name with a value", lambda: raw_tag(3, [
        (b"TIT2", text(0, "Title")), (b"TXXX", text(0, "MOOD") + b"\0"), (b"TXXX", text(0, "MOOD", "Calm"))]),
        {"MOOD": ["Calm"]}, ("COMMENT",)),
    Row("TXXX without a description: a value in COMMENT", lambda: raw_tag(4, [
        (b"TIT2", text(3, "Title")), (b"TXXX", text(0, "", "latin value")), (b"TXXX", text(3, "", "utf-8 value"))]),
        {"COMMENT": ["latin value", "utf-8 value"]}, ("LATIN VALUE", "UTF-8 VALUE")),
] + [
    # POPM at the edges of the bands of stars, with and without a play count.
    Row(f"POPM {rating}{'' if count is None else f' counted {count}'}", popm(rating, count),
        dict(({"RATING": [STARS[rating]]} if STARS[rating] else {}),
             **({"PLAYCOUNT": [str(count)]} if count else {})),
        (() if STARS[rating] else ("RATING",)) + (() if count else ("PLAYCOUNT",)))
    for rating in STARS for count in (None, 5)
]


def comments(ogg):
    """The fields as Debian's vorbiscomment lists them (pictures left out), its escapes of line
    breaks and backslashes undone."""
    escapes = {"n": "\n", "r": "\r", "0": "\0", "\\": "\\"}
    return {name: [re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(0)), v) for v in values]
            for name, values in tt.vorbis_fields(ogg).items()}


def run_row(number, row):
    """The row's MP3 through the script's pipe and tag.exe: (folder, exit status, stderr, the
    comments oggenc.exe wrote)."""
    folder = os.path.join(tt.WORK, f"row{number:02d}")
    os.makedirs(folder)
    with open(os.path.join(folder, "song.mp3"), "wb") as f:
        f.write(row.make())
    waiting = tt.convert(folder, "song.mp3")
    encoded = tt.vorbis_fields(waiting)
    rc, _, err = tt.run_tag("--simple", "--hidenames", "-t", tt.SCRIPT_FIELD, "--fromfile",
                            tt.windows_path(os.path.join(folder, "song.mp3")),
                            tt.windows_path(os.path.join(folder, "song.ogg")), cwd=folder)
    return folder, rc, err, encoded


class VorbisNames(unittest.TestCase):

    def test_each_tag_case_as_players_read_it(self):
        # The MP3s are made one after another (mutagen writes into one scratch file), the
        # conversions run side by side.
        made = []
        for number, row in enumerate(ROWS):
            data = row.make()
            made.append((number, row._replace(make=lambda data=data: data)))
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(lambda item: run_row(*item), made))
        for (_, row), (folder, rc, err, encoded) in zip(made, results):
            with self.subTest(row.name):
                self.assertEqual(rc, 0, err)
                ogg = os.path.join(folder, "song.ogg")
                fields = comments(ogg)
                for name, values in row.fields.items():
                    self.assertEqual(fields.get(name), values, f"{name}\n{fields}")
                for name in row.absent:
                    self.assertNotIn(name, fields)
                # The Ogg's own notes stay: its encoder is oggenc.exe, whatever encoded the MP3.
                self.assertEqual(fields.get("ENCODER"), encoded.get("ENCODER"))
                self.assertEqual(fields.get("ENCODEDBY"), [tt.ENCODED_BY])
                if row.pictures:
                    self.assertEqual(tt.vorbis_pictures(ogg), row.pictures())
                tt.check_ogg_intact(self, ogg)
                # mutagen reads the same comment.
                vorbis = OggVorbis(ogg)
                for name, values in row.fields.items():
                    self.assertEqual(vorbis.get(name), values, name)
                not_carried = [line for line in err.splitlines() if "not carried into the Ogg file" in line]
                for word in row.named:
                    self.assertTrue(any(word in line for line in not_carried), f"{word} not named:\n{err}")
                if not row.named:
                    self.assertEqual(not_carried, [], "nothing of this tag is left behind")


class FieldsWithoutValue(unittest.TestCase):
    """An Ogg's own fields without a value, which TagLib's Vorbis comment drops: tag.exe keeps
    them when it writes other fields, and -t replaces them like any field."""

    def test_an_edit_keeps_them(self):
        folder = tt.fresh_folder("empty_fields")
        ogg = tt.fresh_target(folder, fields=["KEEP=", "GONE=", "ARTIST=Old"])
        self.assertEqual(comments(ogg), {"KEEP": [""], "GONE": [""], "ARTIST": ["Old"]}, "the fixture")
        rc, out, err = tt.run_tag("--simple", "--hidenames", "-t", "TITLE=New", "-t", "GONE=Now set",
                                  "song.ogg", cwd=folder)
        self.assertEqual(rc, 0, err)
        self.assertEqual(comments(ogg), {"KEEP": [""], "GONE": ["Now set"], "ARTIST": ["Old"], "TITLE": ["New"]})
        self.assertIn("KEEP=", out.splitlines())
        tt.check_ogg_intact(self, ogg)


def main():
    global SCRATCH
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    tt.WINE, tt.TAG, tt.LAME, tt.OGGENC, tt.WORK = (os.path.abspath(a) for a in sys.argv[1:6])
    shutil.rmtree(tt.WORK, ignore_errors=True)
    os.makedirs(tt.WORK)
    tt.FIX = tt.Fixtures(os.path.join(tt.WORK, "fixtures"))
    SCRATCH = os.path.join(tt.WORK, "scratch")
    os.makedirs(SCRATCH)
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[6:]])


if __name__ == "__main__":
    main()
