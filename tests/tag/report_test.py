#!/usr/bin/python3
"""tag.exe's report file under Wine: replaced all or nothing, cut reports of ours taken up again,
the user's files of its names left alone.

    report_test.py WINE_WRAPPER TAG_EXE WORK_DIR [TEST_CLASS...]

Every song here is kept (its "MP3" holds no audio and no Ogg stands beside it), so each run of
tag.exe adds an entry to the report "quorv_ogg - отчёт.txt" in its current folder. Started
straight from here, tag.exe has no parent process under Wine, so all its runs count as one run
of the script (its start not known) and keep each other's entries, as the songs of one run of the script do.
The report is judged by its bytes; the report of given entries is the one tag.exe itself wrote
for them (whole_report).
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import os
import resource
import shutil
import signal
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import winerun  # noqa: E402
from winerun import read, windows_path, write  # noqa: E402

WINE = TAG = WORK = None
REPORT = "quorv_ogg - отчёт.txt"
LOCK = REPORT + ".quorvane-busy"       # held while a run replaces the report
WRITING = REPORT + ".quorvane-writing"  # the new text before it is renamed over the report
BOM = b"\xef\xbb\xbf"
TITLE = "Quorvane: песни, которые tag.exe оставил в MP3 или преобразовал, несмотря на повреждения".encode()
KEPT = "MP3 сохранён: ".encode()
RUN = "  Запуск quorv_ogg.bat: ".encode()


def fresh_folder(name):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def keep(folder, song, env=None, preexec=None):
    """One run of tag.exe on SONG.mp3 (no audio), which keeps it. Returns the exit status."""
    mp3 = os.path.join(folder, song + ".mp3")
    if not os.path.exists(mp3):
        write(mp3, b"no audio in here\r\n" * 200)
    return winerun.run([WINE, TAG, "--simple", "--hidenames", "--fromfile", windows_path(mp3), song + ".ogg"],
                       folder, env=dict(os.environ, **env) if env else None, preexec=preexec).returncode


def report(folder):
    path = os.path.join(folder, REPORT)
    return read(path) if os.path.exists(path) else None


def songs_in(data):
    """The songs of a report's entries, in order (the names of their MP3s)."""
    lines = data.split(b"\r\n")
    return [line[len(KEPT):].decode().rsplit("\\", 1)[1] for line in lines if line.startswith(KEPT)]


def report_files(folder):
    """The files beside the report that bear its name."""
    return sorted(n for n in os.listdir(folder) if n.startswith(REPORT) and n != REPORT)


def clear(folder):
    for name in os.listdir(folder):
        if name.startswith(REPORT):
            os.remove(os.path.join(folder, name))


class ReportFixture:
    """One folder with the songs a, b, c and d, and the reports tag.exe writes there for some of
    them, each from none. The cases run in this folder, so that their entries name the same MP3s."""

    def __init__(self):
        self.folder = fresh_folder("songs")
        self.reports = {}
        for songs in ("a", "ab", "ad", "abd", "d"):
            clear(self.folder)
            for song in songs:
                assert keep(self.folder, song) == 1
            self.reports[songs] = report(self.folder)
            assert songs_in(self.reports[songs]) == [s + ".mp3" for s in songs], self.reports[songs]


FIX = None


def whole_report(songs):
    return FIX.reports[songs]


def songs_folder():
    """The fixture's folder without any report or file of its names."""
    clear(FIX.folder)
    return FIX.folder


class ACutReport(unittest.TestCase):
    """A report of ours cut short (by a kill or a full disk while an earlier tag.exe rewrote it in
    place) keeps its whole entries: the next run writes it anew with them and its own."""

    def test_the_whole_entries_stay_and_the_report_is_written_anew(self):
        whole = whole_report("ab")
        b_line = whole.index(KEPT + windows_path(os.path.join(FIX.folder, "b.mp3")).encode())
        b_run = whole.index(RUN, b_line)
        cases = [
            # (where it was cut, length left, the report after a run on the song d)
            ("inside the byte order mark", 2, "d"),
            ("inside the title, in the middle of a letter", len(BOM) + TITLE.index("песни".encode()) + 3, "d"),
            ("after the title, before its line break", len(BOM) + len(TITLE), "d"),
            ("after the title line", len(BOM) + len(TITLE) + 2, "d"),
            ("at the start of the second entry", b_line, "ad"),
            ("inside the first line of the second entry", b_line + 20, "ad"),
            ("after the first line of the second entry", whole.index(b"\r\n", b_line) + 2, "ad"),
            ("inside the line of the second entry's reason", whole.index(b"\r\n", b_line) + 9, "ad"),
            ("inside the second entry's run", b_run + len(RUN) + 1, "ad"),
            ("after the second entry's run, before its line break", whole.index(b"\r\n", b_run), "ad"),
            ("not at all", len(whole), "abd"),
        ]
        for where, length, after in cases:
            with self.subTest(where):
                folder = songs_folder()
                write(os.path.join(folder, REPORT), whole[:length])
                self.assertEqual(keep(folder, "d"), 1)
                self.assertEqual(report(folder), whole_report(after))
                self.assertEqual(report_files(folder), [])


class FilesOfTheUsers(unittest.TestCase):
    """A file of the user's named as the report, its lock or its new text is never touched, and the
    report stays as it was; what a killed or powered-off run of ours left there goes."""

    def test_files_of_the_reports_names(self):
        note = "мои заметки\r\n".encode()
        cases = [
            # (what stands there beside the report of "a", the report after a run on d, what stays)
            ("a note of the user's named as the report", {REPORT: note}, note, {}),
            ("a note of the user's, with a byte order mark", {REPORT: BOM + note}, BOM + note, {}),
            ("our title without a byte order mark", {REPORT: TITLE + b"\r\n"}, TITLE + b"\r\n", {}),
            ("a file of the user's named as the new text", {WRITING: note}, "a", {WRITING: note}),
            ("a file of the user's named as the lock", {LOCK: note}, "a", {LOCK: note}),
            ("a lock of ours that a power cut left", {LOCK: b"QUORVANE-BUSY\r\n"}, "ad", {}),
            ("new text of ours, empty", {WRITING: b""}, "ad", {}),
            ("new text of ours, cut in the title", {WRITING: BOM + TITLE[:10]}, "ad", {}),
            ("new text of ours, cut in an entry", {WRITING: whole_report("ab")[:-40]}, "ad", {}),
        ]
        for name, files, after, stays in cases:
            with self.subTest(name):
                folder = songs_folder()
                write(os.path.join(folder, REPORT), whole_report("a"))
                for file, data in files.items():
                    write(os.path.join(folder, file), data)
                self.assertEqual(keep(folder, "d"), 1)
                self.assertEqual(report(folder), after if isinstance(after, bytes) else whole_report(after))
                self.assertEqual(report_files(folder), sorted(stays))
                for file, data in stays.items():
                    self.assertEqual(read(os.path.join(folder, file)), data)


class AllOrNothing(unittest.TestCase):
    """A run stopped or failing while it writes the new report leaves the old one as it was; the next
    run replaces it with all it should hold."""

    def test_a_run_stopped_or_failing_while_it_writes(self):
        def file_size_limit(size, killed):
            # Every write past the limit fails, as on a full disk, or, with its signal left as it
            # is, kills the process that writes. The session's wineserver runs outside it.
            def limit():
                signal.signal(signal.SIGXFSZ, signal.SIG_DFL if killed else signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
            return limit

        size = len(whole_report("ab"))
        cases = [
            # (name, environment, preexec, the new text left behind)
            ("stopped half-way", {"QUORVANE_TEST_STOP": "tag:report-half"}, None, True),
            ("a full disk", None, file_size_limit(size - 100, False), False),
            ("killed by the size limit", None, file_size_limit(size - 100, True), True),
        ]
        for name, env, preexec, left in cases:
            with self.subTest(name):
                folder = songs_folder()
                write(os.path.join(folder, REPORT), whole_report("a"))
                self.assertNotEqual(keep(folder, "b", env=env, preexec=preexec), 0)
                self.assertEqual(report(folder), whole_report("a"))
                self.assertEqual(report_files(folder), [WRITING] if left else [])
                if left:
                    self.assertTrue(whole_report("ab").startswith(read(os.path.join(folder, WRITING))))
                    self.assertLess(len(read(os.path.join(folder, WRITING))), size)
                self.assertEqual(keep(folder, "d"), 1)
                self.assertEqual(report(folder), whole_report("ad"))
                self.assertEqual(report_files(folder), [])

    def test_runs_at_once_keep_each_others_entries_and_leave_nothing_beside(self):
        folder = fresh_folder("at_once")
        songs = [f"song{i:02}" for i in range(16)]
        for song in songs:
            write(os.path.join(folder, song + ".mp3"), b"no audio in here\r\n" * 200)
        runs = [subprocess.Popen([WINE, TAG, "--simple", "--hidenames", "--fromfile",
                                  windows_path(os.path.join(folder, song + ".mp3")), song + ".ogg"],
                                 cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL) for song in songs]
        for run in runs:
            self.assertEqual(run.wait(timeout=winerun.HANG_LIMIT), 1)
        data = report(folder)
        self.assertEqual(sorted(songs_in(data)), [s + ".mp3" for s in songs])
        self.assertTrue(data.startswith(BOM + TITLE + b"\r\n") and data.endswith(b"\r\n"))
        self.assertEqual(report_files(folder), [])


def main():
    global WINE, TAG, WORK, FIX
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    WINE, TAG, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    FIX = ReportFixture()
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[4:]])


if __name__ == "__main__":
    main()
