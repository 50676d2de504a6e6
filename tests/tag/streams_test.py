#!/usr/bin/python3
"""Every kind of MPEG audio stream that players play, through the script's lines under Wine.

    streams_test.py WINE_WRAPPER TAG_EXE LAME_EXE OGGENC_EXE WORK_DIR

A table of streams: MPEG-1 Layer I, II and III, MPEG-2 and MPEG-2.5 sample rates, mono and
stereo, fixed bit rates and free format. They come from encoders independent of LAME's decoder:
twolame and ffmpeg's MP2 encoder (Layer II), ffmpeg's libshine (Layer III), Debian's lame encoder
for MPEG-2.5 (libshine takes no lower rates), and frames written here bit by bit for Layer I,
which no encoder in Debian writes. Free-format streams are written by twolame, or are fixed-rate
streams without padding whose headers this test rewrites to bit-rate index 0 (the frames stay
as long, which makes a valid free-format stream).
Each MP3 goes through the script's lines: lame.exe --decode into oggenc.exe, tag.exe --fromfile,
then the script's "if EXIST x.ogg del x.mp3" in Wine's cmd. Every one must convert: the MP3 is
gone, its Ogg holds as many samples as ffmpeg decodes from the MP3 less the decoder delay that
LAME cuts off at the start (241 samples for layers I and II, 529 for layer III without a LAME
header), at its rate and channel count, and the report does not list it (a clean stream of
another layer is no damage). ffmpeg 5.1 decodes no free format, and its demuxer skips a first
frame whose channel mode differs from the next one's (twolame's joint stereo switches between
joint and plain stereo frame by frame); there mpg123 gives the length.
Must run inside tests/wine/session.sh.
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import unittest
import wave

from mutagen.oggvorbis import OggVorbis

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import winerun  # noqa: E402

WINE = TAG = LAME = OGGENC = WORK = None
SCRIPT_FIELD = "ENCODEDBY=Quorvane (MP3 to OGG)"
REPORT = "quorv_ogg - отчёт.txt"
SECONDS = 2.0


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tone_wav(path, rate, channels, seconds=SECONDS):
    """Two tones, a different one in each channel."""
    frames = bytearray()
    for i in range(int(seconds * rate)):
        for ch in range(channels):
            v = 0.3 * math.sin(2 * math.pi * (440 + 110 * ch) * i / rate) + 0.1 * math.sin(2 * math.pi * 1250 * i / rate)
            frames += struct.pack("<h", int(v * 32767))
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))
    return path


# ---------------------------------------------------------------------------------------------
# Layer I, bit by bit: four subbands with bits allocated, each a slow sine of its own; the rest
# silent. Valid as the standard has it (no allocation 15, no all-ones sample code).

L1_BITRATES = {1: [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
               2: [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256]}
RATE_INDEX = {44100: (1, 0), 48000: (1, 1), 32000: (1, 2), 22050: (2, 0), 24000: (2, 1), 16000: (2, 2)}


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        self.bits += [(value >> i) & 1 for i in range(count - 1, -1, -1)]

    def bytes(self, size):
        assert len(self.bits) <= size * 8, "the frame's bits do not fit its size"
        out = bytearray(size)
        for i, b in enumerate(self.bits):
            out[i // 8] |= b << (7 - i % 8)
        return bytes(out)


def layer1(rate, channels, kbps, free_slots=None, seconds=SECONDS):
    """free_slots: free format, every frame that many 4-byte slots long (bit-rate index 0)."""
    version, rate_index = RATE_INDEX[rate]
    index = 0 if free_slots else L1_BITRATES[version].index(kbps)
    slots_per_frame, remainder = divmod(12 * kbps * 1000, rate) if not free_slots else (free_slots, 0)
    bands = {1: 7, 2: 5, 3: 4, 5: 3}  # subband: bits allocated less one
    out, spare, t = bytearray(), 0, 0
    for _ in range(int(seconds * rate / 384)):
        spare += remainder
        padding = spare >= rate
        spare -= rate if padding else 0
        header = (0xFFF << 20 | (version == 1) << 19 | 3 << 17 | 1 << 16 | index << 12 | rate_index << 10
                  | padding << 9 | (0 if channels == 2 else 3) << 6)
        w = Bits()
        w.put(header, 32)
        for sb in range(32):
            for _ in range(channels):
                w.put(bands.get(sb, 0), 4)
        for sb in range(32):
            for ch in range(channels):
                if sb in bands:
                    w.put(14 + 3 * ch, 6)  # scale factor
        for s in range(12):
            for sb in range(32):
                for ch in range(channels):
                    if sb in bands:
                        top = (1 << (bands[sb] + 1)) - 2  # the largest code that is not all ones
                        v = 0.5 + 0.45 * math.sin(2 * math.pi * (t + s) * (0.02 + 0.01 * sb + 0.005 * ch))
                        w.put(int(v * top), bands[sb] + 1)
        t += 12
        out += w.bytes((slots_per_frame + padding) * 4)
    return bytes(out)


# ---------------------------------------------------------------------------------------------
# The encoders

def frame_size(header):
    """Of an MPEG audio frame, header included: (size, padding bit); size None for free format."""
    h = struct.unpack(">I", header)[0]
    version = {3: 1, 2: 2, 0: 25}[(h >> 19) & 3]
    layer = 4 - ((h >> 17) & 3)
    index, padding = (h >> 12) & 15, (h >> 9) & 1
    rate = [44100, 48000, 32000][(h >> 10) & 3] >> {1: 0, 2: 1, 25: 2}[version]
    table = {1: L1_BITRATES[1], 2: [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
             3: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]}[layer]
    if version != 1:
        table = L1_BITRATES[2] if layer == 1 else [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
    kbps = table[index] * 1000
    if layer == 1:
        return (12 * kbps // rate + padding) * 4, padding
    return (144 if layer != 3 or version == 1 else 72) * kbps // rate + padding, padding


def free_format(data):
    """The frames of a fixed-rate stream without padding, their bit-rate index set to 0."""
    out, at = bytearray(data), 0
    while at < len(out):
        size, padding = frame_size(bytes(out[at:at + 4]))
        assert not padding, "a frame with padding: its free-format copy would not be valid"
        out[at + 2] &= 0x0F
        at += size
    assert at == len(out), "the stream is not frames alone"
    return bytes(out)


def encoded(name, command):
    """Runs an encoder writing WORK/encoded/name, returns the file's bytes."""
    path = os.path.join(WORK, "encoded", name)
    subprocess.run([*command, path], check=True, capture_output=True)
    return read(path)


def wav(rate, channels):
    path = os.path.join(WORK, "encoded", f"tone-{rate}-{channels}.wav")
    return path if os.path.exists(path) else tone_wav(path, rate, channels)


def twolame(name, rate, channels, kbps, *options):
    return encoded(name, ["twolame", "--quiet", "-b", str(kbps), "-m", "s" if channels == 2 else "m", *options,
                          wav(rate, channels)])


def ffmpeg_encode(name, rate, channels, codec, kbps, fmt):
    # No Xing header and no ID3v2 tag: frames alone.
    return encoded(name, ["ffmpeg", "-v", "error", "-y", "-i", wav(rate, channels), "-c:a", codec, "-b:a", f"{kbps}k",
                          "-write_xing", "0", "-id3v2_version", "0", "-f", fmt])


def lame_encode(name, rate, channels, *options):
    return encoded(name, ["lame", "--quiet", "-t", *options, wav(rate, channels)])


# name: (maker, layer, the decoder that gives the length: "ffmpeg", or "mpg123" where ffmpeg
# decodes less than the stream holds)
STREAMS = {
    "Layer I, stereo, 48 kHz": (lambda: layer1(48000, 2, 384), 1, "ffmpeg"),
    "Layer I, mono, 44.1 kHz (padded frames)": (lambda: layer1(44100, 1, 192), 1, "ffmpeg"),
    "Layer I, MPEG-2, stereo, 22.05 kHz": (lambda: layer1(22050, 2, 128), 1, "ffmpeg"),
    "Layer I, free format, stereo, 32 kHz": (lambda: layer1(32000, 2, 0, free_slots=70), 1, "mpg123"),
    "Layer II (twolame), stereo, 44.1 kHz (padded frames)": (lambda: twolame("s44.mp3", 44100, 2, 192), 2, "ffmpeg"),
    "Layer II (twolame), joint stereo, 48 kHz": (lambda: twolame("j48.mp3", 48000, 2, 224, "-m", "j"), 2, "mpg123"),
    "Layer II (twolame), mono, 32 kHz": (lambda: twolame("m32.mp3", 32000, 1, 64), 2, "ffmpeg"),
    "Layer II (twolame), MPEG-2, stereo, 22.05 kHz": (lambda: twolame("s22.mp3", 22050, 2, 96), 2, "ffmpeg"),
    "Layer II (twolame), MPEG-2, mono, 16 kHz, with CRC": (lambda: twolame("m16.mp3", 16000, 1, 32, "-p"), 2, "ffmpeg"),
    "Layer II (ffmpeg), stereo, 48 kHz": (lambda: ffmpeg_encode("f48.mp2", 48000, 2, "mp2", 192, "mp2"), 2, "ffmpeg"),
    "Layer II (ffmpeg), MPEG-2, mono, 24 kHz": (lambda: ffmpeg_encode("f24.mp2", 24000, 1, "mp2", 48, "mp2"), 2, "ffmpeg"),
    "Layer II (twolame), free format, stereo, 44.1 kHz":
        (lambda: twolame("free44.mp3", 44100, 2, 192, "--freeformat"), 2, "mpg123"),
    "Layer II (twolame), free format, MPEG-2, mono, 24 kHz":
        (lambda: twolame("free24.mp3", 24000, 1, 48, "--freeformat"), 2, "mpg123"),
    "Layer II (ffmpeg), free format, stereo, 48 kHz":
        (lambda: free_format(ffmpeg_encode("ff48.mp2", 48000, 2, "mp2", 160, "mp2")), 2, "mpg123"),
    "Layer III (libshine), stereo, 48 kHz": (lambda: ffmpeg_encode("sh48.mp3", 48000, 2, "libshine", 128, "mp3"), 3, "ffmpeg"),
    "Layer III (libshine), mono, 32 kHz": (lambda: ffmpeg_encode("sh32.mp3", 32000, 1, "libshine", 64, "mp3"), 3, "ffmpeg"),
    "Layer III (libshine), free format, stereo, 48 kHz":
        (lambda: free_format(ffmpeg_encode("shf48.mp3", 48000, 2, "libshine", 160, "mp3")), 3, "mpg123"),
    "Layer III (lame), MPEG-2, stereo, 22.05 kHz": (lambda: lame_encode("l22.mp3", 22050, 2, "-b", "64"), 3, "ffmpeg"),
    "Layer III (lame), MPEG-2, mono, 16 kHz": (lambda: lame_encode("l16.mp3", 16000, 1, "-b", "24"), 3, "ffmpeg"),
    "Layer III (lame), MPEG-2.5, stereo, 11.025 kHz": (lambda: lame_encode("l11.mp3", 11025, 2, "-b", "32"), 3, "ffmpeg"),
    "Layer III (lame), MPEG-2.5, mono, 8 kHz": (lambda: lame_encode("l8.mp3", 8000, 1, "-b", "16"), 3, "ffmpeg"),
    "Layer III (lame), free format, MPEG-2.5, mono, 8 kHz":
        (lambda: free_format(lame_encode("lf8.mp3", 8000, 1, "-b", "32")), 3, "mpg123"),
}

# What LAME's decoder cuts off at the start and the other decoders keep.
DECODER_DELAY = {1: 241, 2: 241, 3: 529}


# ---------------------------------------------------------------------------------------------
# The independent decoders

def ffmpeg_format(path):
    """(samples per channel, rate, channels) as ffmpeg decodes the file; samples 0 where it fails."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=sample_rate,channels", "-of", "csv=p=0", path], capture_output=True, text=True)
    rate, channels = (int(v) for v in probe.stdout.split(",")[:2]) if probe.stdout.strip() else (0, 0)
    pcm = subprocess.run(["ffmpeg", "-v", "quiet", "-i", path, "-f", "s16le", "-"], capture_output=True).stdout
    return (len(pcm) // (2 * channels) if channels else 0), rate, channels


def mpg123_format(path):
    info = subprocess.run(["mpg123", "-t", "-v", path], capture_output=True, text=True).stderr
    channels = 1 if " mono" in info.lower() else 2
    rate = int(next(w for w in info.replace(",", " ").split() if w.isdigit() and int(w) in
                    (8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000)))
    pcm = subprocess.run(["mpg123", "-q", "-s", path], capture_output=True).stdout
    return len(pcm) // (2 * channels), rate, channels


def ogg_samples(path, channels):
    pcm = subprocess.run(["oggdec", "--quiet", "--raw", "-o", "-", path], capture_output=True, check=True).stdout
    return len(pcm) // (2 * channels)


# ---------------------------------------------------------------------------------------------

class Streams(unittest.TestCase):

    def test_every_stream_converts_whole(self):
        for number, (name, (maker, layer, reference)) in enumerate(STREAMS.items()):
            with self.subTest(name):
                folder = os.path.join(WORK, "songs", f"{number:02d}")
                os.makedirs(folder)
                mp3 = os.path.join(folder, "song.mp3")
                ogg = os.path.join(folder, "song.ogg")
                with open(mp3, "wb") as f:
                    f.write(maker())
                samples, rate, channels = mpg123_format(mp3) if reference == "mpg123" else ffmpeg_format(mp3)
                self.assertGreater(samples, SECONDS * rate * 0.9, "the fixture is no stream the decoders play whole")
                if reference == "mpg123":
                    self.assertLess(ffmpeg_format(mp3)[0], samples, "ffmpeg decodes it whole now: compare with it")
                else:
                    self.assertEqual(mpg123_format(mp3), (samples, rate, channels), "ffmpeg and mpg123 disagree")

                self.assertEqual(winerun.convert_with_tools(WINE, LAME, OGGENC, folder, "song.mp3"), (0, 0))
                p = winerun.run([WINE, TAG, "--simple", "--hidenames", "-t", SCRIPT_FIELD, "--fromfile", "song.mp3",
                                 "song.ogg"], folder)
                # The script's next line, word by word (Wine would quote a line given whole).
                winerun.run([WINE, "cmd.exe", "/c", "if", "EXIST", "song.ogg", "del", "song.mp3"], folder)
                said = (p.stdout + p.stderr).decode("cp1251", "replace")

                self.assertFalse(os.path.exists(mp3), f"the MP3 was kept\n{said}")
                self.assertTrue(os.path.exists(ogg), said)
                info = OggVorbis(ogg).info
                self.assertEqual((info.sample_rate, info.channels), (rate, channels))
                self.assertEqual(ogg_samples(ogg, channels), samples - DECODER_DELAY[layer],
                                 "the Ogg does not hold the whole stream")
                report = os.path.join(folder, REPORT)
                if os.path.exists(report):
                    self.assertNotIn("song.mp3", read(report).decode("utf-8", "replace").lower(),
                                     "a clean stream is reported")


def main():
    global WINE, TAG, LAME, OGGENC, WORK
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    WINE, TAG, LAME, OGGENC, WORK = (os.path.abspath(a) for a in sys.argv[1:6])
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(WORK, "encoded"))
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[6:]])


if __name__ == "__main__":
    main()
