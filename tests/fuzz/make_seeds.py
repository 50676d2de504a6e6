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
import zlib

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
    # Marked unsynchronised, stored as it was: it reads one way with the marking undone, another without.
    yield 'v23_false_unsync', id3v2(3, [(b'APIC', picture + b'\xff\x00\xff\x00', 0), (b'TRCK', b'\x007', 0)],
                                    flags=0x80)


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
    # A fixed serial number: oggenc picks a random one, and the seeds must be the same every time.
    run('oggenc', '--quiet', '-q0', '--serial', '1', '-o', out['ogg'], stereo)
    return {name: open(path, 'rb').read() for name, path in out.items()}


def damaged_mp3s(plain, tagged, mono):
    """The damage the walker resynchronises over, as LAME's decoder does: junk before, inside
    and after the frames, a cut last frame, files joined end to end, an MP3 in a RIFF WAV."""
    half = len(plain) // 2
    riff_body = b'WAVEfmt ' + struct.pack('<IHHIIHHH', 18, 0x55, 2, 44100, 16000, 1, 0, 0)
    riff_body += b'data' + struct.pack('<I', len(plain)) + plain
    yield 'mp3_junk_before', b'some text\x00\xff\xfb' + plain
    yield 'mp3_junk_inside', plain[:half] + bytes(range(256))[::7] + plain[half:]
    yield 'mp3_cut', tagged[:-200]
    yield 'mp3_text_after', plain + b'ripped by someone'
    yield 'mp3_joined', tagged + plain + mono
    yield 'mp3_in_riff', b'RIFF' + struct.pack('<I', len(riff_body)) + riff_body
    # ID3v2 tags appended after the audio: with a footer, and without one before ID3v1.
    footer_tag = id3v2(4, [(b'TIT2', b'\x03Title', 0)], flags=0x10)
    yield 'mp3_appended_id3v2', (plain + footer_tag + b'3DI' + footer_tag[3:10] +
                                 id3v2(3, [(b'TALB', b'\x00Album', 0)]) + b'TAG' + bytes(125))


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
    # The frames beyond the common fields, legacy 8-bit text, and the trailing tags tag.exe reads
    # itself: APEv2 with text that is no UTF-8 and a cover, Lyrics3v2 before ID3v1.
    path = os.path.join(work, 'frames.mp3')
    with open(path, 'wb') as f:
        f.write(plain)
    tag = id3.ID3()
    tag.add(id3.TIT2(encoding=0, text=['\xc2\xfb\xf5\xee\xe4\xe0']))
    tag.add(id3.TXXX(encoding=0, desc='', text=['r\xe4ksm\xf6rg\xe5s']))
    tag.add(id3.POPM(email='a@b', rating=196, count=3))
    tag.add(id3.PCNT(count=5))
    tag.add(id3.SYLT(encoding=0, lang='eng', format=2, type=1, desc='', text=[('line', 500)]))
    tag.add(id3.CTOC(element_id='toc', flags=3, child_element_ids=['c0']))
    tag.add(id3.CHAP(element_id='c0', start_time=0, end_time=500, sub_frames=[id3.TIT2(encoding=0, text=['Intro'])]))
    tag.add(id3.RVA2(desc='track', channel=1, gain=-3.5, peak=0.9))
    tag.add(id3.UFID(owner='http://musicbrainz.org', data=b'id'))
    tag.add(id3.PRIV(owner='owner', data=b'data'))
    tag.add(id3.GEOB(encoding=0, mime='a/b', filename='f', desc='d', data=b'x'))
    tag.save(path, v2_version=4, v1=0)
    items = [(b'Title', 'Кино'.encode('cp1251'), 0), (b'Cover Art (Front)', b'c.jpg\0' + picture, 2)]
    body = b''.join(struct.pack('<II', len(v), t) + k + b'\0' + v for k, v, t in items)
    ape = b'APETAGEX' + struct.pack('<IIII', 2000, len(body) + 32, len(items), 0) + bytes(8)
    lyrics = b'LYRICSBEGININD00002' + b'11' + b'LYR00004' + b'\xd1\xeb\xee\xe2'
    lyrics += b'%06dLYRICS200' % len(lyrics)
    v1 = b'TAG' + b'\xd0\xe4\xea'.ljust(125, b'\0')
    yield 'mp3_frames', open(path, 'rb').read() + body + ape + lyrics + v1
    # Several ID3v2 tags: two at the start, one appended with its footer, one without before
    # ID3v1; compressed, grouped and encrypted frames, a comment cut short at its tag's end.
    first = id3v2(3, [(b'TIT2', struct.pack('>I', 6) + zlib.compress(b'\x00Title'), 0x0080),
                      (b'TPE1', b'\x07\x00Artist', 0x0020), (b'TXXX', b'\x80secret', 0x0040)])
    cut = b'TALB' + synchsafe(6) + bytes(2) + b'\x03Album' + b'COMM' + synchsafe(90) + bytes(2) + b'\x00eng\x00cut'
    second = b'ID3\x04\x00\x00' + synchsafe(len(cut)) + cut
    footer_tag = id3v2(4, [(b'TCOM', b'\x03Composer', 0x0040)], flags=0x10)
    yield 'mp3_several_id3v2', (first + second + plain + footer_tag + b'3DI' + footer_tag[3:10] +
                                id3v2(3, [(b'TCON', b'\x00Rock', 0)]) + v1)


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
            seeds += damaged_mp3s(made['mp3_no_info'], made['mp3_tagged'], made['mp3_mpeg2_mono'])
        elif target == 'ogg_vorbis_audio':
            seeds = [('ogg', made['ogg'])]
        elif target != 'mp3_tags':
            sys.exit('make_seeds.py: unknown target ' + target)
    for name, data in seeds:
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
