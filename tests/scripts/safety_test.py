#!/usr/bin/python3
"""quorv_ogg.bat over damaged and unusual MP3s: no song is lost, none stays stuck.

    safety_test.py WINE_WRAPPER WRITE_SCRIPT_EXE LAME_EXE OGGENC_EXE TAG_EXE HOLD_FILE_EXE WORK_DIR
                   [TEST_CLASS...]

The script's own text runs under Wine's cmd.exe with the three tools beside it (the Portable
layout), over one row of fixtures per case, each with and without a known-good Ogg file beside
the MP3 (an earlier conversion of the undamaged song). After the run, for every MP3 exactly one of
these holds:
- converted: the MP3 is gone, and x.ogg holds exactly the samples Debian's lame decodes from it,
  with every tag field and picture that mutagen reads in it, and nothing else was left behind;
- kept: the MP3 is there as it was, x.ogg is byte for byte what was there before (or absent), and
  nothing but tag.exe's hidden read-only note was added.
Fixtures are made with Debian's lame, mutagen or byte by byte; results are checked with Debian's
lame, oggdec and mutagen, never with the tools under test.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import array
import base64
import hashlib
import io
import math
import os
import random
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest
import wave

from mutagen.flac import Picture
from mutagen.id3 import APIC, COMM, ID3, TALB, TCON, TDRC, TIT2, TPE1, TRCK
from mutagen.mp3 import MP3
from mutagen.oggvorbis import OggVorbis

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import winerun  # noqa: E402
from winerun import read, windows_path, write  # noqa: E402

WINE = WRITE_SCRIPT = LAME = OGGENC = TAG = HOLD = WORK = None
ENCODED_BY = "Quorvane (MP3 to OGG)"
NOTE = ".quorvane-readonly"  # tag.exe's hidden note beside an MP3 it made read-only
# What oggenc leaves beside x.ogg for tag.exe: the earlier x.ogg set aside, and its new result.
SIDECAR = re.compile(r"^(?P<target>.+)\.[0-9a-f]{16}\.quorvane-(?P<kind>previous|new)$")


# ---------------------------------------------------------------------------------------------
# Fixtures

def synth_wav(path, seconds, rate=44100, channels=2, seed=1, count=None):
    """A few tones over quiet noise: music-like enough for the encoders. count: exactly that many
    frames instead of the seconds' worth."""
    rnd = random.Random(seed)
    frames = bytearray()
    for i in range(count if count is not None else int(seconds * rate)):
        t = i / rate
        v = 0.3 * math.sin(2 * math.pi * (220 + 40 * seed) * t) + 0.1 * math.sin(2 * math.pi * 660 * t)
        v += 0.02 * (rnd.random() - 0.5)
        frames += struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32767)) * channels
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def md5(path):
    return hashlib.md5(read(path)).hexdigest()


def lame(wav, mp3, *options):
    subprocess.run(["lame", "--quiet", *options, wav, mp3], check=True)


def syncsafe(n):
    return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])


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


class Fixtures:
    """Made once per run with Debian's lame and mutagen."""

    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.wav = os.path.join(folder, "song.wav")
        synth_wav(self.wav, 6.0)
        self.cover = os.path.join(folder, "cover.jpg")
        subprocess.run(["convert", "-size", "24x24", "gradient:orange-purple", self.cover], check=True)
        # The known-good Ogg: an earlier conversion of the undamaged song, tagged.
        self.good_ogg = os.path.join(folder, "good.ogg")
        subprocess.run(["oggenc", "--quiet", "-q0", "-c", "TITLE=Earlier conversion", "-o",
                        self.good_ogg, self.wav], check=True)
        self.vbr = self.mp3("vbr.mp3", "-V2")           # with an Xing/LAME header
        self.cbr = self.mp3("cbr.mp3", "-b", "128")     # with an Info/LAME header
        self.vbr_bare = self.mp3("vbr_bare.mp3", "-V2", "-t")  # no header: frames must be counted
        layer2 = os.path.join(folder, "layer2.mp3")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", self.wav, "-c:a", "mp2", "-b:a", "192k", "-f", "mp2",
                        layer2], check=True)
        self.layer2 = read(layer2)
        # An earlier Ogg of another song that holds exactly as many samples as LAME decodes from
        # the CBR song: the same length is no proof of anything.
        samples, _ = decoded_samples_of_mp3(self.cbr, folder)
        other = os.path.join(folder, "other.wav")
        synth_wav(other, 0, seed=7, count=samples)
        self.other_ogg = os.path.join(folder, "other.ogg")
        subprocess.run(["oggenc", "--quiet", "-q0", "-c", "TITLE=Another song", "-o", self.other_ogg, other],
                       check=True)
        wav8 = os.path.join(folder, "song8k.wav")
        synth_wav(wav8, 5.0, rate=8000, channels=1, seed=2)
        self.mpeg25_bare = self.mp3("mpeg25.mp3", "-V7", "-t", wav=wav8)

    def mp3(self, name, *options, wav=None):
        path = os.path.join(self.folder, name)
        lame(wav or self.wav, path, *options)
        tags = ID3()
        tags.add(TIT2(encoding=3, text="Песня для проверки"))
        tags.add(TPE1(encoding=3, text="Исполнитель"))
        tags.add(TALB(encoding=3, text="Альбом 2007"))
        tags.add(TRCK(encoding=3, text="7/12"))
        tags.add(TDRC(encoding=3, text="2007"))
        tags.add(TCON(encoding=3, text="Rock"))
        tags.add(COMM(encoding=3, lang="rus", desc="", text="Комментарий"))
        tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="Обложка", data=read(self.cover)))
        tags.save(path, v2_version=4)
        return read(path)


FIX = None


# Each maker returns the MP3's bytes. "kept" rows are damaged: the song must stay, any Ogg beside
# it untouched. "converted" rows are sound, however unusual: they must convert completely.
def first_frame(data):
    at = 0
    if data[:3] == b"ID3":
        at = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    return at


def junk(size, seed):
    rnd = random.Random(seed)
    return bytes(rnd.randrange(256) for _ in range(size))


def cut_in_half():
    return FIX.vbr[:len(FIX.vbr) // 2]


def junk_in_the_middle():
    middle = len(FIX.cbr) // 2
    return FIX.cbr[:middle] + junk(3000, 1) + FIX.cbr[middle:]


def header_then_zeros():
    at = first_frame(FIX.cbr)
    return FIX.cbr[:at + 4] + bytes(60_000)


def junk_before_the_audio():
    at = first_frame(FIX.vbr)
    return FIX.vbr[:at] + junk(1 << 20, 2) + FIX.vbr[at:]


def wav_named_mp3():
    return read(FIX.wav)


def random_bytes():
    return junk(50_000, 3)


def three_frames():
    at = first_frame(FIX.vbr)
    size = 0
    for _ in range(3):  # the Xing frame and two of audio, each as long as its header says
        h = struct.unpack(">I", FIX.vbr[at + size:at + size + 4])[0]
        bitrate = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320][(h >> 12) & 15]
        size += 144 * bitrate * 1000 // 44100 + ((h >> 9) & 1)
    return FIX.vbr[:at + size]


def vbr_without_header():
    return FIX.vbr_bare


def mpeg25_vbr_without_header():
    return FIX.mpeg25_bare


def cbr_with_trailing_tags():
    # ID3v2.4 in front, APEv2 and ID3v1 behind the audio.
    ape_item = struct.pack("<II", 5, 0) + b"Mood\0" + b"Quiet"
    footer = b"APETAGEX" + struct.pack("<IIII", 2000, 32 + len(ape_item), 1, 0) + b"\0" * 8
    v1 = b"TAG" + b"Old title".ljust(30, b"\0") + b"\0" * 94 + b"\xff"
    return FIX.cbr + ape_item + footer + v1


def v23_extended_header():
    extended = struct.pack(">IHI", 6, 0, 0)  # ID3v2.3: the size excludes its own four bytes
    return with_tag(id3v23([v23_text("TIT2", "Title after an extended header"),
                            v23_text("TPE1", "Artist")], extended), FIX.cbr)


def zero_size_frame():
    return with_tag(id3v23([v23_text("TIT2", "Title"), v23_frame("TPE2", b"", 0),
                            v23_text("TPE1", "Artist after an empty frame"),
                            v23_text("TALB", "Album after an empty frame")]), FIX.cbr)


def utf16_without_bom():
    def bare(frame_id, text):
        return v23_frame(frame_id, b"\x01" + text.encode("utf-16-le") + b"\0\0")
    return with_tag(id3v23([bare("TIT2", "Title without a byte-order mark"),
                            bare("TPE1", "Artist without one")]), FIX.cbr)


def text(size, seed):
    """Letters and spaces: what rippers and download tools leave, never a frame header."""
    rnd = random.Random(seed)
    return bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz .,") for _ in range(size))


def audio_of(data):
    """The frames of one of the fixtures, without its ID3v2 tag."""
    return data[first_frame(data):]


def frame_exact_trim():
    # The Xing header still counts every frame of the whole song.
    at = first_frame(FIX.vbr)
    for _ in range(60):
        h = struct.unpack(">I", FIX.vbr[at:at + 4])[0]
        bitrate = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320][(h >> 12) & 15]
        at += 144 * bitrate * 1000 // 44100 + ((h >> 9) & 1)
    return FIX.vbr[:at]


def in_riff_wav():
    audio = audio_of(FIX.cbr)
    fmt = struct.pack("<HHIIHHH", 0x55, 2, 44100, 16000, 1, 0, 0)
    body = b"WAVEfmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(audio)) + audio
    return b"RIFF" + struct.pack("<I", len(body)) + body


def zeroed_inside_a_frame():
    # 300 bytes of one frame's data: every header stays, so the damage cannot be seen before
    # decoding, and LAME's decoder drops the granules whose data no longer adds up.
    at = first_frame(FIX.cbr)
    for _ in range(100):
        h = struct.unpack(">I", FIX.cbr[at:at + 4])[0]
        at += 144 * 128000 // 44100 + ((h >> 9) & 1)
    return FIX.cbr[:at + 40] + bytes(300) + FIX.cbr[at + 340:]


# "converted" rows that are damaged also get an entry in the report, with a word for the damage
# (the third field); "kept" rows always do.
ROWS = {
    "cut in half": (cut_in_half, "converted", "обрезан"),
    "the last 100 bytes cut off": (lambda: FIX.cbr[:-100], "converted", "обрезан"),
    "junk in the middle": (junk_in_the_middle, "converted", "повреждённых мест внутри: 1"),
    "20 bytes of junk in the middle": (lambda: FIX.vbr[:len(FIX.vbr) // 2] + junk(20, 5) + FIX.vbr[len(FIX.vbr) // 2:],
                                       "converted", "повреждённых мест внутри: 1"),
    "36 bytes of text after the audio": (lambda: FIX.vbr + text(36, 1), "converted", "36 байт"),
    "3000 bytes of text after the audio": (lambda: FIX.cbr + text(3000, 2), "converted", "3000 байт"),
    "36 bytes of text before the audio": (lambda: FIX.vbr[:first_frame(FIX.vbr)] + text(36, 3) + audio_of(FIX.vbr),
                                          "converted", "перед звуком"),
    "5000 bytes of text before the audio": (lambda: FIX.cbr[:first_frame(FIX.cbr)] + text(5000, 4) + audio_of(FIX.cbr),
                                            "converted", "перед звуком"),
    "layer II in a .mp3": (lambda: FIX.layer2, "converted", "Layer II"),
    "tagged MP3s joined with copy /b": (lambda: FIX.vbr + FIX.cbr, "converted", "склеен"),
    "a frame-exact trim with a stale Xing header": (frame_exact_trim, "converted", "не хватает"),
    "an MP3 inside a RIFF WAV": (in_riff_wav, "converted", "перед звуком"),
    "bytes zeroed inside a frame": (zeroed_inside_a_frame, "kept", "OGG-файл не совпадает"),
    "a header followed by zeros": (header_then_zeros, "kept", "не MP3"),
    "1 MB of junk before the audio": (junk_before_the_audio, "kept", "декодер LAME"),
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


# ---------------------------------------------------------------------------------------------
# Running the script and judging what it left

def install_script(music, tag="present", **tools):
    """The installer's quorv_ogg.bat with the tools beside it. tag (and lame, oggenc): "present",
    "absent", or "blocked" (a program that cannot start, as when an antivirus has emptied it)."""
    scratch = os.path.dirname(os.path.abspath(music))
    winerun.run([WINE, WRITE_SCRIPT, "quorv_ogg.bat"], scratch, check=True)
    text = read(os.path.join(scratch, "quorv_ogg.bat"))
    # Wine 8's cmd runs a loop body opened with "do @(" only once, unexpanded (on Windows it is
    # valid), so the script under Wine opens it with "do (": that one byte and nothing else.
    first, rest = text.split(b"\r\n", 1)
    assert first.endswith(b" do @("), first
    write(os.path.join(music, "quorv_ogg.bat"), first[:-2] + b"(\r\n" + rest)
    for tool, name in ((LAME, "lame.exe"), (OGGENC, "oggenc.exe"), (TAG, "tag.exe")):
        shutil.copyfile(tool, os.path.join(music, name))
    for name, state in dict(tools, tag=tag).items():
        if state == "absent":
            os.remove(os.path.join(music, name + ".exe"))
        elif state == "blocked":
            write(os.path.join(music, name + ".exe"), b"")


TOOL_FILES = {"quorv_ogg.bat", "lame.exe", "oggenc.exe", "tag.exe"}
REPORT = "quorv_ogg - отчёт.txt"  # tag.exe's report, in the folder the script started in
# The tools' hidden record of a folder's conversions (the proof that an Ogg is its MP3's); it
# stays in every folder where they ran. state_is_ours() checks it.
STATE = "quorvane.state"
KEPT, DAMAGED = "MP3 сохранён: ", "Преобразован, несмотря на повреждения: "


# The script runs with the system folder alone on its search path: tests of other groups install
# the tools into the session's Windows folder for a while, and a run that lacks a tool here must
# not find one there.
SCRIPT_COMMAND = ["cmd.exe", "/c", r"set PATH=C:\windows\system32&&quorv_ogg.bat"]


def run_script(music, preexec=None, env=None):
    """env: more environment variables, such as the test build's seams (QUORVANE_TEST_STOP)."""
    p = winerun.run([WINE, *SCRIPT_COMMAND], music, preexec=preexec,
                    env=dict(os.environ, **env) if env else None)
    return p.stdout.decode("cp866", "replace") + p.stderr.decode("cp866", "replace")


def listing(folder):
    return sorted(set(os.listdir(folder)) - TOOL_FILES - {REPORT, STATE})


def state_is_ours(test, folder):
    """A state file, where there is one, holds nothing but our header and checked records."""
    path = os.path.join(folder, STATE)
    if not os.path.exists(path):
        return
    lines = read(path).split(b"\r\n")
    test.assertEqual(lines[0], b"QUORVANE-STATE 1", path)
    record = re.compile(rb"^(decoded [0-9a-f]{32} [0-9a-f]{32} \d+ \d+ \d+|encoded [0-9a-f]{32} [0-9a-f]{32} \d+"
                        rb"|temporary [0-9a-f]{32}|released [0-9a-f]{32}|aside [0-9a-f]{32} [0-9a-f]{32})"
                        rb" #[0-9a-f]{8}$")
    for line in lines[1:-1]:
        test.assertRegex(line, record, path)
    test.assertEqual(lines[-1], b"", f"{path} ends inside a record")


def report_entries(folder):
    """The report's entries: {song path in lower case: (label, text of the entry)}."""
    data = read(os.path.join(folder, REPORT))
    assert data.startswith(b"\xef\xbb\xbf"), "the report has no byte order mark"
    entries, song = {}, None
    for line in data[3:].decode("utf-8").split("\r\n"):
        label = next((l for l in (KEPT, DAMAGED) if line.startswith(l)), None)
        if label:
            song = line[len(label):].lower()
            entries[song] = (label, line)
        elif song and line.startswith("  "):
            entries[song] = (entries[song][0], entries[song][1] + "\n" + line)
    return entries


def report_leftovers(folder):
    """What tag.exe left beside its report under the report's name (its lock, its new text)."""
    return [n for n in os.listdir(folder) if n.startswith(REPORT + ".")]


def decoded_samples_of_mp3(mp3_bytes, scratch):
    """What Debian's lame decodes from the MP3, in samples per channel."""
    src, out = os.path.join(scratch, "judge.mp3"), os.path.join(scratch, "judge.wav")
    write(src, mp3_bytes)
    subprocess.run(["lame", "--quiet", "--decode", src, out], check=True)
    with wave.open(out) as w:
        return w.getnframes(), w.getnchannels()


def same_audio(mp3_bytes, ogg, scratch):
    """Whether the Ogg holds the audio that Debian's lame decodes from the MP3: a lossy copy
    follows it sample for sample (correlation near 1), another song does not (near 0)."""
    src, out = os.path.join(scratch, "judge.mp3"), os.path.join(scratch, "judge.wav")
    write(src, mp3_bytes)
    subprocess.run(["lame", "--quiet", "--decode", src, out], check=True)
    with wave.open(out) as w:
        reference = array.array("h", w.readframes(w.getnframes()))
    decoded = array.array("h", subprocess.run(["oggdec", "--quiet", "--raw", "-o", "-", ogg], capture_output=True,
                                              check=True).stdout)
    if len(decoded) != len(reference) or not reference:
        return False
    step = 7  # every 7th sample is plenty, and keeps it quick
    a, b = reference[::step], decoded[::step]
    dot = sum(x * y for x, y in zip(a, b))
    norms = math.sqrt(sum(x * x for x in a) * sum(y * y for y in b))
    return norms > 0 and dot / norms > 0.9


def samples_of_ogg(ogg, channels):
    raw = subprocess.run(["oggdec", "--quiet", "--raw", "-o", "-", ogg], capture_output=True,
                         check=True).stdout
    return len(raw) // (2 * channels)


def expected_fields(mp3_bytes, scratch):
    """Every text value and picture mutagen reads in the MP3."""
    src = os.path.join(scratch, "judge.mp3")
    write(src, mp3_bytes)
    audio = MP3(src)
    texts, pictures = set(), []
    for frame in (audio.tags or {}).values():
        if frame.FrameID == "APIC":
            pictures.append(frame.data)
        elif hasattr(frame, "text"):
            texts.update(str(t) for t in frame.text if str(t))
    return texts, pictures


class Judge:
    """Checks one MP3 after a run against the rule for its row."""

    def __init__(self, test, folder, name, mp3_bytes, ogg_before):
        self.test, self.folder, self.name = test, folder, name
        self.mp3 = os.path.join(folder, name + ".mp3")
        self.ogg = os.path.join(folder, name + ".ogg")
        self.mp3_bytes = mp3_bytes
        self.ogg_before = ogg_before  # md5 or None
        self.listing_before = listing(folder)

    def kept(self, log, leftovers=False):
        """leftovers: a killed run may leave temporary files (NAME.ogg.<number>.tmp) behind, and
        oggenc's result waiting beside NAME.ogg."""
        t = self.test
        t.assertTrue(os.path.exists(self.mp3), f"{self.name}.mp3 was deleted\n{log}")
        t.assertEqual(read(self.mp3), self.mp3_bytes, f"{self.name}.mp3 changed")
        if self.ogg_before is None:
            t.assertFalse(os.path.exists(self.ogg), f"an unverified {self.name}.ogg was left\n{log}")
        else:
            t.assertTrue(os.path.exists(self.ogg), f"the earlier {self.name}.ogg is gone\n{log}")
            t.assertEqual(md5(self.ogg), self.ogg_before, f"the earlier {self.name}.ogg was changed\n{log}")
        added = set(listing(self.folder)) - set(self.listing_before) - {self.name + ".mp3" + NOTE}
        if leftovers:
            added = {n for n in added if not (n.startswith(self.name + ".ogg.") and n.endswith(".tmp"))
                     and n not in self.sidecars("new")}
        t.assertEqual(added, set(), f"left behind\n{log}")

    def kept_beside(self, log):
        """The MP3 and the earlier Ogg stay as they were; the new conversion, complete as far as
        LAME decodes the MP3, waits beside it under its documented name."""
        t = self.test
        t.assertTrue(os.path.exists(self.mp3), f"{self.name}.mp3 was deleted\n{log}")
        t.assertEqual(read(self.mp3), self.mp3_bytes, f"{self.name}.mp3 changed")
        t.assertEqual(md5(self.ogg), self.ogg_before, f"the earlier {self.name}.ogg was replaced\n{log}")
        waiting = self.sidecars("new")
        t.assertEqual(len(waiting), 1, f"the new conversion does not wait beside it\n{log}")
        scratch = os.path.join(WORK, "judge")
        os.makedirs(scratch, exist_ok=True)
        samples, channels = decoded_samples_of_mp3(self.mp3_bytes, scratch)
        t.assertEqual(samples_of_ogg(os.path.join(self.folder, waiting[0]), channels), samples)
        added = set(listing(self.folder)) - set(self.listing_before) - {self.name + ".mp3" + NOTE, waiting[0]}
        t.assertEqual(added, set(), f"left behind\n{log}")
        return waiting[0]

    def sidecars(self, kind):
        return sorted(n for n in listing(self.folder)
                      if (m := SIDECAR.match(n)) and m["target"] == self.name + ".ogg" and m["kind"] == kind)

    def is_confirmed(self, path):
        """path holds a complete conversion of the MP3, tagged by tag.exe: as many samples as
        LAME decodes from it, and the same audio."""
        scratch = os.path.join(WORK, "judge")
        os.makedirs(scratch, exist_ok=True)
        samples, channels = decoded_samples_of_mp3(self.mp3_bytes, scratch)
        try:
            return (samples_of_ogg(path, channels) == samples and
                    OggVorbis(path).get("encodedby") == [ENCODED_BY] and
                    same_audio(self.mp3_bytes, path, scratch))
        except Exception:  # not even an Ogg Vorbis file
            return False

    def safe(self, log, sound):
        """After a run without a working tag.exe (absent, stopped at some step, unable to protect):
        the MP3 is there unchanged unless a confirmed x.ogg stands beside it (only a sound MP3 can
        have one); whatever stands under x.ogg is confirmed or the earlier Ogg; the earlier Ogg is
        under its name or set aside; nothing else was added but tag.exe's note, oggenc's result
        waiting beside x.ogg and temporary files."""
        t = self.test
        confirmed = sound and os.path.exists(self.ogg) and self.is_confirmed(self.ogg)
        if os.path.exists(self.mp3):
            t.assertEqual(read(self.mp3), self.mp3_bytes, f"{self.name}.mp3 changed")
        else:
            t.assertTrue(confirmed, f"{self.name}.mp3 was deleted without a confirmed {self.name}.ogg\n{log}")
        if os.path.exists(self.ogg) and not confirmed:
            t.assertEqual(md5(self.ogg), self.ogg_before,
                          f"an unconfirmed file stands under {self.name}.ogg\n{log}")
        aside = [os.path.join(self.folder, n) for n in self.sidecars("previous")]
        for path in aside:
            t.assertTrue(md5(path) == self.ogg_before or (sound and self.is_confirmed(path)),
                         f"{os.path.basename(path)} is neither the earlier Ogg nor a conversion")
        if self.ogg_before is not None and not confirmed:
            t.assertIn(self.ogg_before, [md5(p) for p in aside + ([self.ogg] if os.path.exists(self.ogg) else [])],
                       f"the earlier {self.name}.ogg is lost\n{log}")
        added = set(listing(self.folder)) - set(self.listing_before) - {self.name + ".ogg", self.name + ".mp3" + NOTE}
        added = {n for n in added if not SIDECAR.match(n) and not (n.startswith(self.name + ".ogg.") and n.endswith(".tmp"))}
        t.assertEqual(added, set(), f"left behind\n{log}")

    def converted(self, log, mp3_stays=False, earlier_aside=False):
        """earlier_aside: the earlier Ogg may stay set aside, its content kept (a run stopped
        between putting the conversion in place and removing it, where the MP3 was unprotected
        and so deleted at once: no later run visits the song)."""
        t = self.test
        if mp3_stays:
            t.assertTrue(os.path.exists(self.mp3), f"{self.name}.mp3 was deleted\n{log}")
        else:
            t.assertFalse(os.path.exists(self.mp3), f"{self.name}.mp3 is still there\n{log}")
        t.assertTrue(os.path.exists(self.ogg), f"no {self.name}.ogg\n{log}")
        scratch = os.path.join(WORK, "judge")
        os.makedirs(scratch, exist_ok=True)
        samples, channels = decoded_samples_of_mp3(self.mp3_bytes, scratch)
        t.assertEqual(samples_of_ogg(self.ogg, channels), samples, f"{self.name}.ogg is no complete conversion")
        t.assertTrue(same_audio(self.mp3_bytes, self.ogg, scratch), f"{self.name}.ogg holds other audio")
        texts, pictures = expected_fields(self.mp3_bytes, scratch)
        ogg = OggVorbis(self.ogg)
        values = {v for key in ogg.keys() for v in ogg[key]}
        t.assertEqual(ogg.get("encodedby"), [ENCODED_BY])
        t.assertLessEqual(texts, values, f"{self.name}.ogg lost tag fields")
        got = [Picture(base64.b64decode(v)).data for v in ogg.get("metadata_block_picture", [])]
        t.assertEqual(got, pictures, f"{self.name}.ogg lost pictures")
        t.assertNotEqual(md5(self.ogg), self.ogg_before)
        expected = set(self.listing_before) - ({self.name + ".mp3"} if not mp3_stays else set())
        expected.add(self.name + ".ogg")
        if earlier_aside:
            expected |= {n for n in self.sidecars("previous") if md5(os.path.join(self.folder, n)) == self.ogg_before}
        t.assertEqual(set(listing(self.folder)), expected, f"left behind\n{log}")


def place(folder, name, mp3_bytes, with_ogg):
    write(os.path.join(folder, name + ".mp3"), mp3_bytes)
    if with_ogg:
        shutil.copyfile(FIX.good_ogg, os.path.join(folder, name + ".ogg"))
        return md5(os.path.join(folder, name + ".ogg"))
    return None


def fresh_folder(name):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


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
        judge = Judge(self, music, "song", FIX.cbr, place(music, "song", FIX.cbr, True))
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
        good = Judge(self, kept.folder, "good", FIX.cbr, place(kept.folder, "good", FIX.cbr, False))
        log = run_script(music)
        good.converted(log)
        self.assertFalse(os.path.exists(os.path.join(music, REPORT)), f"the report stayed\n{log}")

    def test_runs_at_once_keep_each_others_entries(self):
        music = fresh_folder("report_at_once")
        shutil.copyfile(TAG, os.path.join(music, "tag.exe"))
        names = [f"song{i}" for i in range(6)]
        for name in names:
            write(os.path.join(music, name + ".mp3"), random_bytes())
        runs = [subprocess.Popen([WINE, "tag.exe", "--simple", "--hidenames", "--fromfile", windows_path(
            os.path.join(music, name + ".mp3")), name + ".ogg"], cwd=music, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for name in names]
        for run in runs:
            run.wait(timeout=winerun.HANG_LIMIT)
        entries = report_entries(music)
        self.assertEqual(set(entries), {windows_path(os.path.join(music, n + ".mp3")).lower() for n in names})
        self.assertTrue(all(label == KEPT for label, _ in entries.values()))
        self.assertEqual(report_leftovers(music), [])


class TransientFailuresThenASecondRun(unittest.TestCase):

    def test_a_locked_ogg_keeps_the_song_until_a_second_run(self):
        for mode in ("exclusive", "read"):
            with self.subTest(mode):
                music = fresh_folder("locked_" + mode)
                install_script(music)
                judge = Judge(self, music, "song", FIX.vbr, place(music, "song", FIX.vbr, True))
                holder = subprocess.Popen([WINE, HOLD, mode, "song.ogg"], cwd=music,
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
        for kind, data in (("sound", FIX.cbr), ("damaged", junk_before_the_audio())):
            with self.subTest(kind):
                music = fresh_folder("copied_first_" + kind)
                install_script(music, tag="absent")
                judge = Judge(self, music, "song", data, place(music, "song", data, True))
                run_script(music)
                self.assertFalse(os.path.exists(judge.ogg), "the earlier Ogg was not set aside")
                self.assertEqual(len(judge.sidecars("previous")), 1)
                copy = os.path.join(WORK, "copied_second_" + kind)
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
        write(src, FIX.cbr)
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




def four_songs(test, music):
    """A sound MP3 and one that must be kept (audio that LAME's decoder would skip behind 1 MB of
    junk), each with and without an earlier Ogg, one folder each."""
    judges = []
    for kind, data in (("good", FIX.cbr), ("damaged", junk_before_the_audio())):
        for with_ogg in (False, True):
            folder = os.path.join(music, kind + ("-ogg" if with_ogg else ""))
            os.makedirs(folder)
            judges.append((Judge(test, folder, "song", data, place(folder, "song", data, with_ogg)), kind == "good"))
    return judges


def second_run_settles(judges, music, earlier_aside=False):
    """A run with every tool in place converts the sound songs and keeps the damaged ones, each
    with its earlier Ogg back under its name and nothing left behind."""
    install_script(music)
    log = run_script(music)
    for judge, sound in judges:
        with judge.test.subTest(song=judge.folder, run="second"):
            if sound:
                judge.converted(log, earlier_aside=earlier_aside)
            else:
                judge.kept(log)


# tag.exe's steps, as the test build's seam names them (payloads/tag/Gatekeeper.cpp); "tag:STEP"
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
            data = FIX.cbr if kind == "cbr" else junk_before_the_audio()
            write(os.path.join(folder, "song.mp3"), data)
            before = None
            if earlier:
                ogg = os.path.join(folder, "song.ogg")
                shutil.copyfile(FIX.other_ogg if earlier == "other" else FIX.good_ogg, ogg)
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
        songs = {"ハロー.mp3": FIX.cbr, "ヘロー.mp3": FIX.vbr}
        for name, data in songs.items():
            write(os.path.join(folder, name), data)
        shutil.copyfile(FIX.good_ogg, os.path.join(folder, "abc.ogg"))
        return folder, dict(songs, **{"abc.ogg": read(FIX.good_ogg)})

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
                # Where no file can be made read-only, the only way left to keep "???.mp3" from
                # del would be to take every other three-letter Ogg away from "if EXIST ???.ogg";
                # the tools do not do that, so those runs keep no promise for the pattern pair.
                protects = env.get("QUORVANE_TEST_FAIL") != "protect"
                with self.subTest(row="pattern", run="first"):
                    for name, data in pattern_files.items() if protects else ():
                        self.assertEqual(read(os.path.join(pattern, name)), data, f"{name} was lost\n{log}")
                # A read-only earlier Ogg is the user's to replace: its song stays, with it.
                settle = [(judge, sound and earlier != "read-only") for _, judge, sound, earlier in judges]
                second_run_settles(settle, music)
                with self.subTest(row="pattern", run="second"):
                    for name, data in pattern_files.items() if protects else ():
                        path = os.path.join(pattern, name)
                        # The ordinary run converts each song of the pair in its turn.
                        if name.endswith(".mp3") and not os.path.exists(path):
                            self.assertTrue(same_audio(data, path[:-4] + ".ogg", music), f"{name} was lost")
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
                command = [WINE, *SCRIPT_COMMAND]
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


class StaleAndForeignSidecars(unittest.TestCase):
    """Files named like those the tools leave beside a song, but not theirs (a user's, or of
    another file that was there before) are never changed, and never decide anything."""

    def test_files_named_like_ours(self):
        good_ogg = read(FIX.good_ogg)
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
            data = FIX.cbr if kind == "good" else junk_before_the_audio()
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


def dos_attributes(path):
    """Wine keeps the hidden and system flags in this extended attribute."""
    try:
        return int(os.getxattr(path, "user.DOSATTRIB").split(b"\0")[0], 16)
    except OSError:
        return 0


HIDDEN, SYSTEM = 0x2, 0x4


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
            judge = Judge(self, folder, "song", FIX.cbr, place(folder, "song", FIX.cbr, False))
            os.setxattr(judge.mp3, "user.DOSATTRIB", b"0x%x" % flag)
            if read_only:
                os.chmod(judge.mp3, 0o444)  # Wine shows a file without write permission as read-only
            rows.append((name, flag, read_only, judge))
        linked = Judge(self, elsewhere, "song", FIX.cbr, place(elsewhere, "song", FIX.cbr, True))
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
        write(outside["song.mp3"], FIX.cbr)
        shutil.copyfile(FIX.good_ogg, outside["user.ogg"])
        write(outside["hard.mp3"], FIX.vbr)
        folders = {name: os.path.join(music, name) for name in ("mp3link", "ogglink", "beside", "hard")}
        for folder in folders.values():
            os.makedirs(folder)
        # An MP3 that is a link to an MP3 elsewhere.
        os.symlink(outside["song.mp3"], os.path.join(folders["mp3link"], "ext.mp3"))
        # A real MP3 whose Ogg is a link to the user's Ogg elsewhere.
        write(os.path.join(folders["ogglink"], "x.mp3"), FIX.cbr)
        os.symlink(outside["user.ogg"], os.path.join(folders["ogglink"], "x.ogg"))
        # An Ogg that is a link to another song of the same folder.
        write(os.path.join(folders["beside"], "a.mp3"), FIX.vbr)
        write(os.path.join(folders["beside"], "b.mp3"), FIX.cbr)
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
                a, b = (Judge(self, folders["beside"], n, d, None) for n, d in (("a", FIX.vbr), ("b", FIX.cbr)))
                if os.path.exists(b.mp3):
                    self.assertEqual(read(b.mp3), FIX.cbr)
                else:
                    self.assertTrue(b.is_confirmed(b.ogg), f"b.mp3 was lost\n{log}")
                if os.path.islink(a.ogg):
                    self.assertEqual(read(a.mp3), FIX.vbr, f"a.mp3 went beside the link\n{log}")
                else:
                    self.assertFalse(os.path.exists(b.mp3), f"the link to b.mp3 was replaced\n{log}")
                    self.assertTrue(os.path.exists(a.mp3) or a.is_confirmed(a.ogg), f"a.mp3 was lost\n{log}")
            with self.subTest("ogg link", run=run):
                self.assertEqual(read(os.path.join(folders["ogglink"], "x.mp3")), FIX.cbr, log)


class LongNames(unittest.TestCase):
    """A song whose name is so long that a note, a lock or a set-aside Ogg named after it would not
    fit in a folder entry (255 characters): the tools name those files by a short alias in the
    same folder, so the song is protected, and its earlier Ogg set aside, as any other. The music
    folder is the root of a drive letter of its own in the session's prefix, so that the whole
    path stays within what Wine's cmd expands (260 characters)."""

    def test_a_long_name_is_protected_like_any_other(self):
        stem = "A very long title " + "x" * 216  # 234 characters, and ".mp3": its note would take 256
        drive = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "q:")
        command = [WINE, "cmd.exe", "/c", r"set PATH=C:\windows\system32&&cd /d Q:\&&quorv_ogg.bat"]
        for label, tag in (("tag.exe missing, then every tool", "absent"), ("every tool", "present")):
            with self.subTest(label):
                music = fresh_folder("long_" + tag)
                if os.path.lexists(drive):
                    os.remove(drive)
                os.symlink(music, drive)
                try:
                    install_script(music, tag)
                    judge = Judge(self, music, stem, FIX.cbr, None)
                    write(judge.mp3, FIX.cbr)
                    shutil.copyfile(FIX.other_ogg, judge.ogg)  # another song of the same length
                    judge.ogg_before = md5(judge.ogg)
                    judge.listing_before = listing(music)
                    self.assertGreater(len(os.path.basename(judge.mp3)) + len(NOTE), 255)
                    run = lambda: (lambda p: p.stdout.decode("cp866", "replace") + p.stderr.decode("cp866", "replace"))(
                        winerun.run(command, music))
                    log = run()
                    if tag == "absent":
                        self.assertEqual(read(judge.mp3), FIX.cbr, f"the song was deleted\n{log}")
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
        neighbour = FIX.mpeg25_bare  # another song, of another length
        write(os.path.join(music, "abc.mp3"), neighbour)
        judge = Judge(self, music, name, FIX.cbr, place(music, name, FIX.cbr, False))
        for tool in (LAME, OGGENC, TAG):
            shutil.copyfile(tool, os.path.join(music, os.path.basename(tool)))
        decode = subprocess.Popen([WINE, "lame.exe", "--quiet", "--decode", name + ".mp3", "-"],
                                  cwd=music, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        encode = subprocess.run([WINE, "oggenc.exe", "--quiet", "-q0", "-o", name + ".ogg", "-"],
                                cwd=music, stdin=decode.stdout, capture_output=True,
                                timeout=winerun.HANG_LIMIT)
        decode.stdout.close()
        decode.wait(timeout=winerun.HANG_LIMIT)
        log = encode.stderr.decode("cp1251", "replace")
        tag = winerun.run([WINE, "tag.exe", "--simple", "--hidenames", "-t", "ENCODEDBY=" + ENCODED_BY,
                           "--fromfile", name + ".mp3", name + ".ogg"], music)
        log += tag.stderr.decode("cp1251", "replace")
        # The script's line: del only when the Ogg exists; del refuses read-only files.
        if os.path.exists(judge.ogg):
            winerun.run([WINE, "cmd.exe", "/c", "del", name + ".mp3"], music)
        for tool in (LAME, OGGENC, TAG):
            os.remove(os.path.join(music, os.path.basename(tool)))
        judge.converted(log)
        self.assertEqual(read(os.path.join(music, "abc.mp3")), neighbour)


def main():
    global WINE, WRITE_SCRIPT, LAME, OGGENC, TAG, HOLD, WORK, FIX
    if len(sys.argv) < 8:
        sys.exit(__doc__)
    WINE, WRITE_SCRIPT, LAME, OGGENC, TAG, HOLD, WORK = (os.path.abspath(a) for a in sys.argv[1:8])
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    FIX = Fixtures(os.path.join(WORK, "fixtures"))
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[8:]])


if __name__ == "__main__":
    main()
