#!/usr/bin/python3
"""Writes the seed corpus of one fuzz target into a folder: small, valid inputs of each layout the
parser knows, from which libFuzzer's mutations start.

    make_seeds.py wav_reader|mp3_audio|ogg_vorbis_audio|id3v2_frames|mp3_tags|name_match FOLDER

WAV files and ID3v2 tags are built byte by byte; MP3 and Ogg Vorbis files are made by Debian's
lame and oggenc from a tenth of a second of tone, so each seed stays a few kilobytes, and tagged
further with mutagen (ID3v2.3 and 2.4 frames of each kind tag.exe copies, a picture, APEv2).
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'oggenc'))
import wavfixtures as wf  # noqa: E402


def tone(seconds, channels, rate):
    count = int(seconds * rate)
    return [[0.5 * math.sin(2 * math.pi * (440 + 110 * c) * i / rate) for c in range(channels)]
            for i in range(count)]


def wav_seeds():
    short = tone(0.002, 2, 8000)
    yield 'pcm16', wf.wav_bytes(short, 2, 8000)
    yield 'pcm8_mono', wf.wav_bytes(tone(0.002, 1, 8000), 1, 8000, bits=8)
    yield 'pcm24', wf.wav_bytes(short, 2, 8000, bits=24)
    yield 'pcm32', wf.wav_bytes(short, 2, 8000, bits=32)
    yield 'float', wf.wav_bytes(short, 2, 8000, bits=32, is_float=True)
    yield 'extensible_5_1', wf.wav_bytes(tone(0.002, 6, 8000), 6, 8000, extensible=True)
    yield 'extensible_float', wf.wav_bytes(short, 2, 8000, bits=32, is_float=True, extensible=True)
    yield 'stream', wf.wav_bytes(short, 2, 8000, data_size=0x7FFFFFFF)
    yield 'odd_list', wf.wav_bytes(short, 2, 8000, before_data=[wf.chunk(b'LIST', b'INFOabc')])
    yield 'odd_data', wf.wav_bytes(tone(0.002, 1, 8001), 1, 8001, bits=24)


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2(version, frames, flags=0):
    body = b''
    for fid, data, fflags in frames:
        if version == 2:
            body += fid + struct.pack('>I', len(data))[1:] + data
        else:
            size = synchsafe(len(data)) if version == 4 else struct.pack('>I', len(data))
            body += fid + size + struct.pack('>H', fflags) + data
    body += bytes(16)  # padding
    return b'ID3' + bytes([version, 0, flags]) + synchsafe(len(body)) + body


def id3v2_seeds():
    picture = b'\x00image/jpeg\x00\x03cover\x00' + b'\xff\xd8\xff\xe0' + bytes(12)
    yield 'v24', id3v2(4, [(b'TIT2', b'\x03Title', 0), (b'TPE1', b'\x01\xff\xfeA\x00r\x00', 0),
                           (b'COMM', b'\x00engdesc\x00text', 0), (b'APIC', picture, 0),
                           (b'TXXX', b'\x03key\x00value', 0)])
    yield 'v23', id3v2(3, [(b'TIT2', b'\x00\xc0\xe1\xe2', 0), (b'TYER', b'\x001999', 0),
                           (b'USLT', b'\x01eng\xff\xfe\x00\x00\xff\xfeL\x00', 0),
                           (b'WXXX', b'\x00url\x00http://x', 0), (b'TDAT', b'\x000101', 0)])
    yield 'v22', id3v2(2, [(b'TT2', b'\x00Title', 0), (b'COM', b'\x00engd\x00c', 0),
                           (b'PIC', b'\x00JPG\x03d\x00' + bytes(8), 0)])
    yield 'v24_unsync_flags', id3v2(4, [(b'TIT2', b'\x03A\xff\x00B', 0x0002), (b'TALB', b'\x02\x00A', 0x0040)],
                                    flags=0x80)
    yield 'v23_compressed', id3v2(3, [(b'TIT2', struct.pack('>I', 5) + b'x\x9c\x03\x00', 0x0080)])


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def made_by_tools(work):
    """MP3s (MPEG-1 stereo with an Info header and ID3v2 and ID3v1 tags, MPEG-2 mono, CBR without
    an Info header) and an Ogg Vorbis file of the same tone."""
    stereo = os.path.join(work, 'stereo.wav')
    mono = os.path.join(work, 'mono.wav')
    wf.write_wav(stereo, tone(0.1, 2, 44100), 2, 44100)
    wf.write_wav(mono, tone(0.1, 1, 22050), 1, 22050)
    out = {}
    out['mp3_tagged'] = os.path.join(work, 'tagged.mp3')
    run('lame', '--quiet', '-V2', '--tt', 'Title', '--ta', 'Artist', '--add-id3v2', stereo, out['mp3_tagged'])
    out['mp3_mpeg2_mono'] = os.path.join(work, 'mono.mp3')
    run('lame', '--quiet', '-b', '32', mono, out['mp3_mpeg2_mono'])
    out['mp3_no_info'] = os.path.join(work, 'noinfo.mp3')
    run('lame', '--quiet', '-b', '128', '-t', stereo, out['mp3_no_info'])
    out['ogg'] = os.path.join(work, 'tone.ogg')
    run('oggenc', '--quiet', '-q0', '-o', out['ogg'], stereo)
    return {name: open(path, 'rb').read() for name, path in out.items()}


def tagged_mp3s(work, plain):
    """The MP3 with the tags tag.exe merges: ID3v2.4 and ID3v2.3 (text, user text, comment,
    lyrics, URL and picture frames, 8-bit and UTF-16 text), APEv2 and ID3v1."""
    from mutagen import apev2, id3
    picture = b'\xff\xd8\xff\xe0' + bytes(28)
    for version in (4, 3):
        path = os.path.join(work, 'v2%d.mp3' % version)
        with open(path, 'wb') as f:
            f.write(plain)
        tag = id3.ID3()
        tag.add(id3.TIT2(encoding=1, text=['Title']))
        tag.add(id3.TPE1(encoding=0, text=['Artist']))
        tag.add(id3.TXXX(encoding=3, desc='key', text=['value']))
        tag.add(id3.COMM(encoding=1, lang='eng', desc='', text=['comment']))
        tag.add(id3.USLT(encoding=3, lang='eng', desc='', text='words'))
        tag.add(id3.WOAR(url='http://example.org'))
        tag.add(id3.APIC(encoding=0, mime='', type=3, desc='cover', data=picture))
        tag.save(path, v2_version=version, v1=2)
        if version == 3:
            ape = apev2.APEv2()
            ape['Album'] = 'Album'
            ape.save(path)
        yield 'mp3_id3v2%d' % version, open(path, 'rb').read()


# The alphabet of fuzz_name_match.cpp, in its order; 0xFF ends a path, the last is the argument.
NAME_ALPHABET = 'ab.e\u00e9\u00e8o\u00f6\\?*\u30cf\u30d8 /\u041amp3\u00ca'


def name_seeds():
    def spell(*texts, flags=0):
        return bytes([flags]) + b'\xff'.join(bytes(NAME_ALPHABET.index(c) for c in t) for t in texts)
    yield 'exact', spell('ab.mp3', 'ab.mp3')
    yield 'best_fit', spell('b\u00f6b.mp3', 'bob.mp3')
    yield 'exact_wins', spell('b\u00f6b.mp3', 'bob.mp3', 'bob.mp3')
    yield 'question_marks', spell('\u30cf\u30d8.mp3', '\u30d8\u30cf.mp3', 'ab.mp3', '??.mp3')
    yield 'folders', spell('\u00e9\\a.mp3', '\u00e8\\a.mp3', 'e\\a.mp3')
    yield 'latin1', spell('\u041a.mp3', '\u00ca\u00ca.mp3')
    yield 'companion', spell('b\u00f6b.mp3', 'bob.ab', flags=2)
    yield 'relative', spell('a\\.\\..\\b.mp3', 'a/../a/b.mp3', flags=1)
    yield 'empty_stem', spell('ab.mp3', '.mp3')


def main():
    target, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    seeds = []
    if target == 'wav_reader':
        seeds = list(wav_seeds())
    elif target == 'id3v2_frames':
        seeds = list(id3v2_seeds())
    elif target == 'name_match':
        seeds = list(name_seeds())
    else:
        with tempfile.TemporaryDirectory() as work:
            made = made_by_tools(work)
            if target == 'mp3_tags':
                seeds = [('mp3_lame_tags', made['mp3_tagged'])] + list(tagged_mp3s(work, made['mp3_no_info']))
        if target == 'mp3_audio':
            seeds = [(n, d) for n, d in made.items() if n.startswith('mp3')]
        elif target == 'ogg_vorbis_audio':
            seeds = [('ogg', made['ogg'])]
        elif target != 'mp3_tags':
            sys.exit('make_seeds.py: unknown target ' + target)
    for name, data in seeds:
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
