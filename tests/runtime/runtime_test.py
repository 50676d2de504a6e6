#!/usr/bin/python3
"""The start-up code that our programs and lame.exe share (runtime/), under Wine.

    runtime_test.py GROUP --wine WINE_SH --work DIR [--lame EXE --oggenc EXE --tag EXE]
                    [--guard-without-sse2 EXE --guard-with-sse2 EXE] [--terminate-probe EXE]

guard: a test build of the SSE2 guard whose processor has no SSE2 ends before the program's own
  static initialisation and main, with the documented message and exit status; with SSE2 the
  program runs.
terminate: an exception that nothing catches ends a program with our terminate handler in
  abort's exit status and a message that gives the exception's text.
arguments: every tool takes its file names as given: names outside the ANSI code page (1251 in
  the session) beside a file whose name is what the ANSI conversion would make of them, names
  that look like patterns beside files they would match, and * and ? that match existing files.
  What a tool does to a song beyond its output (the read-only flag and its note on the MP3, the
  records in the folder's quorvane.state) must reach the named song and never its neighbour.
  Fixtures come from Debian's native lame, oggenc and mutagen, except the Oggs that tag.exe is to
  accept, which only the tools under test can prove (the script's pipe); results are judged with
  native lame, oggdec and mutagen.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8).
"""
import argparse
import hashlib
import math
import os
import shutil
import struct
import subprocess
import sys
import unittest
import wave

from mutagen.id3 import ID3, TIT2
from mutagen.oggvorbis import OggVorbis

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import winerun  # noqa: E402

ARGS = None
EXIT_NO_SSE2 = 9  # runtime/Processor.h
EXIT_ABORT = 3  # the C runtime's abort()
NO_SSE2_MESSAGE = b"This processor has no SSE2, which this program needs"
RATE = 44100


def run(command, cwd, input_bytes=None):
    return winerun.run([ARGS.wine, *command], cwd, input_bytes=input_bytes)


class Guard(unittest.TestCase):
    def test_a_processor_without_sse2_stops_before_anything_else_runs(self):
        os.makedirs(ARGS.work, exist_ok=True)
        r = run([ARGS.guard_without_sse2], ARGS.work)
        self.assertEqual(r.returncode, EXIT_NO_SSE2, r.stderr)
        self.assertIn(NO_SSE2_MESSAGE, r.stderr)
        self.assertIn(b"Pentium 4", r.stderr)
        self.assertEqual(r.stdout, b"", "the program's own code ran before the guard")

    def test_a_processor_with_sse2_runs_the_program(self):
        os.makedirs(ARGS.work, exist_ok=True)
        r = run([ARGS.guard_with_sse2], ARGS.work)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.stdout.replace(b"\r\n", b"\n"), b"static initialisation\nmain\n")


class Terminate(unittest.TestCase):
    CASES = {
        "std": b"terminate called after an uncaught exception: the disk is full",
        "other": b"terminate called after an uncaught exception",
        "none": b"terminate called without an active exception",
    }

    def test_each_way_into_terminate_ends_in_abort_with_its_message(self):
        for how, message in self.CASES.items():
            with self.subTest(how=how):
                r = run([ARGS.terminate_probe, how], ARGS.work)
                self.assertEqual(r.returncode, EXIT_ABORT, r.stderr)
                self.assertIn(message, r.stderr)
                # libstdc++'s own handler would name the type instead ("'std::runtime_error'").
                self.assertNotIn(b"instance of", r.stderr)


# ---------------------------------------------------------------------------------------------
# Fixtures

def synth_wav(path, seconds, freq):
    frames = bytearray()
    for i in range(int(seconds * RATE)):
        v = int(0.3 * 32767 * math.sin(2 * math.pi * freq * i / RATE))
        frames += struct.pack("<hh", v, -v)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def native(command, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdin=subprocess.DEVNULL, capture_output=True)


def make_song(folder, name, seconds, freq, title, ogg=True):
    """name.wav, name.mp3 (tagged with title) and, with ogg, name.ogg, a conversion of the MP3 by
    Debian's tools (which tag.exe takes for no proven conversion)."""
    synth_wav(os.path.join(folder, name + ".wav"), seconds, freq)
    native(["lame", "--quiet", "-b", "128", name + ".wav", name + ".mp3"], folder)
    tags = ID3()
    tags.add(TIT2(encoding=3, text=title))
    tags.save(os.path.join(folder, name + ".mp3"), v2_version=3)
    if ogg:
        native(["lame", "--quiet", "--decode", name + ".mp3", name + ".dec.wav"], folder)
        native(["oggenc", "--quiet", "-q0", "-o", name + ".ogg", name + ".dec.wav"], folder)
        os.remove(os.path.join(folder, name + ".dec.wav"))


def wav_data(data):
    """The sample bytes of a WAV; the data chunk runs to the end (a streamed WAV's size field
    is a placeholder)."""
    pos = 12
    while pos + 8 <= len(data):
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if data[pos:pos + 4] == b"data":
            return data[pos + 8:]
        pos += 8 + size + (size & 1)
    raise AssertionError("no data chunk")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def md5(path):
    return hashlib.md5(read(path)).hexdigest()


STATE = "quorvane.state"  # the folder's hidden record of what the tools decoded and encoded
NOTE = ".quorvane-readonly"  # the hidden note beside an MP3 that a tool made read-only
HIDDEN = 0x2


def read_only(path):
    return os.stat(path).st_mode & 0o222 == 0


def hidden(path):
    """Wine keeps the hidden flag in this extended attribute."""
    try:
        return bool(int(os.getxattr(path, "user.DOSATTRIB").split(b"\0")[0], 16) & HIDDEN)
    except OSError:
        return False


def decoded_records(folder):
    """The "decoded" records of the folder's state file, as (frames, rate, channels)."""
    path = os.path.join(folder, STATE)
    if not os.path.exists(path):
        return []
    return [tuple(int(n) for n in line.split()[3:6]) for line in read(path).split(b"\r\n")
            if line.startswith(b"decoded ")]


def ogg_frames(path):
    """Sample frames in an Ogg Vorbis file, decoded by Debian's oggdec."""
    raw = subprocess.run(["oggdec", "--quiet", "--raw", "-o", "-", path], check=True,
                         capture_output=True, stdin=subprocess.DEVNULL).stdout
    return len(raw) // 4


# Each name with a neighbour that the same command must not reach instead: what the ANSI code
# page makes of the name ("?" for each character it lacks), or what a pattern would match.
NAME_CASES = [
    ("Japanese", "曲名", "ab"),
    ("Greek", "Ωμέγα", "abcde"),
    ("Cyrillic with one Japanese character", "Ария 曲", "Ария x"),
    ("brackets, [1] beside 1", "[1]", "1"),
    ("brackets with a range, [a-c] beside b", "[a-c]", "b"),
]
SECONDS, NEIGHBOUR_SECONDS = 1.0, 1.6


class Arguments(unittest.TestCase):
    def folder(self, label):
        path = os.path.join(ARGS.work, label.replace(" ", "_").replace(",", ""))
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    def fixture(self, label, name, neighbour, named_ogg=True):
        folder = self.folder(label)
        make_song(folder, name, SECONDS, 440, "the named song", ogg=named_ogg)
        make_song(folder, neighbour, NEIGHBOUR_SECONDS, 660, "its neighbour")
        return folder

    def convert(self, folder, name):
        """name.ogg made and accepted the script's way: the pipe of the tools under test, then
        tag.exe --fromfile. Leaves the MP3 as it was, writable and without a note."""
        self.assertEqual(winerun.convert_with_tools(ARGS.wine, ARGS.lame, ARGS.oggenc, folder, name + ".mp3"),
                         (0, 0), "the script's pipe failed on " + name)
        r = run([ARGS.tag, "--fromfile", name + ".mp3", name + ".ogg"], folder)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assert_unprotected(folder, name)

    def assert_protected(self, folder, name):
        mp3 = os.path.join(folder, name + ".mp3")
        self.assertTrue(read_only(mp3), name + ".mp3 was not made read-only")
        self.assertTrue(os.path.isfile(mp3 + NOTE), name + ".mp3 was made read-only without its note")
        self.assertTrue(hidden(mp3 + NOTE), "the note beside " + name + ".mp3 is not hidden")

    def assert_unprotected(self, folder, name):
        mp3 = os.path.join(folder, name + ".mp3")
        self.assertFalse(read_only(mp3), name + ".mp3 is read-only")
        self.assertFalse(os.path.exists(mp3 + NOTE), "a note stands beside " + name + ".mp3")

    def test_each_tool_takes_the_file_it_is_named(self):
        for label, name, neighbour in NAME_CASES:
            with self.subTest(label):
                folder = self.fixture(label, name, neighbour, named_ogg=False)
                untouched = {n: md5(os.path.join(folder, n)) for n in (neighbour + e for e in (".wav", ".mp3", ".ogg"))}
                expected = wav_data(subprocess.run(
                    ["lame", "--quiet", "--decode", name + ".mp3", "-"], cwd=folder, check=True,
                    capture_output=True, stdin=subprocess.DEVNULL).stdout)

                # lame.exe, into a plain file and into a file of a name of the same kind: no
                # script's pipe, so the MP3 stays as it was and no record is written.
                for output in ("decoded.wav", name + ".out.wav"):
                    r = run([ARGS.lame, "--quiet", "--decode", name + ".mp3", output], folder)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertTrue(wav_data(read(os.path.join(folder, output))) == expected,
                                    "lame.exe decoded another file than " + name + ".mp3")
                    self.assert_unprotected(folder, name)
                    self.assertFalse(os.path.exists(os.path.join(folder, STATE)),
                                     "a decoding into a file left a record")

                # lame.exe into a pipe, the script's form: it protects the named MP3 from the
                # script's del and records that it decoded all of it; the neighbour stays as it
                # was.
                r = run([ARGS.lame, "--quiet", "--decode", name + ".mp3", "-"], folder)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(wav_data(r.stdout) == expected, "lame.exe's pipe is not " + name)
                self.assert_protected(folder, name)
                self.assert_unprotected(folder, neighbour)
                self.assertTrue(hidden(os.path.join(folder, STATE)), "the state file is not hidden")
                self.assertEqual(decoded_records(folder), [(len(expected) // 4, RATE, 2)],
                                 "the record is not of " + name + ".mp3's whole decoding")

                # oggenc.exe encodes the named WAV into the named file.
                r = run([ARGS.oggenc, "--quiet", "-o", name + ".new.ogg", name + ".wav"], folder)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(ogg_frames(os.path.join(folder, name + ".new.ogg")),
                                 int(SECONDS * RATE), "oggenc.exe encoded another WAV")

                # tag.exe accepts the named song's conversion by the script's pipe, copies the
                # named MP3's tags into the named Ogg only, and lifts the named MP3's protection.
                self.assertEqual(winerun.convert_with_tools(ARGS.wine, ARGS.lame, ARGS.oggenc, folder, name + ".mp3"),
                                 (0, 0), "the script's pipe failed")
                self.assert_protected(folder, name)
                r = run([ARGS.tag, "--fromfile", name + ".mp3", name + ".ogg"], folder)
                self.assertEqual(r.returncode, 0, r.stderr)
                ogg = os.path.join(folder, name + ".ogg")
                self.assertEqual(OggVorbis(ogg).get("title"), ["the named song"])
                self.assertEqual(ogg_frames(ogg), len(expected) // 4, "the Ogg is not " + name + "'s conversion")
                self.assert_unprotected(folder, name)
                self.assertEqual([n for n in os.listdir(folder) if ".quorvane-" in n], [],
                                 "a waiting, set-aside or note file was left")

                self.assert_unprotected(folder, neighbour)
                self.assertEqual({n: md5(os.path.join(folder, n)) for n in untouched}, untouched,
                                 "the neighbour's files changed")

                # Nor does a decoding into a file protect a fresh copy of the song in a folder
                # whose records know it.
                copy = name + " copy"
                shutil.copyfile(os.path.join(folder, name + ".mp3"), os.path.join(folder, copy + ".mp3"))
                r = run([ARGS.lame, "--quiet", "--decode", copy + ".mp3", "decoded.wav"], folder)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(wav_data(read(os.path.join(folder, "decoded.wav"))) == expected)
                self.assert_unprotected(folder, copy)

    def test_lame_decodes_standard_input(self):
        folder = self.fixture("standard input", "song", "other")
        mp3 = read(os.path.join(folder, "song.mp3"))
        expected = wav_data(subprocess.run(["lame", "--quiet", "--decode", "song.mp3", "-"], cwd=folder,
                                           check=True, capture_output=True).stdout)
        # From standard input LAME cannot tell an MP3 by its name: --mp3input says it.
        r = run([ARGS.lame, "--quiet", "--mp3input", "--decode", "-", "out.wav"], folder, input_bytes=mp3)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(wav_data(read(os.path.join(folder, "out.wav"))) == expected)
        r = run([ARGS.lame, "--quiet", "--mp3input", "--decode", "-", "-"], folder, input_bytes=mp3)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(wav_data(r.stdout) == expected)
        # No file named as the input: nothing to protect and no record of a song.
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted(["out.wav"] + [n + e for n in ("song", "other") for e in (".wav", ".mp3", ".ogg")]))

    def test_patterns_name_no_file(self):
        # "ab" matches ?? and *; the command must fail rather than take ab's file, and write
        # nothing (the Ogg it names stays as it was, and no record is added). A tool in the
        # script's form (tag.exe, and lame.exe into a pipe) leaves only what protects ab.mp3
        # from the script's "del", which takes the same name as a pattern: its read-only flag
        # with the note, and tag.exe's report that names the song it kept; the others leave
        # ab.mp3 writable. ab.ogg is ab.mp3's proven conversion, so that a tag.exe that took a
        # pattern for ab's file would succeed rather than refuse an unproven Ogg.
        folder = self.fixture("patterns", "ab", "other", named_ogg=False)
        self.convert(folder, "ab")
        cases = [
            ("lame ??", [ARGS.lame, "--quiet", "--decode", "??.mp3", "out.wav"], "out.wav", False),
            ("lame *", [ARGS.lame, "--quiet", "--decode", "*.mp3", "out.wav"], "out.wav", False),
            ("lame ?? into a pipe", [ARGS.lame, "--quiet", "--decode", "??.mp3", "-"], None, True),
            ("oggenc ??", [ARGS.oggenc, "--quiet", "-o", "out.ogg", "??.wav"], "out.ogg", False),
            ("oggenc *", [ARGS.oggenc, "--quiet", "-o", "out.ogg", "a*.wav"], "out.ogg", False),
            ("tag source ??", [ARGS.tag, "--fromfile", "??.mp3", "ab.ogg"], None, True),
            ("tag target ??", [ARGS.tag, "--fromfile", "ab.mp3", "??.ogg"], None, True),
            ("tag target *", [ARGS.tag, "--fromfile", "ab.mp3", "a*.ogg"], None, True),
        ]
        mp3 = os.path.join(folder, "ab.mp3")
        before = {n: md5(os.path.join(folder, n)) for n in ("ab.ogg", "ab.mp3", STATE)}
        fixtures = sorted([n + e for n in ("ab", "other") for e in (".wav", ".mp3", ".ogg")] + [STATE])
        protection = ["ab.mp3" + NOTE, "quorv_ogg - отчёт.txt"]
        for label, command, output, protects in cases:
            with self.subTest(label):
                r = run(command, folder)
                left = sorted(os.listdir(folder))
                was_read_only = read_only(mp3)
                # Each case starts from the fixture, so that one failure does not hide the next.
                for extra in set(left) - set(fixtures):
                    os.remove(os.path.join(folder, extra))
                os.chmod(mp3, os.stat(mp3).st_mode | 0o200)
                self.assertNotEqual(r.returncode, 0, "a pattern was taken as a file name")
                if output:
                    self.assertNotIn(output, left)
                self.assertLessEqual(set(left) - set(fixtures), set(protection) if protects else set())
                if not protects:
                    self.assertFalse(was_read_only, "ab.mp3 was made read-only")
                elif was_read_only:
                    self.assertIn("ab.mp3" + NOTE, left, "ab.mp3 was made read-only without its note")
                self.assertLessEqual(set(fixtures), set(left))
                self.assertEqual({n: md5(os.path.join(folder, n)) for n in before}, before)

    def test_lame_names_a_missing_file_readably(self):
        # Names are UTF-8 inside lame.exe, but its messages go out in the console's code page
        # (866 on a Russian console). Wine gives
        # a program without a console code page 0, the ANSI one: 1251 in this session.
        folder = self.folder("message")
        r = run([ARGS.lame, "--quiet", "--decode", "Нет такой песни.mp3", "out.wav"], folder)
        self.assertNotEqual(r.returncode, 0)
        chcp = run(["cmd.exe", "/c", "chcp"], folder).stdout.decode("ascii", "replace")
        number = int("".join(c for c in chcp if c.isdigit()) or 0) or 1251
        self.assertIn("'Нет такой песни.mp3'".encode("cp%d" % number), r.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=["guard", "terminate", "arguments"])
    for option in ("--wine", "--work", "--lame", "--oggenc", "--tag", "--guard-without-sse2",
                   "--guard-with-sse2", "--terminate-probe"):
        parser.add_argument(option)
    ARGS = parser.parse_args()
    ARGS.work = os.path.abspath(ARGS.work)
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(
        {"guard": Guard, "terminate": Terminate, "arguments": Arguments}[ARGS.group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
