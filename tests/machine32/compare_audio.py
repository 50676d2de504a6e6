#!/usr/bin/python3
"""Audio comparisons of the release tests.

    compare_audio.py samples A.raw B.raw MIN_SECONDS
        Two decodings (16-bit stereo PCM at 44.1 kHz) must hold the same samples. If not, says
        how far apart they are: how many samples differ and by how much at most.
    compare_audio.py wav-pipe FILE.wav PIPE.wav MIN_SECONDS
        A WAV streamed to a pipe must equal the one written to a file, apart from the RIFF and
        data sizes, which a pipe cannot go back to fill in.
    compare_audio.py wav-samples A.wav B.wav MIN_SECONDS
        Two WAV files (16-bit stereo at 44.1 kHz) must hold the same samples, as "samples" does
        for raw ones.
"""
import array
import struct
import sys

FRAME = 4  # 16-bit stereo


def samples(a_path, b_path, min_seconds):
    a, b = open(a_path, "rb").read(), open(b_path, "rb").read()
    if len(a) < min_seconds * 44100 * FRAME:
        sys.exit(f"FAIL: {a_path} holds only {len(a) // FRAME} frames")
    if a == b:
        print(f"ok: {len(a) // FRAME} frames, identical samples")
        return
    x, y = array.array("h", a[: len(a) // 2 * 2]), array.array("h", b[: len(b) // 2 * 2])
    differing = sum(1 for p, q in zip(x, y) if p != q)
    largest = max((abs(p - q) for p, q in zip(x, y)), default=0)
    sys.exit(f"FAIL: the decodings differ: {len(x)} and {len(y)} samples, {differing} of the common "
             f"ones differ, by at most {largest}")


def data_offset(wav):
    pos = 12
    while pos + 8 <= len(wav):
        cid, size = wav[pos:pos + 4], struct.unpack("<I", wav[pos + 4:pos + 8])[0]
        if cid == b"data":
            return pos + 4
        pos += 8 + size + (size & 1)
    sys.exit("FAIL: no data chunk")


def wav_pipe(file_path, pipe_path, min_seconds):
    a, b = open(file_path, "rb").read(), open(pipe_path, "rb").read()
    if a[:4] != b"RIFF" or b[:4] != b"RIFF":
        sys.exit("FAIL: not RIFF output")
    if len(a) != len(b):
        sys.exit(f"FAIL: file {len(a)} bytes, pipe {len(b)} bytes")
    da, db = data_offset(a), data_offset(b)
    if da != db:
        sys.exit("FAIL: the headers differ in layout")
    def mask(w):
        return w[:4] + w[8:da] + w[da + 4:]
    if mask(a) != mask(b):
        sys.exit("FAIL: the streamed WAV differs from the written one")
    frames = (len(a) - da - 4) // FRAME
    if frames < min_seconds * 44100:
        sys.exit(f"FAIL: only {frames} frames decoded")
    print(f"ok: {len(a)} bytes, {frames} frames, identical apart from the size fields")


def wav_samples(a_path, b_path, min_seconds):
    raws = []
    for path in (a_path, b_path):
        wav = open(path, "rb").read()
        if wav[:4] != b"RIFF":
            sys.exit(f"FAIL: {path} is not RIFF")
        start = data_offset(wav) + 4
        raw = path + ".raw"
        open(raw, "wb").write(wav[start:])
        raws.append(raw)
    samples(raws[0], raws[1], min_seconds)


if __name__ == "__main__":
    mode, first, second, seconds = sys.argv[1:5]
    {"samples": samples, "wav-pipe": wav_pipe, "wav-samples": wav_samples}[mode](first, second, float(seconds))
