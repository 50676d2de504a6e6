#!/usr/bin/python3
"""quorv_ogg.bat beside files that are not plain songs: files named like the tools' own, hidden
and system songs, links to folders and files, names too long for the tools' own files beside
them, and names outside the ANSI code page. None is changed through a name it does not own.

    unusual_files_test.py WINE_WRAPPER WRITE_SCRIPT_EXE LAME_EXE OGGENC_EXE TAG_EXE HOLD_FILE_EXE
                          WORK_DIR [TEST_CLASS...]

Judged as safety_common.py says.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import os
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source folder clean
import safety_common as st  # noqa: E402
from safety_common import (ENCODED_BY, HIDDEN, NOTE, SYSTEM, Judge, dos_attributes,  # noqa: E402
                           fresh_folder, install_script, rate_change_midway, listing, md5, place,
                           read, run_script, write)
import winerun  # noqa: E402  (safety_common put its folder on the path)


class StaleAndForeignSidecars(unittest.TestCase):
    """Files named like those the tools leave beside a song, but not theirs (a user's, or of
    another file that was there before) are never changed, and never decide anything."""

    def test_files_named_like_ours(self):
        good_ogg = read(st.FIX.good_ogg)
        stale_note = b"QUORVANE-READONLY 0123456789abcdef\r\n"
        cases = [
            # (name, MP3, earlier Ogg, {file: content} placed first, {file: content} placed
            #  after the judge looked (they may go), outcome, the user's read-only flag)
            ("the former names of pending files", "damaged", True,
             {"song.ogg.quorvane-unverified": b"mine", "song.ogg.quorvane-previous": good_ogg}, {}, "kept", False),
            ("a file of the user's named like a set-aside Ogg", "good", True,
             {"song.ogg.0123456789abcdef.quorvane-previous": b"mine"}, {}, "converted", False),
            ("an Ogg file named like a waiting result", "damaged", False,
             {"song.ogg.0123456789abcdef.quorvane-new": good_ogg}, {}, "kept", False),
            ("a file of the user's named like the lock", "good", True,
             {"song.ogg.quorvane-busy": b"mine"}, {}, "converted", False),
            ("the user's files named like temporary files", "good", True,
             {"song.ogg.4242.tmp": good_ogg, "song.ogg.1-2.tmp": b"mine"}, {}, "converted", False),
            ("the user's files named like temporary files, a damaged song", "damaged", False,
             {"song.ogg.999.tmp": good_ogg}, {}, "kept", False),
            ("a stale lock", "good", True, {}, {"song.ogg.quorvane-busy": b"QUORVANE-BUSY\r\n"}, "converted", False),
            ("a stale note beside the user's own read-only flag", "good", True,
             {}, {"song.mp3" + NOTE: stale_note}, "converted", True),
            ("a file of the user's named like the note", "damaged", True,
             {"song.mp3" + NOTE: b"mine"}, {}, "unprotected", False),
        ]
        music = fresh_folder("sidecars")
        install_script(music)
        rows = []
        for number, (name, kind, with_ogg, users, stale, outcome, users_flag) in enumerate(cases):
            folder = os.path.join(music, f"{number:02d}")
            os.makedirs(folder)
            data = st.FIX.cbr if kind == "good" else rate_change_midway()
            for file, content in users.items():
                write(os.path.join(folder, file), content)
            judge = Judge(self, folder, "song", data, place(folder, "song", data, with_ogg))
            for file, content in stale.items():
                write(os.path.join(folder, file), content)
            if users_flag:
                os.chmod(judge.mp3, 0o444)
            rows.append((name, judge, users, stale, outcome, users_flag))
        for run in ("first", "second"):
            log = run_script(music)
            for name, judge, users, stale, outcome, users_flag in rows:
                with self.subTest(name, run=run):
                    for file, content in users.items():
                        self.assertEqual(read(os.path.join(judge.folder, file)), content, f"{file} changed")
                    for file in stale:
                        self.assertFalse(os.path.exists(os.path.join(judge.folder, file)), f"{file} stays")
                    if outcome == "unprotected":
                        # The note's name is taken, so the MP3 cannot be protected: the earlier
                        # Ogg waits aside, and no x.ogg lets the script delete the MP3.
                        judge.safe(log, sound=False)
                        self.assertFalse(os.path.exists(judge.ogg))
                    elif users_flag:
                        judge.converted(log, mp3_stays=True)
                        self.assertEqual(os.stat(judge.mp3).st_mode & 0o222, 0, "the user's flag was cleared")
                    else:
                        getattr(judge, outcome)(log)


class HiddenSystemAndLinkedSongs(unittest.TestCase):
    """dir /A-D lists hidden and system MP3s, which plain del skips: they are converted, their
    Ogg carries the flag, and the MP3 goes (before, they were converted again on every run). A
    folder link below the music folder (a junction on Windows, a symbolic link under Wine) leads
    into another folder, which the user did not start the script for: its songs stay as they are,
    with their Oggs, on every run."""

    def test_hidden_and_system_convert_linked_stay(self):
        music = fresh_folder("attributes")
        install_script(music)
        elsewhere = fresh_folder("elsewhere")
        rows = []
        # (row, flag, the user's own read-only flag too: then del cannot remove the MP3, which
        # keeps its flags as well)
        for name, flag, read_only in (("hidden", HIDDEN, False), ("system", SYSTEM, False),
                                      ("hidden and read-only", HIDDEN, True)):
            folder = os.path.join(music, name)
            os.makedirs(folder)
            judge = Judge(self, folder, "song", st.FIX.cbr, place(folder, "song", st.FIX.cbr, False))
            os.setxattr(judge.mp3, "user.DOSATTRIB", b"0x%x" % flag)
            if read_only:
                os.chmod(judge.mp3, 0o444)  # Wine shows a file without write permission as read-only
            rows.append((name, flag, read_only, judge))
        linked = Judge(self, elsewhere, "song", st.FIX.cbr, place(elsewhere, "song", st.FIX.cbr, True))
        os.symlink(elsewhere, os.path.join(music, "link"))
        for run in ("first", "second"):
            log = run_script(music)
            for name, flag, read_only, judge in rows:
                with self.subTest(name, run=run):
                    judge.converted(log, mp3_stays=read_only)
                    self.assertTrue(dos_attributes(judge.ogg) & flag, f"the {name} flag did not reach the Ogg")
                    if read_only:
                        self.assertTrue(dos_attributes(judge.mp3) & flag, f"the MP3 lost the user's {name} flag")
                        self.assertEqual(os.stat(judge.mp3).st_mode & 0o222, 0, "the user's read-only flag was cleared")
            with self.subTest("linked", run=run):
                linked.kept(log)


class LinkedFiles(unittest.TestCase):
    """A song or an Ogg that is a link to a file (a symbolic link under Wine, as on Windows; a hard
    link) is never converted, flagged, noted, set aside or replaced through it: the file behind it,
    elsewhere or beside it, stays byte for byte and as writable as it was, on every run."""

    def test_nothing_is_changed_through_a_link(self):
        music = fresh_folder("file_links")
        install_script(music)
        elsewhere = fresh_folder("file_links_elsewhere")
        outside = {name: os.path.join(elsewhere, name) for name in ("song.mp3", "user.ogg", "hard.mp3")}
        write(outside["song.mp3"], st.FIX.cbr)
        shutil.copyfile(st.FIX.good_ogg, outside["user.ogg"])
        write(outside["hard.mp3"], st.FIX.vbr)
        folders = {name: os.path.join(music, name) for name in ("mp3link", "ogglink", "beside", "hard")}
        for folder in folders.values():
            os.makedirs(folder)
        # An MP3 that is a link to an MP3 elsewhere.
        os.symlink(outside["song.mp3"], os.path.join(folders["mp3link"], "ext.mp3"))
        # A real MP3 whose Ogg is a link to the user's Ogg elsewhere.
        write(os.path.join(folders["ogglink"], "x.mp3"), st.FIX.cbr)
        os.symlink(outside["user.ogg"], os.path.join(folders["ogglink"], "x.ogg"))
        # An Ogg that is a link to another song of the same folder.
        write(os.path.join(folders["beside"], "a.mp3"), st.FIX.vbr)
        write(os.path.join(folders["beside"], "b.mp3"), st.FIX.cbr)
        os.symlink("b.mp3", os.path.join(folders["beside"], "a.ogg"))
        # An MP3 whose data another name elsewhere shares.
        os.link(outside["hard.mp3"], os.path.join(folders["hard"], "h.mp3"))
        before = {path: (read(path), os.stat(path).st_mode) for path in outside.values()}
        links = {os.path.join(folders["mp3link"], "ext.mp3"), os.path.join(folders["ogglink"], "x.ogg")}
        for run in ("first", "second"):
            log = run_script(music)
            with self.subTest("outside", run=run):
                for path, (data, mode) in before.items():
                    self.assertEqual(read(path), data, f"{path} changed\n{log}")
                    self.assertEqual(os.stat(path).st_mode, mode, f"{path}'s flags changed\n{log}")
                self.assertEqual(sorted(os.listdir(elsewhere)), sorted(outside), "files were added beside them")
            with self.subTest("links", run=run):
                for path in links:
                    self.assertTrue(os.path.islink(path), f"{path} is no longer the link\n{log}")
                self.assertEqual(os.stat(os.path.join(folders["hard"], "h.mp3")).st_nlink, 2)
                self.assertEqual(sorted(os.listdir(folders["mp3link"])), ["ext.mp3"], log)
                self.assertEqual(sorted(os.listdir(folders["hard"])), ["h.mp3"], log)
            with self.subTest("beside", run=run):
                # b.mp3 is kept or converted, but never lost through a.ogg; while a.ogg is the link
                # to it, a.mp3 is kept. Once b.mp3 is converted and gone, the link leads nowhere
                # and nothing stands behind it: a.mp3 may then convert in its place.
                a, b = (Judge(self, folders["beside"], n, d, None) for n, d in (("a", st.FIX.vbr), ("b", st.FIX.cbr)))
                if os.path.exists(b.mp3):
                    self.assertEqual(read(b.mp3), st.FIX.cbr)
                else:
                    self.assertTrue(b.is_confirmed(b.ogg), f"b.mp3 was lost\n{log}")
                if os.path.islink(a.ogg):
                    self.assertEqual(read(a.mp3), st.FIX.vbr, f"a.mp3 went beside the link\n{log}")
                else:
                    self.assertFalse(os.path.exists(b.mp3), f"the link to b.mp3 was replaced\n{log}")
                    self.assertTrue(os.path.exists(a.mp3) or a.is_confirmed(a.ogg), f"a.mp3 was lost\n{log}")
            with self.subTest("ogg link", run=run):
                self.assertEqual(read(os.path.join(folders["ogglink"], "x.mp3")), st.FIX.cbr, log)


class LongNames(unittest.TestCase):
    """A song whose name is so long that a note, a lock or a set-aside Ogg named after it would not
    fit in a folder entry (255 characters): the tools name those files by a short alias in the
    same folder, so the song is protected, and its earlier Ogg set aside, as any other. The music
    folder is the root of a drive letter of its own in the session's prefix, so that the whole
    path stays within what Wine's cmd expands (260 characters)."""

    def test_a_long_name_is_protected_like_any_other(self):
        stem = "A very long title " + "x" * 216  # 234 characters, and ".mp3": its note would take 256
        drive = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "q:")
        command = [st.WINE, "cmd.exe", "/c", r"set PATH=C:\windows\system32&&cd /d Q:\&&quorv_ogg.bat"]
        for label, tag in (("tag.exe missing, then every tool", "absent"), ("every tool", "present")):
            with self.subTest(label):
                music = fresh_folder("long_" + tag)
                if os.path.lexists(drive):
                    os.remove(drive)
                os.symlink(music, drive)
                try:
                    install_script(music, tag)
                    judge = Judge(self, music, stem, st.FIX.cbr, None)
                    write(judge.mp3, st.FIX.cbr)
                    shutil.copyfile(st.FIX.other_ogg, judge.ogg)  # another song of the same length
                    judge.ogg_before = md5(judge.ogg)
                    judge.listing_before = listing(music)
                    self.assertGreater(len(os.path.basename(judge.mp3)) + len(NOTE), 255)
                    run = lambda: (lambda p: p.stdout.decode("cp866", "replace") + p.stderr.decode("cp866", "replace"))(
                        winerun.run(command, music))
                    log = run()
                    if tag == "absent":
                        self.assertEqual(read(judge.mp3), st.FIX.cbr, f"the song was deleted\n{log}")
                        self.assertEqual(os.stat(judge.mp3).st_mode & 0o222, 0, f"the song is not protected\n{log}")
                        kept = [md5(os.path.join(music, n)) for n in os.listdir(music)
                                if n == os.path.basename(judge.ogg) or n.endswith(".quorvane-previous")]
                        self.assertIn(judge.ogg_before, kept, f"the earlier Ogg is lost\n{log}")
                        self.assertFalse(os.path.exists(judge.ogg), f"the earlier Ogg was not set aside\n{log}")
                        install_script(music)
                        log = run()
                    judge.converted(log)
                finally:
                    os.remove(drive)


class NamesOutsideTheAnsiCodePage(unittest.TestCase):
    """for /R, or any Unicode-aware caller, hands the tools the real name. Wine's cmd turns such
    names from dir's output into look-alike letters, so the script's own loop cannot reach them
    under Wine (on Windows it can): the tools are called here the way the loop body calls them."""

    def test_the_tools_take_the_real_name_and_never_another_file(self):
        music = fresh_folder("unicode")
        name = "ハロー"  # not in code page 1251; a neighbour of the same name length exists
        neighbour = st.FIX.mpeg25_bare  # another song, of another length
        write(os.path.join(music, "abc.mp3"), neighbour)
        judge = Judge(self, music, name, st.FIX.cbr, place(music, name, st.FIX.cbr, False))
        for tool in (st.LAME, st.OGGENC, st.TAG):
            shutil.copyfile(tool, os.path.join(music, os.path.basename(tool)))
        decode = subprocess.Popen([st.WINE, "lame.exe", "--quiet", "--decode", name + ".mp3", "-"],
                                  cwd=music, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        encode = subprocess.run([st.WINE, "oggenc.exe", "--quiet", "-q0", "-o", name + ".ogg", "-"],
                                cwd=music, stdin=decode.stdout, capture_output=True,
                                timeout=winerun.HANG_LIMIT)
        decode.stdout.close()
        decode.wait(timeout=winerun.HANG_LIMIT)
        log = encode.stderr.decode("cp1251", "replace")
        tag = winerun.run([st.WINE, "tag.exe", "--simple", "--hidenames", "-t", "ENCODEDBY=" + ENCODED_BY,
                           "--fromfile", name + ".mp3", name + ".ogg"], music)
        log += tag.stderr.decode("cp1251", "replace")
        # The script's line: del only when the Ogg exists; del refuses read-only files.
        if os.path.exists(judge.ogg):
            winerun.run([st.WINE, "cmd.exe", "/c", "del", name + ".mp3"], music)
        for tool in (st.LAME, st.OGGENC, st.TAG):
            os.remove(os.path.join(music, os.path.basename(tool)))
        judge.converted(log)
        self.assertEqual(read(os.path.join(music, "abc.mp3")), neighbour)


if __name__ == "__main__":
    st.main(__doc__)
