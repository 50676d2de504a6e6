"""WAV fixtures for the oggenc tests, synthesized at test time.

Audio is a deterministic mix of decaying harmonic notes, a vibrato tone and noise bursts, so the
encoder meets transients, tones and noise within a few seconds. Every channel gets its own pitch,
which lets a test tell channels apart after a round trip.
"""
import math
import random
import struct

PCM = 1
FLOAT = 3
EXTENSIBLE = 0xFFFE
# The fixed tail of the KSDATAFORMAT_SUBTYPE_* GUIDs after the two-byte format tag.
GUID_TAIL = bytes([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])

# Standard WAVEFORMATEXTENSIBLE channel masks for 1..8 channels.
DEFAULT_MASKS = {1: 0x4, 2: 0x3, 3: 0x7, 4: 0x33, 5: 0x37, 6: 0x3F, 7: 0x70F, 8: 0x63F}


def channel_pitch(channel):
    """A pitch per channel, far enough apart to identify each channel from its spectrum. The
    fourth channel is the LFE of 5.1 and 7.1, which the encoder keeps only below ~100 Hz."""
    return 80.0 if channel == 3 else 300.0 + 450.0 * channel


def synth(seconds, channels, rate, seed=1, level=0.8):
    """Returns frames as lists of floats in -1..1."""
    rnd = random.Random(seed)
    count = int(seconds * rate)
    beat = max(1, rate // 4)
    frames = []
    for i in range(count):
        t = i / rate
        note = math.exp(-3.0 * ((i % (rate // 2 or 1)) / rate))
        burst = (rnd.random() - 0.5) * math.exp(-(i % beat) / (rate * 0.02)) if (i // beat) % 2 == 0 else 0.0
        hiss = 0.004 * (rnd.random() - 0.5)
        frame = []
        for c in range(channels):
            f = channel_pitch(c)
            tone = note * (0.30 * math.sin(2 * math.pi * f * t) + 0.10 * math.sin(4 * math.pi * f * t))
            tone += 0.08 * math.sin(2 * math.pi * (f * 1.5) * t + 0.4 * math.sin(2 * math.pi * 5 * t))
            frame.append(level * (tone + 0.25 * burst + hiss))
        frames.append(frame)
    return frames


def encode_samples(frames, bits, is_float):
    """Interleaved little-endian sample bytes. Integers are v * 2^(bits-1), clipped, so a value
    on the 24-bit grid becomes the same 24-bit sample and, shifted by 8, the same 32-bit one."""
    out = bytearray()
    for frame in frames:
        for v in frame:
            if is_float:
                out += struct.pack('<f', v)
                continue
            full = 1 << (bits - 1)
            i = max(-full, min(full - 1, int(round(v * full))))
            if bits == 8:
                out.append(i + 128)
            elif bits in (16, 24, 32):
                out += struct.pack('<i', i)[:bits // 8]
            else:
                raise ValueError(bits)
    return bytes(out)


def fmt_chunk(channels, rate, bits, is_float=False, extensible=False, mask=None, tag=None,
              block_align=None, valid_bits=None):
    container = (bits + 7) // 8
    align = channels * container if block_align is None else block_align
    plain_tag = FLOAT if is_float else PCM
    if not extensible:
        body = struct.pack('<HHIIHH', plain_tag if tag is None else tag, channels, rate,
                           (rate * align) & 0xFFFFFFFF, align, bits)
    else:
        body = struct.pack('<HHIIHHHHI', EXTENSIBLE, channels, rate, (rate * align) & 0xFFFFFFFF, align, bits, 22,
                           bits if valid_bits is None else valid_bits,
                           DEFAULT_MASKS.get(channels, 0) if mask is None else mask)
        body += struct.pack('<H', plain_tag if tag is None else tag) + GUID_TAIL
    return chunk(b'fmt ', body)


def chunk(cid, body, size=None):
    """A RIFF chunk with its pad byte when the body is odd."""
    data = cid + struct.pack('<I', len(body) if size is None else size) + body
    if len(body) % 2:
        data += b'\0'
    return data


def riff(chunks, riff_size=None):
    body = b'WAVE' + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body) if riff_size is None else riff_size) + body


def wav_bytes(frames, channels, rate, bits=16, is_float=False, extensible=False, mask=None,
              data_size=None, before_data=(), after_data=b''):
    """A complete WAV. data_size overrides the data chunk's size field (e.g. 0x7FFFFFFF as a
    streaming writer puts it); before_data are extra chunks between fmt and data."""
    samples = encode_samples(frames, bits, is_float)
    data = b'data' + struct.pack('<I', len(samples) if data_size is None else data_size) + samples
    if data_size is None and len(samples) % 2:
        data += b'\0'
    body = [fmt_chunk(channels, rate, bits, is_float, extensible, mask)] + list(before_data)
    return riff(body + [data]) + after_data


def write_wav(path, *args, **kwargs):
    with open(path, 'wb') as f:
        f.write(wav_bytes(*args, **kwargs))


def read_wav(path):
    """(channels, rate, bits, tag, sample bytes) of a plain or extensible PCM/float WAV."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise ValueError(path + ' is not a WAV file')
    pos = 12
    fmt = None
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if cid == b'fmt ':
            fmt = data[pos + 8:pos + 8 + size]
        elif cid == b'data':
            tag, channels, rate, _, _, bits = struct.unpack('<HHIIHH', fmt[:16])
            if tag == EXTENSIBLE:
                tag = struct.unpack('<H', fmt[24:26])[0]
            end = len(data) if size in (0, 0x7FFFFFFF, 0xFFFFFFFF) else pos + 8 + size
            return channels, rate, bits, tag, data[pos + 8:end]
        pos += 8 + size + (size & 1)
    raise ValueError(path + ' has no data chunk')
