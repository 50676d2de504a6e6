#!/usr/bin/python3
"""tag.exe under Wine when it must refuse: failures leave every file as it was, and a source whose
conversion tag.exe cannot vouch for is kept from the script's del.

    tag_failures_test.py WINE_WRAPPER TAG_EXE LAME_EXE OGGENC_EXE HOLD_FILE_EXE WORK_DIR [TEST_CLASS...]

tag_common.py says how the fixtures are made and the results read.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source folder clean
import tag_common as tc  # noqa: E402
import winerun  # noqa: E402  (tag_common put its folder on the path)
from tag_common import (NOTE, SCRIPT_FIELD, STATE, convert, decode_with_tools, decoded_pcm,  # noqa: E402
                        folder_listing, fresh_folder, fresh_source, fresh_target, lame_encode, mtime, prove,
                        read, read_only, run_tag, synth_wav, vorbis_fields, windows_path)
from tag_sources import tags_v23_latin1_cp1251  # noqa: E402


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
                holder = subprocess.Popen([tc.WINE, tc.HOLD, mode, "song.ogg"], cwd=self.folder,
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
            subprocess.run(["oggenc", "--quiet", "-q0", "-o", os.path.join(case, "x.ogg"), tc.FIX.decoded],
                           check=True)

        def debian_ogg_beside_the_tools_records(case):
            # Both records of the tools' conversion are there, but they name another Ogg's audio.
            prove(case, "x.mp3")
            subprocess.run(["oggenc", "--quiet", "-q3", "-o", os.path.join(case, "x.ogg"), tc.FIX.decoded],
                           check=True)

        def conversion_of_another_mp3(case):
            other_ogg, other_state = tc.FIX.other_conversion()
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
                self.assertEqual(len(pcm), len(tc.FIX.pcm), "the fixture must hold the MP3's length")
                if make is conversion_of_another_mp3:
                    self.assertNotEqual(pcm, tc.FIX.pcm, "the fixture must be another song")
                files = self.snapshot(mp3, ogg)
                listing = folder_listing(case)
                rc, out, err = run_tag("--simple", "--hidenames", "-t", SCRIPT_FIELD, "--fromfile", "x.mp3",
                                       "x.ogg", cwd=case)
                self.assert_failed_and_untouched((rc, out, err), 1, *files)
                self.assertIn("nothing proves", err)
                self.assertTrue(read_only(mp3), "the MP3 must be kept for the script's del")
                self.assertTrue(os.path.exists(mp3 + NOTE))
                self.assertEqual(folder_listing(case), listing)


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
                        f.write(read(tc.FIX.ogg)[:len(read(tc.FIX.ogg)) // 3])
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
                    self.assertEqual(decoded_pcm(ogg), tc.FIX.pcm)
                os.chmod(mp3, 0o644)

    def test_script_del_keeps_a_source_tag_refused(self):
        folder = fresh_folder("keep_del")
        with open(os.path.join(folder, "x.mp3"), "wb") as f:
            f.write(b"not audio\r\n" * 100)
        fresh_target(folder, "x.ogg")
        with open(os.path.join(folder, "run.bat"), "wb") as f:
            f.write(b'@"%TAG%" --fromfile "x.mp3" "x.ogg"\r\n@if EXIST "x.ogg" @del "x.mp3"\r\n')
        env = dict(os.environ, TAG=windows_path(tc.TAG))
        winerun.run([tc.WINE, "cmd.exe", "/c", "run.bat"], folder, env=env)
        self.assertTrue(os.path.exists(os.path.join(folder, "x.mp3")))


if __name__ == "__main__":
    tc.main(__doc__)
