#!/usr/bin/python3
"""tag.exe under Wine: fields set, added and removed from its command line, what it prints, and
names and text outside the ANSI code page.

    tag_fields_test.py WINE_WRAPPER TAG_EXE LAME_EXE OGGENC_EXE HOLD_FILE_EXE WORK_DIR [TEST_CLASS...]

tag_common.py says how the fixtures are made and the results read.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import os
import pty
import select
import shutil
import subprocess
import sys
import time
import unittest

from mutagen.oggvorbis import OggVorbis

sys.dont_write_bytecode = True  # keep the source folder clean
import tag_common as tc  # noqa: E402
from tag_common import (ENCODED_BY, SCRIPT_FIELD, SOURCE_TIME, STATE, check_ogg_intact, folder_listing,  # noqa: E402
                        fresh_folder, fresh_source, fresh_target, mtime, prove, read, read_only, run_tag,
                        vorbis_fields, windows_path)
from tag_sources import tags_cover_art, tags_merge_priority, tags_v24_utf8  # noqa: E402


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
        self.assertIn(f"  picture  Front Cover, image/jpeg, {len(tc.FIX.jpeg)} bytes, \"Front ?\"", lines)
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
        out = run_in_terminal([tc.WINE, tc.TAG, "--simple", "Ελληνικά ☃.ogg"], cwd=folder).decode("utf-8", "replace")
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
                               windows_path(mp3), windows_path(ogg), cwd=tc.WORK)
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
                rc, out, err = run_tag(option, cwd=tc.WORK)
                self.assertEqual(rc, 0)
                self.assertTrue(out.startswith("Usage: tag "), out)
                for word in ("--fromfile", "--simple", "--hidenames", "-t FIELD=VALUE"):
                    self.assertIn(word, out)
        rc, out, _ = run_tag("--version", cwd=tc.WORK)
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


if __name__ == "__main__":
    tc.main(__doc__)
