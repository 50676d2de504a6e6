#!/usr/bin/python3
"""tag.exe's verdict on damaged MP3s against the decoders that really run.

    decoder_agreement_test.py WINE_WRAPPER LAME_EXE MP3_VERDICT WORK_DIR

MP3_VERDICT is the native build of tag.exe's frame walker and its replay of `lame --decode`
(tests/tag/mp3_verdict.cpp). A table of damaged files, each kind at several sizes, is made here
from short synthesized songs encoded by Debian's lame (and ffmpeg's MP2 encoder for layer II).
For every file:
- the verdict is the one the table expects: converted, or kept for a stated kind of problem;
- where it says "converted", the built lame.exe (the decoder the script runs) writes exactly the
  predicted number of samples (less whole granules of frames next to damage, as far as the
  prediction allows), and neither ffmpeg nor mpg123 finds more than a frame or two of audio
  beyond that: nothing that can be decoded is left out. Debian's lame (LAME 3.100 as released)
  writes the same, save where the row says "converted whole": there our patch to LAME's decoder
  decodes audio that it skips, and it writes less;
- where it says LAME's decoder would leave audio out, it does: ffmpeg decodes more than LAME.
Must run inside tests/wine/session.sh.
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import winerun  # noqa: E402
from music_fixtures import synth_wav  # noqa: E402

WINE = LAME_EXE = VERDICT = WORK = None

# The kinds of problem, as Mp3Problem numbers them (payloads/tag/audio/Mp3Audio.h).
NO_AUDIO, TAG_TOO_LONG, LAME_FAILS, NOT_FOLLOWED, TAKES_JUNK, LEAVES_OUT = 1, 2, 3, 4, 5, 6


def read(path):
    with open(path, "rb") as f:
        return f.read()


def junk(size, seed, text=False):
    """Random bytes; text=True gives letters and spaces, which no frame header can begin with."""
    rnd = random.Random(seed)
    if text:
        return bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz .,") for _ in range(size))
    return bytes(rnd.randrange(256) for _ in range(size))


def syncsafe(n):
    return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])


def tagged(audio, title):
    """ID3v2.3 (a title and a small picture) in front, ID3v1 behind, as taggers write them."""
    text = b"\x00" + title.encode("latin-1")
    frame = b"TIT2" + struct.pack(">I", len(text)) + b"\0\0" + text
    picture = b"\x00image/jpeg\x00\x03\x00" + b"\xff\xd8\xff\xe0\x00\x10JFIF" + bytes(200) + b"\xff\xd9"
    frame += b"APIC" + struct.pack(">I", len(picture)) + b"\0\0" + picture
    body = frame + bytes(100)
    v1 = b"TAG" + title.encode("latin-1").ljust(30, b"\0") + bytes(94) + b"\xff"
    return b"ID3\x03\x00\x00" + syncsafe(len(body)) + body + audio + v1


def frame_offsets(data):
    """Offsets of the MPEG-1 layer III frames of a file that Debian's lame wrote (no tags)."""
    at, out = 0, []
    while at + 4 <= len(data):
        h = struct.unpack(">I", data[at:at + 4])[0]
        if h >> 21 != 0x7FF:
            break
        bitrate = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320][(h >> 12) & 15]
        out.append(at)
        at += 144 * bitrate * 1000 // 44100 + ((h >> 9) & 1)
    return out


class Songs:
    """The undamaged files, made once."""

    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)

        def wav(name, seconds, rate, channels, seed):
            path = os.path.join(folder, name)
            synth_wav(path, seconds, rate, channels, seed)
            return path

        stereo = wav("stereo.wav", 5.0, 44100, 2, 1)
        other = wav("other.wav", 3.0, 44100, 2, 3)
        mono22 = wav("mono22.wav", 4.0, 22050, 1, 2)
        mono8 = wav("mono8.wav", 4.0, 8000, 1, 4)

        def lame(name, wav_path, *options):
            path = os.path.join(folder, name)
            subprocess.run(["lame", "--quiet", *options, wav_path, path], check=True)
            return read(path)

        self.vbr = lame("vbr.mp3", stereo, "-V2")            # Xing header with LAME's delay and padding
        self.cbr = lame("cbr.mp3", stereo, "-b", "128")      # Info header
        self.bare = lame("bare.mp3", stereo, "-V2", "-t")    # no header: frames only
        self.other = lame("other.mp3", other, "-b", "160")
        self.mpeg2 = lame("mpeg2.mp3", mono22, "-b", "32")
        self.mpeg25 = lame("mpeg25.mp3", mono8, "-V7")
        layer2 = os.path.join(folder, "layer2.mp3")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", stereo, "-c:a", "mp2", "-b:a", "192k", "-f", "mp2",
                        layer2], check=True)
        self.layer2 = read(layer2)


S = None


def cut_at_frame(data, keep):
    """The first `keep` frames (the Info frame among them): a frame-exact trim, header now stale."""
    return data[:frame_offsets(data)[keep]]


def in_riff(data):
    fmt = struct.pack("<HHIIHH", 0x55, 2, 44100, 16000, 1, 0) + struct.pack("<H", 0)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    if len(data) % 2:
        body += b"\0"
    return b"RIFF" + struct.pack("<I", len(body)) + body


def zeroed_inside(data, frame):
    at = frame_offsets(data)[frame]
    return data[:at + 40] + bytes(300) + data[at + 340:]


def middle(data):
    return len(data) // 2


# name: (maker, expected) where expected is "converted" or the kind of problem that keeps it.
def rows():
    r = {
        "VBR with Xing header": (lambda: S.vbr, "converted"),
        "CBR with Info header": (lambda: S.cbr, "converted"),
        "VBR without header": (lambda: S.bare, "converted"),
        "MPEG-2 mono": (lambda: S.mpeg2, "converted"),
        "MPEG-2.5 with Xing header": (lambda: S.mpeg25, "converted"),
        "layer II in a .mp3": (lambda: S.layer2, "converted"),
        "layer II cut short": (lambda: S.layer2[:-300], "converted"),
        "layer II with text behind": (lambda: S.layer2 + b"ripped with care" * 3, "converted"),
        "an MP3 inside a RIFF WAV": (lambda: in_riff(S.cbr), "converted"),
        "joined with copy /b, tagged": (lambda: tagged(S.vbr, "One") + tagged(S.cbr, "Two"), "converted"),
        "joined with copy /b, three": (lambda: S.cbr + S.bare + S.vbr, "converted"),
        "joined with another sample rate": (lambda: S.cbr + S.mpeg2, LEAVES_OUT),
        "frame-exact trim, stale Xing header": (lambda: cut_at_frame(S.vbr, 100), "converted"),
        "frame-exact trim to three frames": (lambda: cut_at_frame(S.cbr, 3), "converted"),
        "a WAV named .mp3": (lambda: read(os.path.join(WORK, "songs", "stereo.wav")), NO_AUDIO),
        "random bytes": (lambda: junk(50_000, 9), NO_AUDIO),
        "1 MB of random bytes before the audio": (lambda: junk(1 << 20, 2) + S.vbr, "converted whole"),
        "a header followed by zeros": (lambda: S.cbr[:4] + bytes(60_000), NO_AUDIO),
    }
    for size in (1, 36, 1000, 20_000):
        r[f"{size} bytes of text before the audio"] = (lambda n=size: junk(n, n, text=True) + S.cbr, "converted")
        r[f"{size} bytes of text after the audio"] = (lambda n=size: S.vbr + junk(n, n, text=True), "converted")
    for size, expected in ((36, "converted"), (700, "converted")):
        r[f"{size} random bytes after the audio"] = (lambda n=size: S.cbr + junk(n, n + 1), expected)
    for size, expected in ((36, "converted"), (5000, "converted whole")):
        r[f"{size} random bytes before the audio"] = (lambda n=size: junk(n, n) + S.vbr, expected)
    for size in (1, 100, 417, 5000):
        r[f"last {size} bytes cut off (VBR)"] = (lambda n=size: S.vbr[:-n], "converted")
        r[f"last {size} bytes cut off (MPEG-2.5)"] = (lambda n=size: S.mpeg25[:-n], "converted")
    r["cut in half"] = (lambda: S.cbr[:middle(S.cbr)], "converted")
    # The last frame runs on into the ID3v1 tag: LAME takes the tag's bytes for its main data.
    for size in (50, 200, 350):
        r[f"last {size} bytes cut off, an ID3v1 tag behind"] = (
            lambda n=size: S.cbr[:-n] + b"TAG" + b"Title of the song".ljust(125, b" "), "converted")
    for size in (10, 3000):
        r[f"{size} random bytes inserted in the middle"] = (
            lambda n=size: S.cbr[:middle(S.cbr)] + junk(n, n + 2) + S.cbr[middle(S.cbr):], "converted")
    # Bytes zeroed inside a frame leave every header in place: the walker cannot see the damage,
    # and LAME's decoder drops the granules whose Huffman data no longer adds up. The Ogg is then
    # shorter than predicted by whole granules, and the song is kept.
    r["300 bytes zeroed inside a frame"] = (lambda: zeroed_inside(S.cbr, 100), "granules lost")
    r["3000 bytes zeroed in the middle"] = (
        lambda: S.vbr[:middle(S.vbr)] + bytes(3000) + S.vbr[middle(S.vbr) + 3000:], "converted")
    for size in (10, 3000):
        r[f"{size} bytes missing in the middle"] = (
            lambda n=size: S.bare[:middle(S.bare)] + S.bare[middle(S.bare) + n:], "converted")
    return r


# ---------------------------------------------------------------------------------------------

def samples_in_wav_bytes(data):
    """Samples per channel in a WAV from a pipe (its sizes say 0x7FFFFFFF): count the data."""
    if len(data) < 44 or data[:4] != b"RIFF":
        return 0
    at = 12
    channels = 0
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if cid == b"fmt ":
            channels = struct.unpack("<H", data[at + 10:at + 12])[0]
        if cid == b"data":
            return (len(data) - at - 8) // (2 * channels)
        at += 8 + size + (size & 1)
    return 0


def debian_lame(path):
    p = subprocess.run(["lame", "--quiet", "--decode", path, "-"], capture_output=True)
    return samples_in_wav_bytes(p.stdout)


def built_lame(path):
    p = winerun.run([WINE, LAME_EXE, "--quiet", "--decode", os.path.basename(path), "-"], os.path.dirname(path))
    return samples_in_wav_bytes(p.stdout)


def ffmpeg(path):
    p = subprocess.run(["ffmpeg", "-v", "quiet", "-i", path, "-f", "s16le", "-ac", "2", "-"], capture_output=True)
    return len(p.stdout) // 4


def mpg123(path):
    p = subprocess.run(["mpg123", "-q", "--stereo", "-s", path], capture_output=True)
    return len(p.stdout) // 4


def verdicts(paths):
    p = subprocess.run([VERDICT, *paths], capture_output=True, text=True, check=True)
    return [line.split() for line in p.stdout.splitlines()]


class DecoderAgreement(unittest.TestCase):

    def test_verdicts_against_the_decoders(self):
        folder = os.path.join(WORK, "rows")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        table = rows()
        paths = []
        for number, (name, (maker, _)) in enumerate(table.items()):
            path = os.path.join(folder, f"{number:02d}.mp3")
            with open(path, "wb") as f:
                f.write(maker())
            paths.append(path)
        for (name, (_, expected)), path, verdict in zip(table.items(), paths, verdicts(paths)):
            with self.subTest(name):
                lame = debian_lame(path)
                outside = max(ffmpeg(path), mpg123(path))
                if expected in ("converted", "converted whole"):
                    self.assertEqual(verdict[0], "verified", " ".join(verdict))
                    predicted, uncertain = int(verdict[1]), int(verdict[2])
                    built = built_lame(path)
                    lost = predicted - built
                    self.assertTrue(lost >= 0 and lost % 576 == 0 and lost // 576 <= uncertain,
                                    f"lame.exe wrote {built}, predicted {predicted} less up to {uncertain} granules")
                    if expected == "converted":
                        self.assertEqual(built, lame, "lame.exe and Debian's lame differ")
                    else:
                        self.assertGreater(built, lame + 1152, "Debian's lame skipped no audio here")
                    lame = built
                    # The outside decoders may keep the decoder delay, a damaged frame or two
                    # and a cut last frame that LAME drops, but find no more audio than that.
                    gaps = int(verdict[6]) + int(verdict[8]) + int(verdict[9])
                    self.assertLessEqual(outside, lame + (gaps + 2) * 1152 + 1105,
                                         f"ffmpeg or mpg123 find more audio ({outside}) than LAME ({lame})")
                elif expected == "granules lost":
                    self.assertEqual(verdict[0], "verified", " ".join(verdict))
                    lost = int(verdict[1]) - lame
                    self.assertTrue(lost > 0 and lost % 576 == 0, f"LAME lost {lost} samples")
                else:
                    self.assertEqual(verdict[:2], ["refused", str(expected)], " ".join(verdict))
                    # Where LAME's decoder skips audio, an outside decoder finds more.
                    if expected in (LEAVES_OUT, LAME_FAILS):
                        self.assertGreater(ffmpeg(path), lame + 1152, "LAME's decoder left nothing out")


def main():
    global WINE, LAME_EXE, VERDICT, WORK, S
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    WINE, LAME_EXE, VERDICT, WORK = (os.path.abspath(a) for a in sys.argv[1:5])
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    S = Songs(os.path.join(WORK, "songs"))
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[5:]])


if __name__ == "__main__":
    main()
