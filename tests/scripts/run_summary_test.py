#!/usr/bin/python3
"""quorv_ogg.bat over a whole collection: the progress of the run and its summary.

    run_summary_test.py WINE_WRAPPER WRITE_SCRIPT_EXE LAME_EXE OGGENC_EXE TAG_EXE HOLD_FILE_EXE WORK_DIR [TEST...]

A collection of nested folders (good songs, damaged ones that convert and ones that are kept, a
read-only MP3 of the user's, two names that the console turns into one, a name that reaches the
tools as a pattern) runs through the real script under Wine's cmd, twice. Judged by the files:
- every song's tools say "Песня K из N" once, K counting from 1 up to N, the number of MP3s
  that the loop hands over, the ETA from the second song on;
- the summary after the last song (on the console and at the top of the report) gives the
  counts that the files show (converted: its MP3 gone and its Ogg there; kept: its MP3 there),
  the kept songs' reasons, and the sizes of the converted songs' MP3s and Oggs and the space
  freed, as the files measure them;
- every kept song is listed in the report once; both colliding songs are converted;
- the second run converts nothing again and says so, and changes none of the kept files.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import os
import re
import shutil
import stat
import sys
import unittest

sys.dont_write_bytecode = True
import safety_common as st  # noqa: E402  (its running and judging of the script)
from damaged_songs_test import junk_in_the_middle, zeroed_inside_a_frame  # noqa: E402
import names_test as nt  # noqa: E402  (its tagged songs of different lengths)

# The collection: path below the music folder without ".mp3" -> (how the bytes are made, the
# outcome: "converted", "damaged" (converted despite damage), "kept", "readonly" (the user's
# own read-only MP3: its Ogg made, the MP3 stays)).
COLLECTION = {
    "root song": (lambda: nt.song(1), "converted"),
    "Альбом/01 Вступление": (lambda: nt.song(2), "converted"),
    "Альбом/CD 2/02 second": (lambda: nt.song(3), "converted"),
    "Rock/Deep/Deeper/03 deep": (lambda: nt.song(4), "converted"),
    "damaged/junk in the middle": (lambda: junk_in_the_middle(), "damaged"),
    "damaged/random bytes": (lambda: st.random_bytes(), "kept"),
    "damaged/zeroed inside a frame": (lambda: zeroed_inside_a_frame(), "kept"),
    "mine/read-only": (lambda: nt.song(5), "readonly"),
    "jp/ハロー": (lambda: nt.song(6), "converted"),   # both arrive as "???.mp3"
    "jp/ヘロー": (lambda: nt.song(7), "converted"),
    "jp/雨音": (lambda: nt.song(8), "converted"),     # arrives as "??.mp3", a pattern to del
}

PROGRESS = re.compile(r"^Песня (\d+) из (\d+)(?: · осталось около (?:\d+ ч )?(?:\d+ мин|\d+ ч))?\r?$", re.M)
SUMMARY_START = "Итоги: песен "


def size_text(n):
    """The summary's way of writing a size: MB with one decimal, GB with two, a decimal comma."""
    mb, gb = 1024 * 1024, 1024 ** 3
    if n >= gb:
        hundredths = (n * 100 + gb // 2) // gb
        return f"{hundredths // 100},{hundredths % 100:02d} ГБ"
    tenths = (n * 10 + mb // 2) // mb
    return f"{tenths // 10},{tenths % 10} МБ"


def summary_of(text):
    """The summary's lines in text (console output or report), from its first line on."""
    lines = text.replace("\r\n", "\n").split("\n")
    starts = [i for i, line in enumerate(lines) if line.startswith(SUMMARY_START)]
    if not starts:
        return []
    block = []
    for line in lines[starts[-1]:]:
        if block and not line.startswith("  "):
            break
        block.append(line)
    return block


class Collection:
    def __init__(self, test, name):
        self.test = test
        self.music = st.fresh_folder(name)
        st.install_script(self.music)
        self.songs = {}
        for name, (make, outcome) in COLLECTION.items():
            data = make()
            path = os.path.join(self.music, *name.split("/")) + ".mp3"
            os.makedirs(os.path.dirname(path), exist_ok=True)
            st.write(path, data)
            if outcome == "readonly":
                os.chmod(path, stat.S_IREAD)
            self.songs[name] = (path, data, outcome)

    def run(self):
        """The script's output as text. Without a console (as here) the tools write the ANSI code
        page, as cmd does; written to a console's pipe, the console's: either is read."""
        p = st.winerun.run([st.WINE, *st.SCRIPT_COMMAND], self.music)
        raw = p.stdout + p.stderr
        for code_page in ("cp1251", "cp866"):
            text = raw.decode(code_page, "replace")
            if SUMMARY_START in text:
                return text
        return raw.decode("cp1251", "replace")

    def present(self, name):
        return os.path.exists(self.songs[name][0])

    def ogg(self, name):
        return self.songs[name][0][:-4] + ".ogg"


class RunOfACollection(unittest.TestCase):
    def test_progress_summary_and_a_second_run(self):
        c = Collection(self, "run_summary")
        log = c.run()

        # Progress: one line per song the loop hands over, counting up to the total.
        progress = [(int(k), int(n)) for k, n in PROGRESS.findall(log)]
        total = len(COLLECTION)
        self.assertEqual(progress, [(k, total) for k in range(1, total + 1)], log)
        self.assertNotIn("осталось", log.split("Песня 1 из")[1].split("\n")[0])  # no speed yet
        self.assertIn(f"Песня 2 из {total} · осталось около ", log)

        # What the files show.
        outcome = {}
        for name, (path, data, expected) in c.songs.items():
            ogg = c.ogg(name)
            if not c.present(name):
                self.assertTrue(os.path.exists(ogg), f"{name}: MP3 gone without an Ogg\n{log}")
                self.assertTrue(st.same_audio(data, ogg, st.WORK), f"{name}: its Ogg is not its audio")
                outcome[name] = "damaged" if expected == "damaged" else "converted"
            elif os.path.exists(ogg):
                outcome[name] = "readonly"
            else:
                outcome[name] = "kept"
        self.assertEqual(outcome, {name: v[2] for name, v in c.songs.items()}, log)

        converted = [n for n, o in outcome.items() if o in ("converted", "damaged")]
        damaged = [n for n, o in outcome.items() if o == "damaged"]
        kept = [n for n, o in outcome.items() if o in ("kept", "readonly")]
        mp3_bytes = sum(len(c.songs[n][1]) for n in converted)
        ogg_bytes = sum(os.path.getsize(c.ogg(n)) for n in converted)
        freed = mp3_bytes - ogg_bytes
        expected_lines = [
            f"  Преобразовано в OGG: {len(converted)}, из них несмотря на повреждения: {len(damaged)}",
            f"  Оставлено в MP3: {len(kept)}",
            f"  Размер преобразованных песен: MP3 {size_text(mp3_bytes)}, OGG {size_text(ogg_bytes)}; "
            f"освобождено {size_text(freed)} ({(freed * 100 + mp3_bytes // 2) // mp3_bytes} %)",
        ]
        summary = summary_of(log)
        self.assertTrue(summary, log)
        self.assertRegex(summary[0], rf"^Итоги: песен {total}, время работы \d+ (с|мин \d+ с)$")
        for line in expected_lines:
            self.assertIn(line, summary, log)
        # The reasons of the kept songs, each counted.
        reasons = {line.rsplit(": ", 1)[0].strip(): int(line.rsplit(": ", 1)[1])
                   for line in summary if line.startswith("    ")}
        self.assertEqual(sum(reasons.values()), len(kept), summary)
        self.assertEqual(reasons.get("OGG сделан, но MP3 защищён от записи (атрибут «только чтение»), его удалите сами"),
                         1, summary)
        self.assertEqual(reasons.get("файл не читается как MP3 (это не MP3 или он повреждён)"), 1, summary)
        self.assertEqual(reasons.get("OGG не совпадает с MP3"), 1, summary)

        # The report: the same summary at its top, each kept song (and the damaged one) once.
        report = st.read(os.path.join(c.music, st.REPORT)).decode("utf-8-sig")
        self.assertEqual(summary_of(report), summary)
        self.assertLess(report.index(SUMMARY_START), report.index(st.KEPT))
        for name, o in outcome.items():
            entries = [line for line in report.split("\r\n")
                       if line.startswith((st.KEPT, st.DAMAGED)) and line.lower().endswith(
                           "\\" + name.replace("/", "\\").lower() + ".mp3")]
            self.assertEqual(len(entries), 1 if o in ("kept", "damaged") else 0, f"{name}\n{report}")
        # The run's record goes with its summary.
        self.assertEqual([n for n in os.listdir(c.music) if "quorvane-run" in n], [])

        # A second run: nothing more to convert, and it says so; the kept songs stay as they were.
        before = {n: st.md5(c.songs[n][0]) for n in kept}
        log = c.run()
        left = len(kept)
        progress = [(int(k), int(n)) for k, n in PROGRESS.findall(log)]
        self.assertEqual(progress, [(k, left) for k in range(1, left + 1)], log)
        summary = summary_of(log)
        self.assertIn("  Преобразовано в OGG: 0 (новых песен для преобразования не было)", summary, log)
        self.assertIn(f"  Оставлено в MP3: {left}", summary, log)
        self.assertEqual({n: st.md5(c.songs[n][0]) for n in kept}, before)
        for name in converted:
            self.assertFalse(c.present(name), name)


class TwoRunsInOneCmd(unittest.TestCase):
    """One cmd.exe runs the script twice (as when it is typed twice in one console), the first
    time without tag.exe, so that run ends without its summary and its record stays: the second
    run must count its songs anew, never go on with the first run's record."""

    def test_the_second_run_is_a_run_of_its_own(self):
        music = st.fresh_folder("two_runs_in_one_cmd")
        st.install_script(music)
        songs = {"a/one": nt.song(1), "b/two": nt.song(2), "c/bad": st.random_bytes()}
        for name, data in songs.items():
            os.makedirs(os.path.join(music, os.path.dirname(name)), exist_ok=True)
            st.write(os.path.join(music, *name.split("/")) + ".mp3", data)
        command = ["cmd.exe", "/c", r"set PATH=C:\windows\system32&& ren tag.exe tag.off && call quorv_ogg.bat"
                   r" & ren tag.off tag.exe && call quorv_ogg.bat"]
        p = st.winerun.run([st.WINE, *command], music)
        log = (p.stdout + p.stderr).decode("cp1251", "replace")
        progress = [(int(k), int(n)) for k, n in PROGRESS.findall(log)]
        self.assertEqual(progress, [(1, 3), (2, 3), (3, 3)] * 2, log)
        self.assertEqual(log.count(SUMMARY_START), 1, log)
        summary = summary_of(log)
        self.assertIn("  Преобразовано в OGG: 2", summary, log)
        self.assertIn("  Оставлено в MP3: 1", summary, log)
        for name in ("a/one", "b/two"):
            self.assertFalse(os.path.exists(os.path.join(music, *name.split("/")) + ".mp3"), name)


def main():
    if len(sys.argv) < 8:
        sys.exit(__doc__)
    st.WINE, st.WRITE_SCRIPT, st.LAME, st.OGGENC, st.TAG, st.HOLD, st.WORK = (os.path.abspath(a) for a in sys.argv[1:8])
    shutil.rmtree(st.WORK, ignore_errors=True)
    os.makedirs(st.WORK)
    st.FIX = st.Fixtures(os.path.join(st.WORK, "fixtures"))
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[8:]])


if __name__ == "__main__":
    main()
