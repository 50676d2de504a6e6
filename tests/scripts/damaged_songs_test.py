#!/usr/bin/python3
"""quorv_ogg.bat over damaged and unusual MP3s: each converted completely or kept with its Ogg,
and the report that names what was kept or converted despite damage.

    damaged_songs_test.py WINE_WRAPPER WRITE_SCRIPT_EXE LAME_EXE OGGENC_EXE TAG_EXE HOLD_FILE_EXE
                          WORK_DIR [TEST_CLASS...]

One table of MP3s, damaged or merely unusual, each with and without an earlier good Ogg beside it,
judged as safety_common.py says.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source folder clean
import safety_common as st  # noqa: E402
from safety_common import (DAMAGED, KEPT, NOTE, REPORT, Judge, audio_of, cut_in_half, first_frame,  # noqa: E402
                           fresh_folder, header_then_zeros, install_script, junk, junk_before_the_audio,
                           place, random_bytes, read, report_entries, report_leftovers, run_script,
                           state_is_ours, syncsafe, write)
import winerun  # noqa: E402  (safety_common put its folder on the path)
from winerun import windows_path  # noqa: E402


# ---------------------------------------------------------------------------------------------
# Fixtures

def v23_frame(frame_id, payload, size=None):
    return frame_id.encode() + struct.pack(">I", len(payload) if size is None else size) + b"\0\0" + payload


def v23_text(frame_id, text):
    # Encoding 1 (UTF-16 with a byte-order mark), as Windows taggers write it.
    return v23_frame(frame_id, b"\x01" + b"\xff\xfe" + text.encode("utf-16-le") + b"\0\0")


def id3v23(frames, extended=b"", padding=64):
    flags = 0x40 if extended else 0
    body = extended + b"".join(frames) + b"\0" * padding
    return b"ID3\x03\x00" + bytes([flags]) + syncsafe(len(body)) + body


def with_tag(tag, mp3_bytes):
    """tag in front of the audio of an MP3 (any ID3v2 tag it had is dropped)."""
    if mp3_bytes[:3] == b"ID3":
        size = 10 + ((mp3_bytes[6] << 21) | (mp3_bytes[7] << 14) | (mp3_bytes[8] << 7) | mp3_bytes[9])
        mp3_bytes = mp3_bytes[size:]
    return tag + mp3_bytes


# Each maker returns the MP3's bytes. "kept" rows are damaged: the song must stay, any Ogg beside
# it untouched. "converted" rows are sound, however unusual: they must convert completely.
def junk_in_the_middle():
    middle = len(st.FIX.cbr) // 2
    return st.FIX.cbr[:middle] + junk(3000, 1) + st.FIX.cbr[middle:]


def wav_named_mp3():
    return read(st.FIX.wav)


def three_frames():
    at = first_frame(st.FIX.vbr)
    size = 0
    for _ in range(3):  # the Xing frame and two of audio, each as long as its header says
        h = struct.unpack(">I", st.FIX.vbr[at + size:at + size + 4])[0]
        bitrate = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320][(h >> 12) & 15]
        size += 144 * bitrate * 1000 // 44100 + ((h >> 9) & 1)
    return st.FIX.vbr[:at + size]


def vbr_without_header():
    return st.FIX.vbr_bare


def mpeg25_vbr_without_header():
    return st.FIX.mpeg25_bare


def cbr_with_trailing_tags():
    # ID3v2.4 in front, APEv2 and ID3v1 behind the audio.
    ape_item = struct.pack("<II", 5, 0) + b"Mood\0" + b"Quiet"
    footer = b"APETAGEX" + struct.pack("<IIII", 2000, 32 + len(ape_item), 1, 0) + b"\0" * 8
    v1 = b"TAG" + b"Old title".ljust(30, b"\0") + b"\0" * 94 + b"\xff"
    return st.FIX.cbr + ape_item + footer + v1


def v23_extended_header():
    extended = struct.pack(">IHI", 6, 0, 0)  # ID3v2.3: the size excludes its own four bytes
    return with_tag(id3v23([v23_text("TIT2", "Title after an extended header"),
                            v23_text("TPE1", "Artist")], extended), st.FIX.cbr)


def zero_size_frame():
    return with_tag(id3v23([v23_text("TIT2", "Title"), v23_frame("TPE2", b"", 0),
                            v23_text("TPE1", "Artist after an empty frame"),
                            v23_text("TALB", "Album after an empty frame")]), st.FIX.cbr)


def utf16_without_bom():
    def bare(frame_id, text):
        return v23_frame(frame_id, b"\x01" + text.encode("utf-16-le") + b"\0\0")
    return with_tag(id3v23([bare("TIT2", "Title without a byte-order mark"),
                            bare("TPE1", "Artist without one")]), st.FIX.cbr)


def text(size, seed):
    """Letters and spaces: what rippers and download tools leave, never a frame header."""
    rnd = random.Random(seed)
    return bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz .,") for _ in range(size))


def frame_exact_trim():
    # The Xing header still counts every frame of the whole song.
    at = first_frame(st.FIX.vbr)
    for _ in range(60):
        h = struct.unpack(">I", st.FIX.vbr[at:at + 4])[0]
        bitrate = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320][(h >> 12) & 15]
        at += 144 * bitrate * 1000 // 44100 + ((h >> 9) & 1)
    return st.FIX.vbr[:at]


def in_riff_wav():
    audio = audio_of(st.FIX.cbr)
    fmt = struct.pack("<HHIIHHH", 0x55, 2, 44100, 16000, 1, 0, 0)
    body = b"WAVEfmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(audio)) + audio
    return b"RIFF" + struct.pack("<I", len(body)) + body


def zeroed_inside_a_frame():
    # 300 bytes of one frame's data: every header stays, so the damage cannot be seen before
    # decoding, and LAME's decoder drops the granules whose data no longer adds up.
    at = first_frame(st.FIX.cbr)
    for _ in range(100):
        h = struct.unpack(">I", st.FIX.cbr[at:at + 4])[0]
        at += 144 * 128000 // 44100 + ((h >> 9) & 1)
    return st.FIX.cbr[:at + 40] + bytes(300) + st.FIX.cbr[at + 340:]


# "converted" rows that are damaged also get an entry in the report, with a word for the damage
# (the third field); "kept" rows always do.
ROWS = {
    "cut in half": (cut_in_half, "converted", "обрезан"),
    "the last 100 bytes cut off": (lambda: st.FIX.cbr[:-100], "converted", "обрезан"),
    "junk in the middle": (junk_in_the_middle, "converted", "повреждённых мест внутри: 1"),
    "20 bytes of junk in the middle": (lambda: st.FIX.vbr[:len(st.FIX.vbr) // 2] + junk(20, 5) + st.FIX.vbr[len(st.FIX.vbr) // 2:],
                                       "converted", "повреждённых мест внутри: 1"),
    "36 bytes of text after the audio": (lambda: st.FIX.vbr + text(36, 1), "converted", "36 байт"),
    "3000 bytes of text after the audio": (lambda: st.FIX.cbr + text(3000, 2), "converted", "3000 байт"),
    "36 bytes of text before the audio": (lambda: st.FIX.vbr[:first_frame(st.FIX.vbr)] + text(36, 3) + audio_of(st.FIX.vbr),
                                          "converted", "перед звуком"),
    "5000 bytes of text before the audio": (lambda: st.FIX.cbr[:first_frame(st.FIX.cbr)] + text(5000, 4) + audio_of(st.FIX.cbr),
                                            "converted", "перед звуком"),
    "layer II in a .mp3": (lambda: st.FIX.layer2, "converted", None),
    "tagged MP3s joined with copy /b": (lambda: st.FIX.vbr + st.FIX.cbr, "converted", "склеен"),
    "a frame-exact trim with a stale Xing header": (frame_exact_trim, "converted", "не хватает"),
    "an MP3 inside a RIFF WAV": (in_riff_wav, "converted", "перед звуком"),
    "bytes zeroed inside a frame": (zeroed_inside_a_frame, "kept", "OGG-файл не совпадает"),
    "a header followed by zeros": (header_then_zeros, "kept", "не MP3"),
    "1 MB of junk before the audio": (junk_before_the_audio, "converted", "перед звуком"),
    "a WAV named .mp3": (wav_named_mp3, "kept", "не MP3"),
    "random bytes": (random_bytes, "kept", "не MP3"),
    "three frames of a longer file": (three_frames, "converted", "не хватает"),
    "VBR without a header": (vbr_without_header, "converted", None),
    "MPEG-2.5 VBR without a header": (mpeg25_vbr_without_header, "converted", None),
    "CBR with APEv2 and ID3v1 behind": (cbr_with_trailing_tags, "converted", None),
    "ID3v2.3 with an extended header": (v23_extended_header, "converted", None),
    "a zero-size ID3v2 frame": (zero_size_frame, "converted", None),
    "UTF-16 text without a byte-order mark": (utf16_without_bom, "converted", None),
}
# Rows whose conversion despite damage holds clearly less than the whole song: beside an earlier
# Ogg of the whole song, the new one does not replace it; both stay, and so does the MP3.
SHORTER_THAN_THE_SONG = {"cut in half", "a frame-exact trim with a stale Xing header", "three frames of a longer file"}
# Rows whose audio Debian's lame, as released, does not decode whole (our lame.exe does): the
# conversion must hold what it decodes of this MP3 instead.
WHOLE_AUDIO_OF = {"1 MB of junk before the audio": lambda: st.FIX.vbr}


# ---------------------------------------------------------------------------------------------

class DamagedAndUnusualMp3s(unittest.TestCase):
    """Every row twice, with and without an earlier good Ogg beside it, all in one run of the
    script (one folder per row, as in a real collection)."""

    def test_each_row_is_converted_completely_or_kept_with_its_ogg(self):
        music = fresh_folder("rows")
        install_script(music)
        judges = []
        for number, (row, (maker, outcome, word)) in enumerate(ROWS.items()):
            data = maker()
            for with_ogg in (False, True):
                folder = os.path.join(music, f"{number:02d}{'-ogg' if with_ogg else ''}")
                os.makedirs(folder)
                before = place(folder, "song", data, with_ogg)
                judges.append((row, with_ogg, outcome, word, Judge(self, folder, "song", data, before)))
                if row in WHOLE_AUDIO_OF:
                    judges[-1][-1].audio_bytes = WHOLE_AUDIO_OF[row]()
        log = run_script(music)
        entries = report_entries(music)
        for row, with_ogg, outcome, word, judge in judges:
            with self.subTest(row=row, earlier_ogg=with_ogg):
                if with_ogg and row in SHORTER_THAN_THE_SONG:
                    waiting = judge.kept_beside(log)
                    entry = entries.get(windows_path(judge.mp3).lower())
                    self.assertIsNotNone(entry, f"the report does not list it\n{log}")
                    self.assertEqual(entry[0], KEPT, entry[1])
                    self.assertIn(waiting, entry[1], "the report does not name the new conversion")
                    continue
                getattr(judge, outcome)(log)
                state_is_ours(self, judge.folder)
                entry = entries.get(windows_path(judge.mp3).lower())
                if outcome == "kept" or word:
                    self.assertIsNotNone(entry, f"the report does not list it\n{log}")
                    self.assertEqual(entry[0], KEPT if outcome == "kept" else DAMAGED, entry[1])
                    self.assertIn(word, entry[1])
                else:
                    self.assertIsNone(entry, "a clean conversion is listed in the report")

    def test_a_read_only_flag_of_the_user_is_honoured(self):
        music = fresh_folder("users_flag")
        install_script(music)
        judge = Judge(self, music, "song", st.FIX.cbr, place(music, "song", st.FIX.cbr, True))
        os.chmod(judge.mp3, 0o444)  # Wine shows a file without write permission as read-only
        log = run_script(music)
        judge.converted(log, mp3_stays=True)
        self.assertEqual(os.stat(judge.mp3).st_mode & 0o222, 0, "the user's read-only flag was cleared")
        self.assertFalse(os.path.exists(judge.mp3 + NOTE))


class TheReport(unittest.TestCase):
    """The report lists what one run of the script kept or converted despite damage."""

    def test_the_next_run_starts_afresh_and_a_clean_one_leaves_no_report(self):
        music = fresh_folder("report")
        install_script(music)
        os.makedirs(os.path.join(music, "a"))
        os.makedirs(os.path.join(music, "b"))
        kept = Judge(self, os.path.join(music, "a"), "kept", header_then_zeros(),
                     place(os.path.join(music, "a"), "kept", header_then_zeros(), False))
        cut = Judge(self, os.path.join(music, "b"), "cut", cut_in_half(),
                    place(os.path.join(music, "b"), "cut", cut_in_half(), False))
        log = run_script(music)
        kept.kept(log)
        cut.converted(log)
        self.assertEqual(set(report_entries(music)), {windows_path(kept.mp3).lower(), windows_path(cut.mp3).lower()})
        self.assertEqual(report_leftovers(music), [])
        # The user takes the damaged song away and adds a good one: the next run finds nothing to say.
        for name in os.listdir(kept.folder):
            os.chmod(os.path.join(kept.folder, name), 0o644)
            os.remove(os.path.join(kept.folder, name))
        good = Judge(self, kept.folder, "good", st.FIX.cbr, place(kept.folder, "good", st.FIX.cbr, False))
        log = run_script(music)
        good.converted(log)
        self.assertFalse(os.path.exists(os.path.join(music, REPORT)), f"the report stayed\n{log}")

    def test_runs_at_once_keep_each_others_entries(self):
        music = fresh_folder("report_at_once")
        shutil.copyfile(st.TAG, os.path.join(music, "tag.exe"))
        names = [f"song{i}" for i in range(6)]
        for name in names:
            write(os.path.join(music, name + ".mp3"), random_bytes())
        runs = [subprocess.Popen([st.WINE, "tag.exe", "--simple", "--hidenames", "--fromfile", windows_path(
            os.path.join(music, name + ".mp3")), name + ".ogg"], cwd=music, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for name in names]
        for run in runs:
            run.wait(timeout=winerun.HANG_LIMIT)
        entries = report_entries(music)
        self.assertEqual(set(entries), {windows_path(os.path.join(music, n + ".mp3")).lower() for n in names})
        self.assertTrue(all(label == KEPT for label, _ in entries.values()))
        self.assertEqual(report_leftovers(music), [])


if __name__ == "__main__":
    st.main(__doc__)
