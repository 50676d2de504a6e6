#!/usr/bin/python3
"""quorv_ogg.bat's report in plain Russian, and true of the folder at the end of the run.

    report_truth_test.py WINE_WRAPPER WRITE_SCRIPT_EXE LAME_EXE OGGENC_EXE TAG_EXE WORK_DIR [TEST...]

The real script runs under Wine's cmd with the three tools beside it, over nested folders of good,
damaged and unreadable MP3s. The report "quorv_ogg - отчёт.txt" is judged by its text and by the
files: no Latin words but names, no internal ids, no equal figures on both sides of "вместо",
an entry for each kept song and for nothing that is gone; a song behind a folder link back to its
parent named once by that link, paths too long for cmd named by their folders with a count, a
file that only begins like an .mp3 ignored. The user's own read-only MP3 whose Ogg is made is not
decoded again on a second run (judged by the state file's records and the Ogg's bytes and time),
and is named in one entry. A log the script's output is redirected into reads in one code page.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import unittest
import wave

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import winerun  # noqa: E402
from winerun import read, windows_path, write  # noqa: E402

WINE = WRITE_SCRIPT = LAME = OGGENC = TAG = WORK = None
REPORT = "quorv_ogg - отчёт.txt"
STATE = "quorvane.state"
SCRIPT_COMMAND = ["cmd.exe", "/c", r"set PATH=C:\windows\system32&&quorv_ogg.bat"]
# Latin words a Russian report may hold besides paths: names of programs, files and formats.
NAMES = {"MP3", "OGG", "Ogg", "MPEG", "LAME", "ID3v2", "APEv2", "Lyrics3v2", "Layer", "I", "II", "III", "free",
         "format", "lame", "oggenc", "exe", "tag", "quorv_ogg", "bat", "quorvane", "state", "cmd", "chkdsk",
         "Vorbis", "mp3", "Windows", "Quorvane"}
LABELS = ("MP3 сохранён: ", "Преобразован, несмотря на повреждения: ", "Ogg готов, MP3 оставлен: ",
          "Папка-ссылка: ", "Пути длиннее 260 знаков: ")
RUN_LINE = re.compile(r"^  Запуск quorv_ogg\.bat: \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d,\d{3}$")


# ---------------------------------------------------------------------------------------------
# Songs, made with Debian's lame

def synth_wav(path, seconds, seed):
    rnd = random.Random(seed)
    frames = bytearray()
    for i in range(int(seconds * 44100)):
        v = 0.3 * math.sin(2 * math.pi * (220 + 40 * seed) * i / 44100) + 0.02 * (rnd.random() - 0.5)
        frames += struct.pack("<h", int(v * 32767)) * 2
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(bytes(frames))


class Songs:
    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        wav = os.path.join(folder, "song.wav")
        synth_wav(wav, 4.0, 1)
        mp3 = os.path.join(folder, "cbr.mp3")
        subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3], check=True)
        self.cbr = read(mp3)
        # Every frame header stays, so only the decoding shows it: LAME's decoder drops granules.
        at = 0
        for _ in range(60):
            h = struct.unpack(">I", self.cbr[at:at + 4])[0]
            at += 144 * 128000 // 44100 + ((h >> 9) & 1)
        self.zeroed = self.cbr[:at + 40] + bytes(300) + self.cbr[at + 340:]
        self.cut = self.cbr[:len(self.cbr) // 2]
        synth_wav(wav, 3.0, 2)
        other = os.path.join(folder, "other.mp3")
        subprocess.run(["lame", "--quiet", "-b", "128", wav, other], check=True)
        self.other = read(other)
        self.no_audio = self.cbr[:4] + bytes(60_000)


SONGS = None


# ---------------------------------------------------------------------------------------------
# The script, its runs and its report

def fresh_folder(name):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def install_script(music, listing=None):
    """The installer's quorv_ogg.bat with the tools beside it; listing: what dir lists instead of
    *.mp3 (the one pattern changed)."""
    scratch = os.path.join(WORK, "scratch")
    os.makedirs(scratch, exist_ok=True)
    winerun.run([WINE, WRITE_SCRIPT, "quorv_ogg.bat"], scratch, check=True)
    text = read(os.path.join(scratch, "quorv_ogg.bat"))
    # Wine 8's cmd runs a loop body opened with "do @(" only once, unexpanded: "do (" under Wine.
    first, rest = text.split(b"\r\n", 1)
    assert first.endswith(b" do @("), first
    first = first[:-2] + b"("
    if listing:
        assert b" *.mp3')" in first
        first = first.replace(b" *.mp3')", b" " + listing.encode() + b"')")
    write(os.path.join(music, "quorv_ogg.bat"), first + b"\r\n" + rest)
    for tool, name in ((LAME, "lame.exe"), (OGGENC, "oggenc.exe"), (TAG, "tag.exe")):
        shutil.copyfile(tool, os.path.join(music, name))


def run_script(music, redirect=None):
    """The script's output as text (Wine's cmd writes the ANSI code page, 1251, where no console
    is); with redirect, cmd sends all of it into that file instead."""
    command = list(SCRIPT_COMMAND)
    if redirect:
        command[-1] += f" > {redirect} 2>&1"
    p = winerun.run([WINE, *command], music)
    return p.stdout.decode("cp1251", "replace") + p.stderr.decode("cp1251", "replace")


def place(folder, name, data, read_only=False):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".mp3")
    write(path, data)
    if read_only:
        os.chmod(path, 0o444)  # Wine shows a file without write permission as read-only
    return path


def entries(music):
    """The report's entries: {key in lower case: (label, [lines])}; {} without a report."""
    path = os.path.join(music, REPORT)
    if not os.path.exists(path):
        return {}
    data = read(path)
    assert data.startswith(b"\xef\xbb\xbf"), "no byte order mark"
    found, key = {}, None
    for line in data[3:].decode("utf-8").split("\r\n"):
        label = next((l for l in LABELS if line.startswith(l)), None)
        if label:
            key = line[len(label):].lower()
            assert key not in found, f"named twice: {key}"
            found[key] = (label, [line])
        elif key and line.startswith("  "):
            found[key][1].append(line)
    return found


def latin_words(text):
    return [w for w in re.findall(r"[A-Za-z][A-Za-z0-9_]*", text) if w not in NAMES]


def sides_of_instead(text):
    """Each "A вместо B" of a text, as (A, B)."""
    return re.findall(r"([0-9][0-9 ,мин]*?(?: с)?) вместо ([0-9][0-9 ,мин]*?(?: с)?)(?=[):;.]|$)", text)


class ReportText:
    """Checks on a report's whole text, with the paths its entries name taken out."""

    def __init__(self, test, music):
        self.test, self.music = test, music
        self.entries = entries(music)

    def check(self):
        t = self.test
        for key, (label, lines) in self.entries.items():
            text = "\n".join(lines)
            for path in re.findall(r"[A-Za-z]:\\[^\r\n(]*?(?=\)|$|\n|, )", text, re.M):
                text = text.replace(path, "")
            t.assertEqual(latin_words(text), [], f"Latin words in the entry of {key}:\n{text}")
            t.assertTrue(RUN_LINE.match(lines[-1]), f"the run is not a date and time: {lines[-1]!r}")
            t.assertIsNone(re.search(r"\d+/\d{6,}", text), f"an internal id:\n{text}")
            for a, b in sides_of_instead(text):
                t.assertNotEqual(a.strip(), b.strip(), f"equal figures on both sides of вместо:\n{text}")
            if label == LABELS[0]:
                t.assertTrue(any(l.startswith("  Что делать: ") for l in lines), f"no word of what to do:\n{text}")
        return self


# ---------------------------------------------------------------------------------------------

class PlainRussian(unittest.TestCase):

    def test_a_collection_of_nested_folders(self):
        music = fresh_folder("collection")
        install_script(music)
        songs = {
            "kept": place(os.path.join(music, "Альбом", "Диск 1"), "пусто", SONGS.no_audio),
            "zeroed": place(os.path.join(music, "Альбом", "Диск 2"), "обнулённый", SONGS.zeroed),
            "cut": place(os.path.join(music, "Сборник"), "обрезанный", SONGS.cut),
            "good": place(os.path.join(music, "Сборник", "Ещё"), "хорошая", SONGS.cbr),
        }
        log = run_script(music)
        report = ReportText(self, music).check()
        got = {key: label for key, (label, _) in report.entries.items()}
        self.assertEqual(got, {windows_path(songs["kept"]).lower(): LABELS[0],
                               windows_path(songs["zeroed"]).lower(): LABELS[0],
                               windows_path(songs["cut"]).lower(): LABELS[1]}, log)
        # The lengths that differ by less than a tenth of a second are told apart.
        zeroed = "\n".join(report.entries[windows_path(songs["zeroed"]).lower()][1])
        self.assertRegex(zeroed, r"OGG-файл не совпадает .*\((\d+,\d{3} с|отсчётов звука: \d+) вместо", zeroed)
        # The console says the same as the report, shorter: the reason, without what to do.
        for key, (label, lines) in report.entries.items():
            if label != LABELS[0]:
                continue
            reason = next(l for l in lines if l.startswith("  Причина: "))[len("  Причина: "):].rstrip(".")
            line = next((l for l in log.splitlines() if l.lower().startswith(("tag: " + LABELS[0]).lower() + key)),
                        None)
            self.assertIsNotNone(line, f"no console line for {key}\n{log}")
            self.assertIn(f"({reason})", line)
            self.assertNotIn("Что делать", line)


class TruthOfTheFolder(unittest.TestCase):

    def test_a_song_converted_meanwhile_leaves_the_report(self):
        """An entry of a run that still goes on, whose MP3 another run has converted since, goes
        with the next song that any run reports."""
        music = fresh_folder("meanwhile")
        install_script(music)
        other = place(os.path.join(music, "a"), "другая", SONGS.cbr)
        # A run that goes on: cmd ran tag.exe alone on the song (no Ogg yet: kept), and waits.
        write(os.path.join(music, "hold.bat"), f'@tag.exe --fromfile "{windows_path(other)}" '
              f'"{windows_path(other)[:-4]}.ogg"\r\n@set /p x=\r\n'.encode("cp866"))
        waiting = subprocess.Popen([WINE, "cmd.exe", "/c", "hold.bat"], cwd=music,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(600):
                if windows_path(other).lower() in entries(music):
                    break
                subprocess.run(["sleep", "0.1"])
            self.assertIn(windows_path(other).lower(), entries(music))
            # Another run converts it (the script in its folder): the MP3 goes, its Ogg comes.
            install_script(os.path.join(music, "a"))
            run_script(os.path.join(music, "a"))
            self.assertFalse(os.path.exists(other))
            # This run goes on with a song of its own, which it keeps.
            kept = place(os.path.join(music, "b"), "пусто", SONGS.no_audio)
            log = run_script(music)
            self.assertEqual(set(entries(music)), {windows_path(kept).lower()}, log)
        finally:
            waiting.communicate(b"\r\n", timeout=winerun.HANG_LIMIT)

    def test_a_later_run_leaves_no_stale_entries(self):
        music = fresh_folder("later")
        install_script(music)
        kept = place(os.path.join(music, "a"), "пусто", SONGS.no_audio)
        good = place(os.path.join(music, "b"), "хорошая", SONGS.cbr)
        run_script(music)
        self.assertEqual(set(entries(music)), {windows_path(kept).lower()})
        # The user takes the kept song away and gives the good one's Ogg a read-only MP3 again.
        os.chmod(kept, 0o644)
        for name in os.listdir(os.path.dirname(kept)):
            os.remove(os.path.join(os.path.dirname(kept), name))
        place(os.path.dirname(good), "хорошая", SONGS.cbr, read_only=True)
        log = run_script(music)
        self.assertEqual({k: v[0] for k, v in entries(music).items()}, {windows_path(good).lower(): LABELS[2]}, log)
        ReportText(self, music).check()

    def test_every_mp3_that_stays_is_listed(self):
        """Two names that reach the tools as one pattern ("???.mp3"), then a song kept later in the
        loop: whatever stays an MP3 is named by the report, by its name or by the pattern that
        stands for it."""
        music = fresh_folder("patterns")
        install_script(music)
        for name in ("ハロー", "ヘロー"):
            place(music, name, SONGS.cbr)
        place(os.path.join(music, "я"), "пусто", SONGS.no_audio)
        log = run_script(music)
        keys = set(entries(music))
        for folder, _, files in os.walk(music):
            for name in files:
                if not name.endswith(".mp3"):
                    continue
                path = windows_path(os.path.join(folder, name)).lower()
                listed = any(re.fullmatch(re.escape(k).replace(r"\?", ".").replace(r"\*", ".*"), path) for k in keys)
                self.assertTrue(listed, f"{path} stays, and the report does not name it\n{log}")

    def test_paths_too_long_for_cmd_are_named_by_their_folders(self):
        music = fresh_folder("long")
        install_script(music)
        deep = os.path.join(music, *(["Очень длинное название папки " + "я" * 30] * 4))
        deeper = os.path.join(deep, "Ещё одна папка " + "ю" * 40)
        for folder, names in ((deep, ("первая", "вторая")), (deeper, ("третья",))):
            for name in names:
                self.assertGreaterEqual(len(windows_path(place(folder, name, SONGS.cbr))), 260)
        short = place(os.path.join(music, "коротко"), "пусто", SONGS.no_audio)
        log = run_script(music)
        got = {key: (label, lines) for key, (label, lines) in entries(music).items()}
        self.assertEqual(set(got), {windows_path(short).lower(), windows_path(deep).lower(),
                                    windows_path(deeper).lower()}, log)
        for folder, count in ((deep, 2), (deeper, 1)):
            label, lines = got[windows_path(folder).lower()]
            self.assertEqual(label, LABELS[4])
            self.assertIn(f"Песен с такими путями в этой папке: {count}.", "\n".join(lines))
        self.assertNotIn("\\.mp3", "\n".join("\n".join(l) for _, l in got.values()))
        ReportText(self, music).check()

    def test_a_file_that_only_begins_like_an_mp3_is_ignored(self):
        """Windows' dir lists song.mp3x for *.mp3 (its short name ends in .MP3); the loop then
        names song.mp3, which does not exist. Under Wine dir is made to list it so."""
        music = fresh_folder("mp3x")
        install_script(music, listing="*.mp3x")
        other = os.path.join(music, "song.mp3x")
        write(other, SONGS.cbr)
        log = run_script(music)
        self.assertEqual(read(other), SONGS.cbr)
        self.assertEqual(sorted(os.listdir(music)), sorted(["lame.exe", "oggenc.exe", "tag.exe", "quorv_ogg.bat",
                                                            "song.mp3x"]), log)
        self.assertIn("song.mp3x: не MP3", log)

    def test_a_folder_link_back_to_its_parent_is_named_once(self):
        music = fresh_folder("loop")
        install_script(music)
        folder = os.path.join(music, "Альбом")
        kept = place(folder, "обнулённый", SONGS.zeroed)  # decodes whole, and is kept
        os.symlink(".", os.path.join(folder, "назад"))
        log = run_script(music)
        self.assertEqual({k: v[0] for k, v in entries(music).items()},
                         {windows_path(kept).lower(): LABELS[0],
                          windows_path(os.path.join(folder, "назад")).lower(): LABELS[3]}, log)
        ReportText(self, music).check()
        # Decoded once, where it lies: not again for each way the link leads back to it.
        decoded = [r for r in read(os.path.join(folder, STATE)).split(b"\r\n") if r.startswith(b"decoded ")]
        self.assertEqual(len(decoded), 1, log)


class UsersReadOnlyMp3(unittest.TestCase):

    def test_its_made_ogg_is_not_made_again(self):
        music = fresh_folder("read_only")
        install_script(music)
        mp3 = place(os.path.join(music, "Альбом"), "моя", SONGS.cbr, read_only=True)
        ogg = mp3[:-4] + ".ogg"
        state = os.path.join(os.path.dirname(mp3), STATE)
        log = run_script(music)
        self.assertTrue(os.path.exists(ogg), log)
        self.assertEqual(read(mp3), SONGS.cbr)
        first = {k: v[0] for k, v in entries(music).items()}
        self.assertEqual(first, {windows_path(mp3).lower(): LABELS[2]}, log)
        records, ogg_bytes, ogg_time = read(state), read(ogg), os.stat(ogg).st_mtime_ns
        for run in range(2):
            with self.subTest(run=run + 2):
                log = run_script(music)
                # Not decoded, encoded or tagged again: no new record of lame.exe's or oggenc.exe's,
                # the same Ogg, and one entry of one line besides the run's.
                after = read(state)
                self.assertEqual([r for r in after.split(b"\r\n") if r.startswith((b"decoded", b"encoded"))],
                                 [r for r in records.split(b"\r\n") if r.startswith((b"decoded", b"encoded"))], log)
                self.assertTrue(read(ogg) == ogg_bytes, "the Ogg was made again")
                self.assertEqual(os.stat(ogg).st_mtime_ns, ogg_time)
                self.assertEqual(os.listdir(os.path.dirname(mp3)).count(os.path.basename(ogg)), 1)
                got = entries(music)
                self.assertEqual({k: v[0] for k, v in got.items()}, first, log)
                self.assertEqual(len(got[windows_path(mp3).lower()][1]), 3)
                told = [l for l in log.splitlines() if l.startswith("tag: ") and '" is taken for "' not in l]
                self.assertEqual(len(told), 1, log)
                self.assertIn("Ogg готов, MP3 оставлен: " + windows_path(mp3), log)
        ReportText(self, music).check()
        # The user puts another song in its place: then it is converted anew.
        os.chmod(mp3, 0o644)
        write(mp3, SONGS.other)
        os.chmod(mp3, 0o444)
        log = run_script(music)
        self.assertFalse(read(ogg) == ogg_bytes, log)


class RedirectedLog(unittest.TestCase):

    def test_one_log_reads_in_one_code_page(self):
        """cmd's own lines (its "Доступ запрещён" for the user's read-only MP3) and each tool's
        Russian lines in one log: read in the code page cmd writes there, all read right."""
        music = fresh_folder("log")
        install_script(music)
        # An ASCII name, so that cmd's own del reaches it (under Wine the loop changes Cyrillic).
        place(os.path.join(music, "Album"), "mine", SONGS.cbr, read_only=True)
        place(os.path.join(music, "Альбом"), "пусто", SONGS.no_audio)
        run_script(music)  # the first run makes the Ogg of the read-only song
        run_script(music, redirect="log.txt")
        data = read(os.path.join(music, "log.txt"))
        text = data.decode("cp1251")
        for words in ("Ogg готов, MP3 оставлен", "MP3 сохранён", "в файле нет звука MP3", "Доступ запрещён"):
            self.assertIn(words, text, text)
        # No line of another code page: no byte of a UTF-8 sequence, no Cyrillic in code page 866.
        self.assertIsNone(re.search(rb"[\xd0\xd1][\x80-\xbf]", data))
        self.assertNotIn("MP3 сохранён".encode("cp866"), data)


def main():
    global WINE, WRITE_SCRIPT, LAME, OGGENC, TAG, WORK, SONGS
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    WINE, WRITE_SCRIPT, LAME, OGGENC, TAG, WORK = (os.path.abspath(a) for a in sys.argv[1:7])
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    SONGS = Songs(os.path.join(WORK, "songs"))
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[7:]])


if __name__ == "__main__":
    main()
