#!/usr/bin/python3
"""quorv_ogg.bat when a run goes wrong: an Ogg in use, a full disk, a killed tool, any of the three
tools missing, emptied, stopped at each of its steps or unable to protect, two runs at once. No
song and no earlier Ogg is lost, and a second, ordinary run settles every song.

    interrupted_runs_test.py WINE_WRAPPER WRITE_SCRIPT_EXE LAME_EXE OGGENC_EXE TAG_EXE HOLD_FILE_EXE
                             WORK_DIR [TEST_CLASS...]

Judged as safety_common.py says.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest

from mutagen.id3 import APIC, ID3

sys.dont_write_bytecode = True  # keep the source folder clean
import safety_common as st  # noqa: E402
from safety_common import (NOTE, SCRIPT_COMMAND, SIDECAR, Judge, four_songs, fresh_folder,  # noqa: E402
                           install_script, junk, rate_change_midway, listing, md5, place, read,
                           run_script, same_audio, second_run_settles, state_is_ours, write)
import winerun  # noqa: E402  (safety_common put its folder on the path)


class TransientFailuresThenASecondRun(unittest.TestCase):

    def test_a_locked_ogg_keeps_the_song_until_a_second_run(self):
        for mode in ("exclusive", "read"):
            with self.subTest(mode):
                music = fresh_folder("locked_" + mode)
                install_script(music)
                judge = Judge(self, music, "song", st.FIX.vbr, place(music, "song", st.FIX.vbr, True))
                holder = subprocess.Popen([st.WINE, st.HOLD, mode, "song.ogg"], cwd=music,
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                try:
                    self.assertEqual(holder.stdout.readline().strip(), b"holding")
                    log = run_script(music)
                finally:
                    holder.stdin.close()
                    holder.wait(timeout=60)
                judge.kept(log)
                log = run_script(music)
                judge.converted(log)
                self.assertFalse(os.path.exists(judge.mp3 + NOTE))

    def test_a_song_left_protected_converts_after_the_folder_was_copied(self):
        # A run without tag.exe leaves the MP3 read-only with its note and the earlier Ogg aside,
        # both named by the files' identity; a copy of the folder (new file IDs and times, as on
        # another drive or from a backup) matches neither, and the folder's records of their
        # content must do instead: a sound song converts and goes, a damaged one stays with its
        # earlier Ogg back under its name.
        for kind, data in (("sound", st.FIX.cbr), ("damaged", rate_change_midway())):
            with self.subTest(kind):
                music = fresh_folder("copied_first_" + kind)
                install_script(music, tag="absent")
                judge = Judge(self, music, "song", data, place(music, "song", data, True))
                run_script(music)
                self.assertFalse(os.path.exists(judge.ogg), "the earlier Ogg was not set aside")
                self.assertEqual(len(judge.sidecars("previous")), 1)
                copy = os.path.join(st.WORK, "copied_second_" + kind)
                shutil.rmtree(copy, ignore_errors=True)
                subprocess.run(["cp", "-r", music, copy], check=True)  # new inodes and times
                install_script(copy)
                moved = Judge(self, copy, "song", data, judge.ogg_before)
                moved.listing_before = [n for n in listing(copy) if not SIDECAR.match(n) and not n.endswith(NOTE)]
                moved.listing_before.append("song.ogg")
                log = run_script(copy)
                if kind == "sound":
                    moved.converted(log)
                else:
                    self.assertTrue(os.path.exists(moved.ogg), f"the earlier Ogg did not come back\n{log}")
                    self.assertEqual(md5(moved.ogg), judge.ogg_before, "the earlier Ogg changed")
                    self.assertEqual(moved.sidecars("previous"), [], f"it is still aside\n{log}")
                    self.assertEqual(read(moved.mp3), data)

    def test_a_full_disk_or_a_killed_tag_run_then_a_second_run(self):
        # A file size limit makes every write past it fail, as a full disk does, or, with its
        # signal left as it is, kills the process that writes. Wine's cmd passes a pipe's data
        # through a temporary file, so a low limit cuts off the decoded WAV (about 1 MB); a
        # higher one lets oggenc finish and stops tag.exe, whose copy gets a 2 MB cover. The
        # limit must not reach the session's wineserver, which runs outside.
        cases = [
            # (name, limit in bytes, killed)
            ("decoding cut off by a full disk", 200_000, False),
            ("tag.exe's writing cut off by a full disk", 1_500_000, False),
            ("tag.exe killed while writing", 1_500_000, True),
        ]
        music = fresh_folder("full_disk")
        install_script(music)
        src = os.path.join(music, "song.mp3")
        write(src, st.FIX.cbr)
        tags = ID3(src)
        tags.add(APIC(encoding=3, mime="image/jpeg", type=4, desc="big",
                      data=b"\xff\xd8\xff\xe0" + junk(2_000_000, 4)))
        tags.save(src, v2_version=4)
        data = read(src)
        for name, size, killed in cases:
            for with_ogg in (False, True):
                with self.subTest(name, earlier_ogg=with_ogg):
                    for file in listing(music):
                        os.chmod(os.path.join(music, file), 0o644)
                        os.remove(os.path.join(music, file))
                    judge = Judge(self, music, "song", data, place(music, "song", data, with_ogg))

                    def limit():
                        signal.signal(signal.SIGXFSZ, signal.SIG_DFL if killed else signal.SIG_IGN)
                        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))

                    log = run_script(music, preexec=limit)
                    judge.kept(log, leftovers=killed)
                    if killed:
                        self.assertTrue(any(n.endswith(".tmp") for n in listing(music)),
                                        "tag.exe was not stopped while writing")
                    log = run_script(music)
                    judge.converted(log)


# tag.exe's steps, as the test build's seam names them (payloads/tag/gatekeeper/Gatekeeper.cpp); "tag:STEP"
# stops tag.exe alone, where lame.exe and oggenc.exe have steps of the same names.
TAG_STEPS = ["start", "locked", "protect-noted", "protected", "aside", "checked", "tagged", "promoted",
             "accepted", "released"]


class FailClosedWithoutTagExe(unittest.TestCase):
    """tag.exe missing, unable to start, stopped at each of its steps as a kill would stop it
    (QUORVANE_TEST_STOP, a seam of the test build only), or unable to make the MP3 read-only
    (QUORVANE_TEST_FAIL=protect), alone and with a stop after it: no MP3 goes without a
    confirmed Ogg, and no earlier Ogg is lost; a second, ordinary run then settles every song."""

    SCENARIOS = ([("absent", "absent", {}), ("blocked", "blocked", {})] +
                 [("stopped at " + step, "present", {"QUORVANE_TEST_STOP": "tag:" + step}) for step in TAG_STEPS] +
                 [("unprotected", "present", {"QUORVANE_TEST_FAIL": "protect"})] +
                 [("unprotected, stopped at " + step, "present",
                   {"QUORVANE_TEST_FAIL": "protect", "QUORVANE_TEST_STOP": "tag:" + step})
                  for step in ("protected", "aside", "tagged", "promoted")])

    def test_nothing_is_lost_whatever_stops_tag_exe(self):
        for label, tag, env in self.SCENARIOS:
            with self.subTest(label):
                music = fresh_folder("failclosed_" + re.sub(r"\W+", "_", label))
                install_script(music, tag)
                judges = four_songs(self, music)
                log = run_script(music, env=env)
                for judge, sound in judges:
                    with self.subTest(song=judge.folder, run="first"):
                        judge.safe(log, sound)
                        if "QUORVANE_TEST_FAIL" in env and os.path.exists(judge.mp3):
                            self.assertFalse(os.path.exists(judge.mp3 + NOTE), "a note without a flag")
                second_run_settles(judges, music, earlier_aside=label == "unprotected, stopped at promoted")


class WhicheverToolRuns(unittest.TestCase):
    """Each of the three tools missing, emptied or stopped at its steps of the song-state protocol
    (QUORVANE_TEST_STOP=TOOL:STEP), their records unwritable, and protection failing while a tool
    is missing, over one folder per kind of song: plain names and names that reach the tools as
    a pattern, no earlier Ogg, the song's earlier Ogg, an earlier Ogg of another song of exactly
    the same length, a read-only earlier Ogg, a damaged song. After the first run no song and no
    earlier Ogg is lost, and nothing but a conversion of the song's own audio stands under its
    name; a second, ordinary run then settles every song."""

    # With none of the three able to run, nothing of ours acts and the script's own del decides
    # alone: that is the one subset no tool can make safe, and it is not a row here.
    SCENARIOS = [
        # (label, tools {name: "absent" | "blocked"}, environment)
        ("lame.exe missing", {"lame": "absent"}, {}),
        ("lame.exe emptied", {"lame": "blocked"}, {}),
        ("oggenc.exe missing", {"oggenc": "absent"}, {}),
        ("oggenc.exe emptied", {"oggenc": "blocked"}, {}),
        ("tag.exe missing", {"tag": "absent"}, {}),
        ("oggenc.exe and tag.exe missing", {"oggenc": "absent", "tag": "absent"}, {}),
        ("lame.exe and tag.exe missing", {"lame": "absent", "tag": "absent"}, {}),
        ("lame.exe stopped once protected", {}, {"QUORVANE_TEST_STOP": "lame:protected"}),
        ("lame.exe stopped before its record", {}, {"QUORVANE_TEST_STOP": "lame:decoded"}),
        ("lame.exe stopped after its record, tag.exe missing", {"tag": "absent"},
         {"QUORVANE_TEST_STOP": "lame:recorded"}),
        ("oggenc.exe stopped once protected", {}, {"QUORVANE_TEST_STOP": "oggenc:protected"}),
        ("oggenc.exe stopped before its record", {}, {"QUORVANE_TEST_STOP": "oggenc:encoded"}),
        ("oggenc.exe stopped after its record", {}, {"QUORVANE_TEST_STOP": "oggenc:recorded"}),
        ("records cannot be written", {}, {"QUORVANE_TEST_FAIL": "record"}),
        ("no protection", {}, {"QUORVANE_TEST_FAIL": "protect"}),
        ("no protection, tag.exe missing", {"tag": "absent"}, {"QUORVANE_TEST_FAIL": "protect"}),
        ("no protection, lame.exe missing", {"lame": "absent"}, {"QUORVANE_TEST_FAIL": "protect"}),
        ("no protection, lame.exe alone", {"oggenc": "absent", "tag": "absent"}, {"QUORVANE_TEST_FAIL": "protect"}),
    ]

    # (folder, MP3, earlier Ogg: None, "song", "other" or "read-only", sound)
    ROWS = [
        ("plain", "cbr", None, True),
        ("earlier Ogg of the song", "cbr", "song", True),
        ("earlier Ogg of another song, same length", "cbr", "other", True),
        ("read-only earlier Ogg", "cbr", "read-only", True),
        ("damaged, earlier Ogg", "damaged", "song", False),
    ]

    def rows(self, music):
        judges = []
        for number, (label, kind, earlier, sound) in enumerate(self.ROWS):
            folder = os.path.join(music, f"{number:02d}")
            os.makedirs(folder)
            data = st.FIX.cbr if kind == "cbr" else rate_change_midway()
            write(os.path.join(folder, "song.mp3"), data)
            before = None
            if earlier:
                ogg = os.path.join(folder, "song.ogg")
                shutil.copyfile(st.FIX.other_ogg if earlier == "other" else st.FIX.good_ogg, ogg)
                before = md5(ogg)
                if earlier == "read-only":
                    os.chmod(ogg, 0o444)
            judges.append((label, Judge(self, folder, "song", data, before), sound, earlier))
        return judges

    def pattern_pair(self, music):
        """Two songs whose names reach the tools as one pattern ("???.mp3" under Wine), beside
        another three-letter Ogg that the script's "if EXIST ???.ogg" finds: del would remove both."""
        folder = os.path.join(music, "pattern")
        os.makedirs(folder)
        songs = {"ハロー.mp3": st.FIX.cbr, "ヘロー.mp3": st.FIX.vbr}
        for name, data in songs.items():
            write(os.path.join(folder, name), data)
        shutil.copyfile(st.FIX.good_ogg, os.path.join(folder, "abc.ogg"))
        return folder, dict(songs, **{"abc.ogg": read(st.FIX.good_ogg)})

    def test_no_song_or_earlier_ogg_is_lost(self):
        for label, tools, env in self.SCENARIOS:
            with self.subTest(label):
                music = fresh_folder("whichever_" + re.sub(r"\W+", "_", label))
                install_script(music, **tools)
                judges = self.rows(music)
                pattern, pattern_files = self.pattern_pair(music)
                log = run_script(music, env=env)
                for row, judge, sound, earlier in judges:
                    with self.subTest(row=row, run="first"):
                        judge.safe(log, sound)
                        state_is_ours(self, judge.folder)
                        if earlier in ("other", "read-only") and os.path.exists(judge.ogg):
                            self.assertTrue(md5(judge.ogg) == judge.ogg_before or judge.is_confirmed(judge.ogg),
                                            f"the earlier Ogg was changed\n{log}")
                # Where no file can be made read-only, every Ogg that "if EXIST ???.ogg" would find
                # is set aside instead, the other song's too, until a later run puts it back.
                with self.subTest(row="pattern", run="first"):
                    for name, data in pattern_files.items():
                        path = os.path.join(pattern, name)
                        ogg = name[:-4] + ".ogg"
                        aside = [os.path.join(pattern, n) for n in os.listdir(pattern)
                                 if n.startswith(ogg + ".") and n.endswith(".quorvane-previous")]
                        if name.endswith(".ogg") and not os.path.exists(path):
                            self.assertEqual([read(n) for n in aside], [data], f"{name} was lost\n{log}")
                        elif name.endswith(".mp3") and not os.path.exists(path):
                            # Converted in its turn: its Ogg stands under its name, or aside while
                            # the other song of the pair could not be protected.
                            made = [p for p in [os.path.join(pattern, ogg)] + aside if os.path.exists(p)]
                            self.assertTrue(made and same_audio(data, made[0], os.path.dirname(music)),
                                            f"{name} was lost\n{log}")
                        else:
                            self.assertEqual(read(path), data, f"{name} was lost\n{log}")
                # A read-only earlier Ogg is the user's to replace: its song stays, with it.
                settle = [(judge, sound and earlier != "read-only") for _, judge, sound, earlier in judges]
                second_run_settles(settle, music)
                with self.subTest(row="pattern", run="second"):
                    for name, data in pattern_files.items():
                        path = os.path.join(pattern, name)
                        # The ordinary run converts each song of the pair in its turn.
                        if name.endswith(".mp3") and not os.path.exists(path):
                            self.assertTrue(same_audio(data, path[:-4] + ".ogg", os.path.dirname(music)), f"{name} was lost")
                        else:
                            self.assertEqual(read(path), data, f"{name} was lost")


class TwoRunsAtOnce(unittest.TestCase):
    """Two runs of the script in one folder, the second started a little later: a song that one
    run holds is left alone by the other, and no step of one undoes the other's."""

    def test_two_runs_at_different_offsets(self):
        for offset in (0.0, 0.3, 1.0, 2.5):
            with self.subTest(offset=offset):
                music = fresh_folder(f"two_runs_{offset}")
                install_script(music)
                judges = four_songs(self, music)
                command = [st.WINE, *SCRIPT_COMMAND]
                first = subprocess.Popen(command, cwd=music, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                time.sleep(offset)
                second = subprocess.Popen(command, cwd=music, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                log = "".join(p.communicate(timeout=winerun.HANG_LIMIT)[0].decode("cp866", "replace")
                              for p in (first, second))
                for judge, sound in judges:
                    with self.subTest(song=judge.folder):
                        judge.safe(log, sound)
                second_run_settles(judges, music)


if __name__ == "__main__":
    st.main(__doc__)
