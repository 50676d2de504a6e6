#!/usr/bin/python3
"""tag.exe under Wine: what it copies from an MP3 into its conversion, from every kind of tag that
lame, mutagen or hand-made bytes leave in it.

    tag_copy_test.py WINE_WRAPPER TAG_EXE LAME_EXE OGGENC_EXE HOLD_FILE_EXE WORK_DIR [TEST_CLASS...]

tag_common.py says how the fixtures are made and the results read.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import os
import sys
import unittest

from mutagen.id3 import ID3, TIT2, TXXX

sys.dont_write_bytecode = True  # keep the source folder clean
import tag_common as tc  # noqa: E402
from tag_common import (ANY, ENCODED_BY, NOTE, SCRIPT_FIELD, SOURCE_TIME, STATE, check_ogg_intact,  # noqa: E402
                        folder_listing, fresh_folder, fresh_source, fresh_target, mtime, prove, read, read_only,
                        run_tag, vorbis_fields, vorbis_pictures, windows_path)
from tag_sources import (tags_big_cover, tags_cover_art, tags_lame_v1_only, tags_lame_v2_and_v1,  # noqa: E402
                         tags_merge_priority, tags_mp3gain_ape_only, tags_v1_handmade, tags_v22,
                         tags_v23_latin1_cp1251, tags_v23_utf16, tags_v24_utf8)


# ---------------------------------------------------------------------------------------------
# What is copied from an MP3

COPY_CASES = {
    "lame ID3v2.3 + ID3v1 in CP1251, cover": (tags_lame_v2_and_v1, {
        "TITLE": ["Группа крови"], "ARTIST": ["Кино"], "ALBUM": ["Звезда по имени Солнце"],
        "DATE": ["1989"], "TRACKNUMBER": ["3"], "TRACKTOTAL": ["12"], "TOTALTRACKS": ["12"],
        "COMMENT": ["Лучший альбом"], "GENRE": ["Rock"], "ENCODERSETTINGS": ANY, "LENGTH": ANY},
        lambda: [(0, "image/jpeg", "", tc.FIX.jpeg)]),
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
        lambda: [(3, "image/jpeg", "Обложка", tc.FIX.jpeg)]),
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
                  lambda: [(3, "image/jpeg", "Front ☃", tc.FIX.jpeg), (4, "image/png", "Задняя", tc.FIX.png),
                           (8, "image/png", "artist", tc.FIX.png)]),
    "cover art of 300 KB": (tags_big_cover, {"TITLE": ["Big cover"]},
                            lambda: [(3, "image/jpeg", "", tc.FIX.big_jpeg)]),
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


def encodable(text):
    try:
        text.encode("cp1251")
        return True
    except UnicodeEncodeError:
        return False


if __name__ == "__main__":
    tc.main(__doc__)
