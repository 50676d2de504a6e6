"""The songs of quorv_ogg.bat's safety tests, made once per run with Debian's lame, ffmpeg,
oggenc and mutagen or byte by byte, and what Debian's lame decodes from an MP3."""

import hashlib
import math
import os
import random
import struct
import subprocess
import sys
import wave

from mutagen.id3 import APIC, COMM, ID3, TALB, TCON, TDRC, TIT2, TPE1, TRCK

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
from winerun import read, write  # noqa: E402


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


def first_frame(data):
    at = 0
    if data[:3] == b"ID3":
        at = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    return at


def junk(size, seed):
    rnd = random.Random(seed)
    return bytes(rnd.randrange(256) for _ in range(size))


def decoded_samples_of_mp3(mp3_bytes, scratch):
    """What Debian's lame decodes from the MP3, in samples per channel."""
    src, out = os.path.join(scratch, "judge.mp3"), os.path.join(scratch, "judge.wav")
    write(src, mp3_bytes)
    subprocess.run(["lame", "--quiet", "--decode", src, out], check=True)
    with wave.open(out) as w:
        return w.getnframes(), w.getnchannels()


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
