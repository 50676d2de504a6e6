#!/usr/bin/env python3
"""oggenc.exe under Wine, checked with Debian's native tools.

    oggenc_test.py GROUP --wine WINE_SH --oggenc OGGENC_EXE --lame LAME_EXE --work DIR

GROUP is one of the test classes below (cli, formats, streaming, failures, output, pending, unicode,
pipe, threads).
The reference encoder is Debian's native oggenc on the same WAV; results are decoded by native
oggdec and validated by native ogginfo, so nothing here trusts our own program's view of its
output. Every fixture is synthesized at run time (wavfixtures.py): the MP3s that the script's pipe
decodes by the lame.exe we ship, an MP3 that only has to stand beside a target by Debian's lame.
"""
import argparse
import array
import math
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'wine'))
import wavfixtures as wf  # noqa: E402
import winerun  # noqa: E402

TOOLS = None  # argparse namespace, set in main()
TIMEOUT = 600


# ------------------------------------------------------------------------------------------------
# Helpers

def wine(args, cwd, input_bytes=None, preexec=None):
    """Runs a Windows program (path or name) under the session's Wine; returns CompletedProcess."""
    return winerun.run([TOOLS.wine] + list(args), cwd, input_bytes=input_bytes, preexec=preexec)


def oggenc(args, cwd, **kwargs):
    return wine([TOOLS.oggenc] + list(args), cwd, **kwargs)


# The session's Russian locale would make native oggenc read "2.5" as 2.
NATIVE_ENV = dict(os.environ, LC_ALL='C')


def native_oggenc(wav, ogg, quality='0'):
    subprocess.run(['oggenc', '-Q', '-q', quality, '-o', ogg, wav], check=True, timeout=TIMEOUT,
                   env=NATIVE_ENV)


def decode(ogg):
    """16-bit PCM as decoded by native oggdec (raw, interleaved)."""
    raw = ogg + '.raw'
    subprocess.run(['oggdec', '-Q', '-R', '-o', raw, ogg], check=True, timeout=TIMEOUT)
    with open(raw, 'rb') as f:
        data = f.read()
    os.remove(raw)
    return data


def ogginfo(ogg):
    r = subprocess.run(['ogginfo', ogg], capture_output=True, text=True, timeout=TIMEOUT)
    return r.returncode, r.stdout + r.stderr


def ogg_packets(path):
    """The logical stream's packets, reassembled from the pages."""
    with open(path, 'rb') as f:
        data = f.read()
    packets, current, pos = [], b'', 0
    while pos < len(data):
        if data[pos:pos + 4] != b'OggS':
            raise AssertionError('%s: no Ogg page at byte %d' % (path, pos))
        segments = data[pos + 27:pos + 27 + data[pos + 26]]
        body = pos + 27 + len(segments)
        for size in segments:
            current += data[body:body + size]
            body += size
            if size < 255:
                packets.append(current)
                current = b''
        pos = body
    return packets


def stderr_lines(result):
    return [l for l in result.stderr.decode('utf-8', 'replace').splitlines() if l.strip()]


def fresh_dir(name):
    path = os.path.join(TOOLS.work, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def listing(path):
    return sorted(os.listdir(path))


# A stream whose target is the Ogg of an MP3 beside it (the script's "-o x.ogg -" beside x.mp3)
# leaves its result waiting beside the target for tag.exe, and what the target held is set aside.
# Any other stream writes its target directly, as a named WAV file does.
def waiting(d, target, kind='new'):
    """The names of oggenc's files of one kind beside target ('new' or 'previous')."""
    pattern = re.compile(re.escape(target) + r'\.[0-9a-f]{16}\.quorvane-' + kind + '$')
    return [n for n in listing(d) if pattern.match(n)]


def take_result(d, target):
    """Takes a stream's waiting result as the target, as a user of oggenc alone would."""
    names = waiting(d, target)
    assert len(names) == 1, listing(d)
    os.replace(os.path.join(d, names[0]), os.path.join(d, target))


NOTE = '.quorvane-readonly'  # the hidden note beside an MP3 that one of our tools made read-only
STATE = 'quorvane.state'     # the folder's hidden record of what was decoded and encoded
HIDDEN = 0x2


def mp3_bytes():
    """A small MP3 by Debian's lame: oggenc only looks whether one stands beside its target."""
    path = os.path.join(TOOLS.work, 'fixture.mp3')
    if not os.path.isfile(path):
        wav = path + '.wav'
        wf.write_wav(wav, wf.synth(0.5, 2, 44100, seed=12), 2, 44100)
        subprocess.run(['lame', '--quiet', wav, path + '.part'], check=True, timeout=TIMEOUT, env=NATIVE_ENV)
        os.replace(path + '.part', path)
        os.remove(wav)
    with open(path, 'rb') as f:
        return f.read()


def place_mp3(d, name='out.mp3'):
    data = mp3_bytes()
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)
    return data


def dos_attributes(path):
    """Wine keeps the hidden and system flags in this extended attribute."""
    try:
        return int(os.getxattr(path, 'user.DOSATTRIB').split(b'\0')[0], 16)
    except OSError:
        return 0


def read_only(path):
    return os.stat(path).st_mode & 0o222 == 0


def frames_in(wav):
    channels, _, bits, _, samples = wf.read_wav(wav)
    return len(samples) // (channels * ((bits + 7) // 8))


class WineTestCase(unittest.TestCase):
    maxDiff = None

    def assertSameAudio(self, ours, reference, what=''):
        """The issue's criterion, decoded PCM from native oggdec, plus the stricter one that
        implies it at any output precision: the identification, setup and audio packets are
        bit-identical (only the comment packet may differ)."""
        a, b = decode(ours), decode(reference)
        self.assertEqual(len(a), len(b), '%s: decoded lengths differ' % what)
        self.assertTrue(a == b, '%s: decoded PCM differs from the reference' % what)
        pa, pb = ogg_packets(ours), ogg_packets(reference)
        self.assertEqual(len(pa), len(pb), '%s: packet counts differ' % what)
        differing = [i for i in range(len(pa)) if i != 1 and pa[i] != pb[i]]
        self.assertEqual(differing, [], '%s: packets differ from the reference' % what)

    def assertValidOgg(self, ogg, channels, rate):
        rc, text = ogginfo(ogg)
        self.assertEqual(rc, 0, 'ogginfo rejects %s:\n%s' % (ogg, text))
        self.assertIn('Channels: %d' % channels, text)
        self.assertIn('Rate: %d' % rate, text)

    def assertWrittenDirectly(self, d, target):
        """A stream with no MP3 beside its target: the result took the target's name at once, and
        nothing of the protocol with tag.exe was left beside it."""
        self.assertTrue(os.path.isfile(os.path.join(d, target)), listing(d))
        self.assertEqual((waiting(d, target), waiting(d, target, 'previous')), ([], []), listing(d))
        self.assertNotIn(STATE, listing(d))
        self.assertEqual([n for n in listing(d) if n.endswith(NOTE)], [])

    def assertProtected(self, d, mp3, data):
        """The MP3 made read-only, unchanged, with the hidden note that names it beside it."""
        path = os.path.join(d, mp3)
        with open(path, 'rb') as f:
            self.assertTrue(f.read() == data, mp3 + ' changed')
        self.assertTrue(read_only(path), mp3 + ' is not read-only')
        note = path + NOTE
        self.assertTrue(os.path.isfile(note), 'no note beside %s: %r' % (mp3, listing(d)))
        with open(note, 'rb') as f:
            self.assertRegex(f.read(34), rb'^QUORVANE-READONLY [0-9A-Fa-f]{16}$')
        self.assertTrue(dos_attributes(note) & HIDDEN, 'the note is not hidden')

    def assertUntouched(self, d, mp3, data):
        """The MP3 exactly as it was: its bytes, writable, no note of ours beside it."""
        path = os.path.join(d, mp3)
        with open(path, 'rb') as f:
            self.assertTrue(f.read() == data, mp3 + ' changed')
        self.assertFalse(read_only(path), mp3 + ' was made read-only')
        self.assertFalse(os.path.exists(path + NOTE), listing(d))

    def state_records(self, d):
        """The records of the folder's hidden state file, in order, each without its check."""
        path = os.path.join(d, STATE)
        self.assertTrue(os.path.isfile(path), 'no %s: %r' % (STATE, listing(d)))
        self.assertTrue(dos_attributes(path) & HIDDEN, STATE + ' is not hidden')
        with open(path, 'rb') as f:
            data = f.read()
        header = b'QUORVANE-STATE 1\r\n'
        self.assertTrue(data.startswith(header) and data.endswith(b'\r\n'), data[:80])
        records = []
        for line in data[len(header):-2].split(b'\r\n'):
            record = re.fullmatch(rb'([a-z]+ [^#]+) #[0-9a-f]{8}', line)
            self.assertTrue(record, 'not a record: %r' % line)
            records.append(record.group(1).decode('ascii'))
        return records

    def assertEncodedRecords(self, d, frames):
        """The folder's state file holds one "encoded" record per stream encoded beside its MP3,
        in order, each with the number of frames that stream held; and every temporary file that
        oggenc recorded there as its own is released again (gone, or renamed into place)."""
        found, temporaries = [], []
        for record in self.state_records(d):
            kind, _, rest = record.partition(' ')
            if kind == 'encoded':
                fields = re.fullmatch(r'[0-9a-f]{32} [0-9a-f]{32} ([0-9]+)', rest)
                self.assertTrue(fields, 'not an encoded record: %r' % record)
                found.append(int(fields.group(1)))
            elif kind == 'temporary':
                temporaries.append(rest)
            elif kind == 'released' and rest in temporaries:
                temporaries.remove(rest)
        self.assertEqual(found, frames)
        self.assertEqual(temporaries, [], 'temporary files recorded and never released')

    def assertOneErrorLine(self, result, status, fragment=None, quiet=True):
        """The error is one line, the last on stderr and the only one naming the program; with
        --quiet it is all there is."""
        lines = stderr_lines(result)
        self.assertEqual(result.returncode, status, 'exit status; stderr: %r' % lines)
        self.assertTrue(lines, 'no error message')
        named = [l for l in lines if l.startswith('oggenc: ')]
        self.assertEqual(named, [lines[-1]], 'expected one error line, the last: %r' % lines)
        if quiet:
            self.assertEqual(len(lines), 1, 'expected nothing but the error: %r' % lines)
        if fragment:
            self.assertIn(fragment, lines[-1])
        self.assertEqual(result.stdout, b'')


# ------------------------------------------------------------------------------------------------
# Command line

class cli(WineTestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = fresh_dir('cli')
        wf.write_wav(os.path.join(cls.dir, 'a.wav'), wf.synth(1.0, 2, 44100), 2, 44100)

    def test_help_and_version_go_to_stdout(self):
        for option in ('-h', '--help'):
            r = oggenc([option], self.dir)
            self.assertEqual(r.returncode, 0)
            text = r.stdout.decode()
            for part in ('Usage: oggenc [options] INPUT', '-o FILE', '-q N', '--quiet', '--version',
                         'standard input', 'Exit status'):
                self.assertIn(part, text)
            self.assertEqual(r.stderr, b'')
        for option in ('-V', '--version'):
            r = oggenc([option], self.dir)
            self.assertEqual(r.returncode, 0)
            self.assertRegex(r.stdout.decode(), r'^oggenc .*libVorbis 1\.3\.7')
        self.assertEqual(listing(self.dir), ['a.wav'])

    def test_bad_command_lines_print_usage_and_write_nothing(self):
        cases = [
            (['--bogus', 'a.wav'], 'unknown option'),
            (['-x', 'a.wav'], 'unknown option'),
            ([], 'no INPUT'),
            (['a.wav', 'b.wav'], 'only one INPUT'),
            (['-q', '11', 'a.wav'], 'not a number from -1 to 10'),
            (['-q', '-1.5', 'a.wav'], 'not a number from -1 to 10'),
            (['-q', 'abc', 'a.wav'], 'not a number'),
            (['-q1e1', 'a.wav'], 'not a number'),
            (['-q', 'inf', 'a.wav'], 'not a number'),
            (['-q', '', 'a.wav'], 'not a number'),
            (['a.wav', '-q'], 'needs a value'),
            (['a.wav', '-o'], 'needs a value'),
            (['-'], 'needs -o'),
            (['-o', '-', 'a.wav'], 'standard output'),
        ]
        for args, fragment in cases:
            with self.subTest(args=args):
                r = oggenc(args, self.dir)
                self.assertEqual(r.returncode, 1)
                err = r.stderr.decode()
                self.assertTrue(err.startswith('oggenc: '), err)
                self.assertIn(fragment, err.splitlines()[0])
                self.assertIn('Usage: oggenc [options] INPUT', err)
                self.assertEqual(r.stdout, b'')
                self.assertEqual(listing(self.dir), ['a.wav'])

    def test_quality_sets_up_the_encoder_as_the_reference_does(self):
        # Identical identification and setup headers mean the same mode, block sizes and
        # codebooks, i.e. the same quality setting.
        native = {}
        for quality in ('-1', '0', '2.5', '10'):
            path = os.path.join(self.dir, 'native%s.ogg' % quality)
            native_oggenc(os.path.join(self.dir, 'a.wav'), path, quality)
            native[quality] = ogg_packets(path)
            os.remove(path)
        cases = [(['-q0'], '0'), (['-q', '0'], '0'), (['-q', '-1'], '-1'), (['-q10'], '10'),
                 (['--quality=2.5'], '2.5'), (['--quality', '2,5'], '2.5'), ([], None)]
        for args, quality in cases:
            with self.subTest(args=args):
                r = oggenc(['--quiet', '-o', 'q.ogg'] + args + ['a.wav'], self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                ours = ogg_packets(os.path.join(self.dir, 'q.ogg'))
                if quality is None:  # the default is quality 3
                    path = os.path.join(self.dir, 'native3.ogg')
                    native_oggenc(os.path.join(self.dir, 'a.wav'), path, '3')
                    reference = ogg_packets(path)
                    os.remove(path)
                else:
                    reference = native[quality]
                self.assertEqual(ours[0], reference[0], 'identification header')
                self.assertEqual(ours[2], reference[2], 'setup header')
                os.remove(os.path.join(self.dir, 'q.ogg'))

    def test_output_name_defaults_to_input_with_ogg_extension(self):
        d = fresh_dir('cli_names')
        os.makedirs(os.path.join(d, 'dir.v2'))
        frames = wf.synth(0.3, 1, 8000)
        cases = [('song.wav', 'song.ogg'), ('a.b.wav', 'a.b.ogg'), ('dir.v2/track', 'dir.v2/track.ogg'),
                 ('UPPER.WAV', 'UPPER.ogg')]
        for given, expected in cases:
            with self.subTest(input=given):
                wf.write_wav(os.path.join(d, given), frames, 1, 8000)
                r = oggenc(['--quiet', given.replace('/', '\\')], d)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(os.path.isfile(os.path.join(d, expected)), listing(d))

    def test_messages_only_on_stderr(self):
        r = oggenc(['-o', 'loud.ogg', 'a.wav'], self.dir)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b'')
        err = r.stderr.decode()
        self.assertIn('Encoding "a.wav"', err)
        self.assertIn('Done: 1.00 s of audio', err)
        r = oggenc(['--quiet', '-o', 'quiet.ogg', 'a.wav'], self.dir)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b'', b''))
        self.assertEqual(listing(self.dir), ['a.wav', 'loud.ogg', 'quiet.ogg'])
        for name in ('loud.ogg', 'quiet.ogg'):
            os.remove(os.path.join(self.dir, name))


# ------------------------------------------------------------------------------------------------
# Sample formats and channel layouts

def goertzel_power(samples, rate, frequency):
    w = 2 * math.pi * frequency / rate
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in samples:
        s1, s2 = v + c * s1 - s2, s1
    return s1 * s1 + s2 * s2 - c * s1 * s2


class formats(WineTestCase):
    """Each format against the reference. Native oggenc reads no 32-bit integer PCM, so for those
    the reference is the 24-bit file with the same samples: a 32-bit sample v << 8 and the 24-bit
    sample v scale to the same float, so the streams must be identical."""

    CASES = [
        # name, channels, rate, write_wav options, reference options (None: the same file)
        ('pcm8', 2, 44100, dict(bits=8), None),
        ('pcm16', 2, 44100, dict(bits=16), None),
        ('pcm24', 2, 44100, dict(bits=24), None),
        ('pcm32', 2, 44100, dict(bits=32), dict(bits=24)),
        ('float32', 2, 44100, dict(bits=32, is_float=True), None),
        ('extensible16', 2, 44100, dict(bits=16, extensible=True), None),
        ('extensible_float_48k', 2, 48000, dict(bits=32, is_float=True, extensible=True), None),
        ('extensible_24_in_32', 2, 44100, dict(bits=32, extensible=True), dict(bits=24)),
        ('mono_22k', 1, 22050, dict(bits=16), None),
        ('three_channels', 3, 44100, dict(bits=16), None),
        ('quad_32k', 4, 32000, dict(bits=16, extensible=True), None),
        ('five_channels', 5, 44100, dict(bits=24), None),
        ('six_channels', 6, 48000, dict(bits=16, extensible=True), None),
        ('seven_channels', 7, 44100, dict(bits=16, extensible=True), None),
        ('eight_channels', 8, 44100, dict(bits=16, extensible=True), None),
    ]

    @classmethod
    def setUpClass(cls):
        cls.dir = fresh_dir('formats')

    def frames_for(self, channels, rate, options):
        frames = wf.synth(1.5, channels, rate, seed=channels)
        if options.get('bits') == 32 and not options.get('is_float') or options.get('bits') == 24:
            # Values on the 24-bit grid, so the 32-bit file holds exactly the 24-bit samples.
            frames = [[round(v * 8388608) / 8388608 for v in f] for f in frames]
        return frames

    def test_formats_match_the_reference(self):
        for name, channels, rate, options, reference in self.CASES:
            with self.subTest(format=name):
                frames = self.frames_for(channels, rate, options)
                wav = os.path.join(self.dir, name + '.wav')
                wf.write_wav(wav, frames, channels, rate, **options)
                if options.get('bits') == 32 and not options.get('is_float'):
                    self.assertEqual(wf.read_wav(wav)[4][0::4].count(0), len(frames) * channels,
                                     'fixture: low bytes of the 32-bit samples must be zero')
                r = oggenc(['--quiet', '-q0', '-o', name + '.ogg', name + '.wav'], self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                ours = os.path.join(self.dir, name + '.ogg')
                self.assertValidOgg(ours, channels, rate)
                self.assertEqual(len(decode(ours)), len(frames) * channels * 2, 'sample count')
                ref_wav = wav
                if reference is not None:
                    ref_wav = os.path.join(self.dir, name + '.ref.wav')
                    wf.write_wav(ref_wav, frames, channels, rate, **reference)
                native_oggenc(ref_wav, os.path.join(self.dir, name + '.ref.ogg'))
                self.assertSameAudio(ours, os.path.join(self.dir, name + '.ref.ogg'), name)

    def test_channels_keep_their_speakers(self):
        # Independent of the reference: ffmpeg decodes Vorbis into WAV speaker order, so each
        # channel must come back where it went in, recognised by its own pitch.
        for channels in (3, 5, 6, 8):
            with self.subTest(channels=channels):
                rate = 44100
                name = 'order%d' % channels
                wf.write_wav(os.path.join(self.dir, name + '.wav'), wf.synth(1.0, channels, rate),
                             channels, rate, bits=16, extensible=True)
                r = oggenc(['--quiet', name + '.wav'], self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', os.path.join(self.dir, name + '.ogg'),
                                      '-f', 's16le', '-'], capture_output=True, check=True).stdout
                pcm = array.array('h')
                pcm.frombytes(raw)
                window = range(rate // 4, rate // 4 + 4096)
                found = []
                for c in range(channels):
                    x = [pcm[i * channels + c] for i in window]
                    powers = [goertzel_power(x, rate, wf.channel_pitch(k)) for k in range(channels)]
                    found.append(powers.index(max(powers)))
                self.assertEqual(found, list(range(channels)))

    def test_non_finite_float_samples_are_encoded_as_silence(self):
        # NaN and infinity are no audio; the result must be exactly that of zeros in their place.
        frames = wf.synth(1.0, 2, 44100)
        samples = bytearray(wf.encode_samples(frames, 32, True))
        zeros = bytearray(samples)
        for i, value in enumerate((float('nan'), float('inf'), float('-inf')) * 300):
            struct.pack_into('<f', samples, (10000 + i) * 4, value)
            struct.pack_into('<f', zeros, (10000 + i) * 4, 0.0)
        for name, data in (('nan', samples), ('zeros', zeros)):
            with open(os.path.join(self.dir, name + '.wav'), 'wb') as f:
                f.write(wf.riff([wf.fmt_chunk(2, 44100, 32, is_float=True),
                                 b'data' + struct.pack('<I', len(data)) + bytes(data)]))
        r = oggenc(['--quiet', '-q0', 'nan.wav'], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertValidOgg(os.path.join(self.dir, 'nan.ogg'), 2, 44100)
        native_oggenc(os.path.join(self.dir, 'zeros.wav'), os.path.join(self.dir, 'zeros.ref.ogg'))
        self.assertSameAudio(os.path.join(self.dir, 'nan.ogg'), os.path.join(self.dir, 'zeros.ref.ogg'))


# ------------------------------------------------------------------------------------------------
# Chunk walking and data sizes, from files and through a pipe

class streaming(WineTestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = fresh_dir('streaming')
        cls.frames = wf.synth(2.0, 2, 44100, seed=9)
        cls.clean = os.path.join(cls.dir, 'clean.wav')
        wf.write_wav(cls.clean, cls.frames, 2, 44100)
        cls.reference = os.path.join(cls.dir, 'clean.ref.ogg')
        native_oggenc(cls.clean, cls.reference)

    def encode_bytes(self, name, wav, via_pipe):
        if via_pipe:
            # No MP3 beside the target: the stream's result is the target itself.
            r = oggenc(['--quiet', '-q0', '-o', name + '.ogg', '-'], self.dir, input_bytes=wav)
            if r.returncode == 0:
                self.assertWrittenDirectly(self.dir, name + '.ogg')
            return r
        with open(os.path.join(self.dir, name + '.wav'), 'wb') as f:
            f.write(wav)
        return oggenc(['--quiet', '-q0', name + '.wav'], self.dir)

    def test_layouts_equal_the_plain_file(self):
        samples = wf.encode_samples(self.frames, 16, False)
        fmt = wf.fmt_chunk(2, 44100, 16)
        list_odd = wf.chunk(b'LIST', b'INFOISFT\x05\x00\x00\x00test\x00')  # odd size, padded
        list_unpadded = list_odd[:-1]  # the same, without the pad byte, as many writers leave it
        cases = [
            # name, bytes, through the pipe too
            ('stream_7fffffff', wf.wav_bytes(self.frames, 2, 44100, data_size=0x7FFFFFFF), True),
            ('stream_ffffffff', wf.wav_bytes(self.frames, 2, 44100, data_size=0xFFFFFFFF), True),
            ('stream_zero', wf.wav_bytes(self.frames, 2, 44100, data_size=0), True),
            ('partial_last_frame', wf.wav_bytes(self.frames, 2, 44100, data_size=0x7FFFFFFF) + b'\x01\x02\x03', True),
            ('chunks_before_data', wf.riff([list_odd, fmt, wf.chunk(b'fact', struct.pack('<I', len(self.frames))),
                                            wf.chunk(b'junk', b''), list_odd,
                                            b'data' + struct.pack('<I', len(samples)) + samples]), True),
            ('odd_chunk_without_pad_byte', wf.riff([fmt, list_unpadded,
                                                    b'data' + struct.pack('<I', len(samples)) + samples]), True),
            ('odd_fmt_chunk_without_pad_byte', wf.riff([wf.chunk(b'fmt ', fmt[8:] + b'\x00\x00\x07')[:-1],
                                                        b'data' + struct.pack('<I', len(samples)) + samples]), True),
            ('chunk_after_data', wf.wav_bytes(self.frames, 2, 44100, after_data=wf.chunk(b'LIST', b'x' * 4001)), True),
            ('riff_size_wrong', wf.riff([fmt, b'data' + struct.pack('<I', len(samples)) + samples], riff_size=4), True),
        ]
        for name, wav, pipe_too in cases:
            for via_pipe in ((False, True) if pipe_too else (False,)):
                with self.subTest(layout=name, pipe=via_pipe):
                    label = name + ('_pipe' if via_pipe else '')
                    r = self.encode_bytes(label, wav, via_pipe)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertSameAudio(os.path.join(self.dir, label + '.ogg'), self.reference, label)

    def test_exact_odd_sized_data_keeps_every_sample(self):
        # 8-bit mono with an odd number of samples: the data chunk is padded, the pad is no sample.
        frames = wf.synth(0.5, 1, 11025)[:5001]
        wf.write_wav(os.path.join(self.dir, 'odd8.wav'), frames, 1, 11025, bits=8)
        r = oggenc(['--quiet', '-q0', 'odd8.wav'], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(decode(os.path.join(self.dir, 'odd8.ogg'))), 5001 * 2)
        native_oggenc(os.path.join(self.dir, 'odd8.wav'), os.path.join(self.dir, 'odd8.ref.ogg'))
        self.assertSameAudio(os.path.join(self.dir, 'odd8.ogg'), os.path.join(self.dir, 'odd8.ref.ogg'))

    def test_long_stream_through_a_pipe(self):
        frames = wf.synth(12.0, 2, 44100, seed=4)
        wf.write_wav(os.path.join(self.dir, 'long.wav'), frames, 2, 44100)
        wav = wf.wav_bytes(frames, 2, 44100, data_size=0x7FFFFFFF)
        r = oggenc(['--quiet', '-q0', '-o', 'long.ogg', '-'], self.dir, input_bytes=wav)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertWrittenDirectly(self.dir, 'long.ogg')
        native_oggenc(os.path.join(self.dir, 'long.wav'), os.path.join(self.dir, 'long.ref.ogg'))
        self.assertSameAudio(os.path.join(self.dir, 'long.ogg'), os.path.join(self.dir, 'long.ref.ogg'))


# ------------------------------------------------------------------------------------------------
# Broken input: one clear line, no output, an existing target untouched

def broken_inputs():
    fmt = wf.fmt_chunk(2, 44100, 16)
    frames = wf.synth(0.2, 2, 44100)
    samples = wf.encode_samples(frames, 16, False)
    data = b'data' + struct.pack('<I', len(samples)) + samples

    def with_fmt(**kw):
        options = dict(channels=2, rate=44100, bits=16)
        options.update(kw)
        return wf.riff([wf.fmt_chunk(**options), data])

    def raw_fmt(tag, channels, rate, align, bits, extra=b''):
        body = struct.pack('<HHIIHH', tag, channels, rate, (rate * align) & 0xFFFFFFFF, align, bits) + extra
        return wf.riff([wf.chunk(b'fmt ', body), data])

    full = wf.riff([fmt, data])
    return [
        ('empty', b'', 'is empty'),
        ('five_bytes', b'RIFF\x00', 'not a WAV file'),
        ('text', b'This is no audio at all.\r\n' * 20, 'not a WAV file'),
        ('mp3_bytes', b'ID3\x04\x00\x00\x00\x00\x00\x00' + b'\xff\xfb\x90\x64' + bytes(400), 'not a WAV file'),
        ('riff_avi', b'RIFF' + struct.pack('<I', 100) + b'AVI ' + bytes(100), 'not a WAV file'),
        ('only_riff_header', full[:12], 'ends before a fmt chunk'),
        ('cut_in_fmt', full[:12 + 8 + 6], 'ends inside the fmt chunk'),
        ('cut_in_data_header', full[:12 + len(fmt) + 3], 'ends before a data chunk'),
        ('fmt_too_short', wf.riff([wf.chunk(b'fmt ', fmt[8:16]), data]), 'fmt chunk of 8 bytes'),
        ('fmt_huge', wf.riff([b'fmt ' + struct.pack('<I', 0xFFFFFFF0) + fmt[8:], data]), 'fmt chunk of 4294967280'),
        ('huge_chunk_first', wf.riff([b'LIST' + struct.pack('<I', 0xFFFFFFFF) + bytes(64), fmt, data]), 'ends inside a chunk'),
        ('zero_channels', with_fmt(channels=0, block_align=0), 'zero channels'),
        ('nine_channels', with_fmt(channels=9), '9 channels'),
        ('zero_rate', with_fmt(rate=0), 'sample rate of 0 Hz'),
        ('absurd_rate', with_fmt(rate=4000000000), '4000000000 Hz'),
        ('rate_beyond_vorbis', with_fmt(rate=200001), '200001 Hz'),
        ('zero_bits', with_fmt(bits=0, block_align=4), '0 bits'),
        ('forty_bits', with_fmt(bits=40), '40-bit PCM'),
        ('float64', with_fmt(bits=64, is_float=True), '64-bit float'),
        ('float16', with_fmt(bits=16, is_float=True), '16-bit float'),
        ('adpcm', raw_fmt(2, 2, 44100, 2048, 4, struct.pack('<H', 0)), 'format tag 0x0002'),
        ('mp3_in_wav', raw_fmt(0x55, 2, 44100, 1, 0, bytes(14)), 'format tag 0x0055'),
        ('extensible_unknown_guid', wf.riff([wf.fmt_chunk(2, 44100, 16, extensible=True)[:-2] + b'\x00\x00', data]),
         'unknown sub-format'),
        ('extensible_too_short', raw_fmt(0xFFFE, 2, 44100, 4, 16, struct.pack('<H', 0)), 'EXTENSIBLE fmt chunk is too short'),
        ('block_align_mismatch', with_fmt(block_align=3), 'block align 3'),
        ('data_before_fmt', wf.riff([data, fmt]), 'data chunk comes before the fmt chunk'),
        ('no_data_chunk', wf.riff([fmt, wf.chunk(b'LIST', b'abcd')]), 'ends before a data chunk'),
        ('two_fmt_chunks', wf.riff([fmt, fmt, data]), 'more than one fmt chunk'),
        ('no_samples', wf.riff([fmt, b'data' + struct.pack('<I', 0)]), 'holds no samples'),
        ('less_than_a_frame', wf.riff([fmt, b'data' + struct.pack('<I', 3) + b'\x01\x02\x03']), 'holds no samples'),
        ('stream_without_samples', wf.riff([fmt, b'data' + struct.pack('<I', 0x7FFFFFFF)]), 'holds no samples'),
        # Shorter than its header says: cut, like a stream that ended early.
        ('data_cut_short', full[:-1000], 'ends 1000 bytes before the length its WAV header gives'),
        ('size_beyond_end', wf.riff([fmt, b'data' + struct.pack('<I', len(samples) + 1000000) + samples]),
         'ends 1000000 bytes before the length'),
    ]


class failures(WineTestCase):
    def check(self, d, result, fragment, status, before, quiet=True):
        self.assertOneErrorLine(result, status, fragment, quiet)
        self.assertEqual(listing(d), before, 'no output and no temporary file may be left')

    def test_broken_headers_from_a_file(self):
        d = fresh_dir('failures_file')
        for name, data, fragment in broken_inputs():
            with self.subTest(case=name):
                with open(os.path.join(d, 'in.wav'), 'wb') as f:
                    f.write(data)
                # Once with no target, once with an existing one that must stay as it was.
                r = oggenc(['-q0', '-o', 'out.ogg', 'in.wav'], d)
                self.check(d, r, fragment, 2, ['in.wav'], quiet=False)
                with open(os.path.join(d, 'out.ogg'), 'wb') as f:
                    f.write(b'previous Ogg file')
                r = oggenc(['--quiet', '-q0', '-o', 'out.ogg', 'in.wav'], d)
                self.check(d, r, fragment, 2, ['in.wav', 'out.ogg'])
                with open(os.path.join(d, 'out.ogg'), 'rb') as f:
                    self.assertEqual(f.read(), b'previous Ogg file')
                os.remove(os.path.join(d, 'out.ogg'))

    def test_broken_headers_through_a_pipe(self):
        d = fresh_dir('failures_pipe')
        for name, data, fragment in broken_inputs():
            if name == 'empty':
                fragment = 'standard input is empty'
            with self.subTest(case=name):
                r = oggenc(['--quiet', '-q0', '-o', 'out.ogg', '-'], d, input_bytes=data)
                self.check(d, r, fragment, 2, [])

    def test_missing_or_unreadable_input(self):
        d = fresh_dir('failures_open')
        os.makedirs(os.path.join(d, 'folder.wav'))
        for args, fragment in ((['missing.wav'], 'cannot open "missing.wav"'),
                               (['folder.wav'], 'it is a folder')):
            with self.subTest(args=args):
                r = oggenc(['--quiet'] + args, d)
                self.check(d, r, fragment, 2, ['folder.wav'])


# ------------------------------------------------------------------------------------------------
# All or nothing on the output side

class output(WineTestCase):
    @classmethod
    def setUpClass(cls):
        cls.frames = wf.synth(6.0, 2, 44100, seed=3)
        cls.wav = wf.wav_bytes(cls.frames, 2, 44100)

    def setUp(self):
        self.dir = fresh_dir('output_' + self._testMethodName)
        with open(os.path.join(self.dir, 'in.wav'), 'wb') as f:
            f.write(self.wav)

    def test_replaces_an_existing_target_with_the_complete_file(self):
        with open(os.path.join(self.dir, 'out.ogg'), 'wb') as f:
            f.write(b'an older, longer file ' * 100000)
        r = oggenc(['--quiet', '-q0', '-o', 'out.ogg', 'in.wav'], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(listing(self.dir), ['in.wav', 'out.ogg'])
        native_oggenc(os.path.join(self.dir, 'in.wav'), os.path.join(TOOLS.work, 'output_ref.ogg'))
        self.assertSameAudio(os.path.join(self.dir, 'out.ogg'), os.path.join(TOOLS.work, 'output_ref.ogg'))

    def test_output_that_cannot_be_created(self):
        os.makedirs(os.path.join(self.dir, 'a folder.ogg'))
        with open(os.path.join(self.dir, 'file.txt'), 'w') as f:
            f.write('a file, not a folder')
        before = listing(self.dir)
        cases = [('missing\\out.ogg', 'cannot create a file beside'),
                 ('file.txt\\out.ogg', 'cannot create a file beside'),
                 ('a folder.ogg', 'it is a folder'),
                 ('in.wav', 'is the input file'),
                 ('.\\IN.WAV', 'is the input file')]
        for target, fragment in cases:
            with self.subTest(target=target):
                r = oggenc(['--quiet', '-o', target, 'in.wav'], self.dir)
                self.assertOneErrorLine(r, 3, fragment)
                self.assertEqual(listing(self.dir), before)
        with open(os.path.join(self.dir, 'in.wav'), 'rb') as f:
            self.assertEqual(f.read(), self.wav)

    def test_write_failure_midway_leaves_nothing(self):
        # The file size limit makes the temporary file's writes fail with EFBIG once it passes
        # 16 KiB, as a full disk would. The limit must not reach the wineserver: the session
        # (tests/wine/session.sh) has one running for its whole length.

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (16 * 1024, 16 * 1024))

        for existing in (None, b'previous Ogg file'):
            for source in ('file', 'stream', 'stream beside its MP3'):
                with self.subTest(existing=existing is not None, source=source):
                    d = fresh_dir('output_write_failure_%s_%s' % (existing is not None, source.replace(' ', '_')))
                    with open(os.path.join(d, 'in.wav'), 'wb') as f:
                        f.write(self.wav)
                    if existing:
                        with open(os.path.join(d, 'out.ogg'), 'wb') as f:
                            f.write(existing)
                    mp3 = place_mp3(d) if source.endswith('MP3') else None
                    before = listing(d)
                    via_pipe = source != 'file'
                    args = ['-q0', '-o', 'out.ogg', '-' if via_pipe else 'in.wav']
                    r = oggenc(args, d, input_bytes=self.wav if via_pipe else None, preexec=limit)
                    lines = stderr_lines(r)
                    if r.returncode == 1 and not lines:
                        # Wine itself, not oggenc, ran into the size limit before the program
                        # started (seen once on a loaded machine): nothing ran, so try again.
                        self.assertEqual(listing(d), before)
                        r = oggenc(args, d, input_bytes=self.wav if via_pipe else None, preexec=limit)
                        lines = stderr_lines(r)
                    self.assertEqual(r.returncode, 3, lines)
                    self.assertTrue(lines[-1].startswith('oggenc: cannot write "out.ogg"'), lines)
                    kept = 'out.ogg'
                    if mp3:
                        # Beside its MP3, the MP3 was protected and an existing target set aside
                        # before anything else; nothing was recorded as encoded.
                        self.assertProtected(d, 'out.mp3', mp3)
                        self.assertEncodedRecords(d, [])
                        before = before + ['out.mp3' + NOTE, STATE]
                        if existing:
                            [kept] = waiting(d, 'out.ogg', 'previous')
                            before = set(before) - {'out.ogg'} | {kept}
                    self.assertEqual(listing(d), sorted(before))
                    if existing:
                        with open(os.path.join(d, kept), 'rb') as f:
                            self.assertEqual(f.read(), existing)

    def test_target_appears_only_when_complete(self):
        # While the stream is still arriving, only the temporary file exists; the target name
        # is taken by the finished file alone.
        proc = subprocess.Popen([TOOLS.wine, TOOLS.oggenc, '--quiet', '-q0', '-o', 'out.ogg', '-'],
                                cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        wav = wf.wav_bytes(self.frames, 2, 44100, data_size=0x7FFFFFFF)
        half = len(wav) // 2
        proc.stdin.write(wav[:half])
        proc.stdin.flush()
        temp = self.wait_for_temp(self.dir)
        self.assertNotIn('out.ogg', listing(self.dir))
        # Beside it only the lock that marks the target as in work.
        self.assertEqual(listing(self.dir), sorted(['in.wav', temp, 'out.ogg.quorvane-busy']))
        proc.stdin.write(wav[half:])
        out, err = proc.communicate(timeout=TIMEOUT)
        self.assertEqual((proc.returncode, out, err), (0, b'', b''))
        # No MP3 beside it, so the stream's result is the target (beside one it waits: pending).
        self.assertEqual(listing(self.dir), ['in.wav', 'out.ogg'])
        self.assertValidOgg(os.path.join(self.dir, 'out.ogg'), 2, 44100)
        self.assertEqual(len(decode(os.path.join(self.dir, 'out.ogg'))), len(self.frames) * 4)

    def test_killed_encoder_never_leaves_a_target(self):
        # A hard kill gives no chance to clean up: the temporary file may stay, but no partial
        # file may stand under the target's name (the transcoding script takes an existing Ogg as
        # done). An earlier target stays as it was; beside its MP3 it was set aside before the
        # stream was read, and the MP3 protected. There the temporary file was recorded as ours
        # in the folder's state, and the next run for the target removes it; elsewhere nothing
        # tells it from a file of the user's, and it stays.
        cases = [
            # target, an earlier file under its name, an MP3 beside it
            ('out.ogg', False, False),
            ('keep.ogg', True, False),
            ('keep.ogg', True, True),
            ('out.ogg', False, True),
        ]
        stream = wf.wav_bytes(self.frames, 2, 44100, data_size=0x7FFFFFFF)
        for target, earlier, beside in cases:
            with self.subTest(target=target, mp3=beside):
                d = fresh_dir('output_killed_%s_%s' % (target, beside))
                stem = target[:-len('.ogg')]
                if earlier:
                    with open(os.path.join(d, target), 'wb') as f:
                        f.write(b'previous Ogg file')
                mp3 = place_mp3(d, stem + '.mp3') if beside else None
                before = listing(d)
                proc = subprocess.Popen([TOOLS.wine, TOOLS.oggenc, '--quiet', '-o', target, '-'],
                                        cwd=d, stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                proc.stdin.write(stream[:400000])
                proc.stdin.flush()
                temp = self.wait_for_temp(d)
                proc.kill()
                proc.wait(timeout=TIMEOUT)
                # The kill reaches the encoder through the Wine wrapper, and Wine closes a killed
                # process's handles (the lock below goes with them) a moment later.
                deadline = time.time() + 20
                while any(n.endswith('.quorvane-busy') for n in listing(d)) and time.time() < deadline:
                    time.sleep(0.05)
                expected = set(before) | {temp}
                kept = target
                if beside:
                    self.assertProtected(d, stem + '.mp3', mp3)
                    expected |= {stem + '.mp3' + NOTE, STATE}
                    if earlier:
                        [kept] = waiting(d, target, 'previous')
                        expected = expected - {target} | {kept}
                # The lock went with the killed process; nothing was recorded as encoded.
                self.assertEqual(listing(d), sorted(expected))
                if beside:
                    self.assertEqual([r for r in self.state_records(d) if r.startswith('encoded ')], [])
                if earlier:
                    with open(os.path.join(d, kept), 'rb') as f:
                        self.assertEqual(f.read(), b'previous Ogg file')
                # The next run for the target.
                r = oggenc(['--quiet', '-q0', '-o', target, '-'], d, input_bytes=stream)
                self.assertEqual(r.returncode, 0, r.stderr)
                if beside:
                    self.assertNotIn(temp, listing(d))
                    self.assertEncodedRecords(d, [len(self.frames)])
                else:
                    self.assertIn(temp, listing(d))

    def wait_for_temp(self, d):
        deadline = time.time() + 120
        while time.time() < deadline:
            temps = [n for n in listing(d) if n.endswith('.tmp')]
            if temps:
                return temps[0]
            time.sleep(0.05)
        self.fail('no temporary file appeared: %r' % listing(d))


class pending(WineTestCase):
    """A WAV stream without a length may have been cut short without a sign. Where its target is
    the Ogg of an MP3 beside it (the transcoding script's pipe), its result therefore never takes
    the target's name: the MP3 is protected from the script's del first, what the target held is
    set aside, and the result waits beside the target until tag.exe confirms or refuses it, with
    an "encoded" record in the folder's state file for tag.exe to check. Any other stream, like a
    named WAV file, writes its target directly, all or nothing; a stream with a length is checked
    by oggenc itself. Files of the user's with names like ours are never touched."""

    @classmethod
    def setUpClass(cls):
        cls.frames = wf.synth(2.0, 2, 44100, seed=8)

    def test_an_mp3_beside_decides_whether_the_result_waits(self):
        old = b'an earlier Ogg file'
        mine = b'a file of the user'
        wav = wf.wav_bytes(self.frames, 2, 44100)
        cases = [
            # (name, input: the data size in a stream's header or a named file,
            #  files before, an MP3 beside the target, waiting result, set aside)
            ('stream over a target', 0x7FFFFFFF, {'out.ogg': old}, False, False, None),
            ('stream, no target', 0xFFFFFFFF, {}, False, False, None),
            ('stream beside its MP3, over a target', 0x7FFFFFFF, {'out.ogg': old}, True, True, old),
            ('stream beside its MP3, no target', 0xFFFFFFFF, {}, True, True, None),
            ('length given, over a target', None, {'out.ogg': old}, False, False, None),
            ('length given beside its MP3, over a target', None, {'out.ogg': old}, True, False, None),
            ('WAV file beside its MP3, over a target', 'file', {'out.ogg': old, 'in.wav': wav}, True, False, None),
            ('files of the user named like ours', 0,
             {'out.ogg': old, 'out.ogg.0123456789abcdef.quorvane-new': mine,
              'out.ogg.0123456789abcdef.quorvane-previous': mine, 'out.ogg.quorvane-previous': mine,
              'out.ogg.quorvane-unverified': mine, 'out.mp3.quorvane-new': mine},
             True, True, old),
            # Named like what a killed run leaves, but not recorded as such (output: killed runs).
            ('files named like leftovers', None,
             {'out.ogg.4242.tmp': mine, 'out.ogg.17-3.tmp': mine, 'out.ogg.notes.tmp': mine,
              'other.ogg.4242.tmp': mine}, False, False, None),
            ('files named like leftovers beside its MP3', 0,
             {'out.ogg.4242.tmp': mine, 'out.ogg.17-3.tmp': mine, 'other.ogg.4242.tmp': mine},
             True, True, None),
        ]
        for name, size, before, beside, waits, aside in cases:
            with self.subTest(name):
                d = fresh_dir('pending_' + name.replace(' ', '_').replace(',', ''))
                for file, data in before.items():
                    with open(os.path.join(d, file), 'wb') as f:
                        f.write(data)
                mp3 = place_mp3(d) if beside else None
                if size == 'file':
                    r = oggenc(['--quiet', '-q0', '-o', 'out.ogg', 'in.wav'], d)
                else:
                    stream = wf.wav_bytes(self.frames, 2, 44100, data_size=size)
                    r = oggenc(['--quiet', '-q0', '-o', 'out.ogg', '-'], d, input_bytes=stream)
                self.assertEqual(r.returncode, 0, r.stderr)
                protected = beside and size != 'file'
                # Everything but the target stays as it was.
                stays = {f: data for f, data in before.items() if f != 'out.ogg'}
                new = [n for n in waiting(d, 'out.ogg') if n not in before]
                previous = [n for n in waiting(d, 'out.ogg', 'previous') if n not in before]
                expected = set(stays) | set(new) | set(previous) | ({'out.ogg'} if not waits else set())
                if beside:
                    expected.add('out.mp3')
                if protected:
                    expected |= {'out.mp3' + NOTE, STATE}
                self.assertEqual(listing(d), sorted(expected))
                self.assertEqual(len(new), 1 if waits else 0)
                self.assertEqual(len(previous), 1 if aside else 0)
                result = os.path.join(d, new[0] if waits else 'out.ogg')
                self.assertEqual(len(decode(result)), len(self.frames) * 4)
                if aside:
                    with open(os.path.join(d, previous[0]), 'rb') as f:
                        self.assertEqual(f.read(), aside)
                for file, data in stays.items():
                    with open(os.path.join(d, file), 'rb') as f:
                        self.assertTrue(f.read() == data, file + ' changed')
                if protected:
                    self.assertProtected(d, 'out.mp3', mp3)
                    self.assertEncodedRecords(d, [len(self.frames)])
                elif beside:
                    self.assertUntouched(d, 'out.mp3', mp3)

    def test_a_second_stream_replaces_the_waiting_result_only(self):
        d = fresh_dir('pending_twice')
        with open(os.path.join(d, 'out.ogg'), 'wb') as f:
            f.write(b'an earlier Ogg file')
        mp3 = place_mp3(d)
        for seconds in (2.0, 1.0):
            wav = wf.wav_bytes(wf.synth(seconds, 2, 44100), 2, 44100, data_size=0x7FFFFFFF)
            r = oggenc(['--quiet', '-q0', '-o', 'out.ogg', '-'], d, input_bytes=wav)
            self.assertEqual(r.returncode, 0, r.stderr)
        [new], [aside] = waiting(d, 'out.ogg'), waiting(d, 'out.ogg', 'previous')
        self.assertEqual(listing(d), sorted([new, aside, 'out.mp3', 'out.mp3' + NOTE, STATE]))
        self.assertEqual(len(decode(os.path.join(d, new))), 44100 * 4)
        with open(os.path.join(d, aside), 'rb') as f:
            self.assertEqual(f.read(), b'an earlier Ogg file')
        self.assertProtected(d, 'out.mp3', mp3)
        self.assertEncodedRecords(d, [88200, 44100])

    def test_a_read_only_target(self):
        # Beside its MP3, a read-only earlier Ogg is set aside like any other (the rename keeps
        # its flag), so that nothing but a confirmed conversion stands under the target's name,
        # and the MP3 is protected, so that the script's del cannot remove it. Written directly,
        # a read-only target is the user's and is not replaced.
        cases = [
            # name, a stream (else a named WAV file), an MP3 beside the target
            ('stream beside its MP3', True, True),
            ('stream', True, False),
            ('WAV file', False, False),
        ]
        for name, via_pipe, beside in cases:
            with self.subTest(name):
                d = fresh_dir('pending_read_only_' + name.replace(' ', '_'))
                target = os.path.join(d, 'out.ogg')
                with open(target, 'wb') as f:
                    f.write(b'kept')
                os.chmod(target, 0o444)
                mp3 = place_mp3(d) if beside else None
                if via_pipe:
                    wav = wf.wav_bytes(self.frames, 2, 44100, data_size=0x7FFFFFFF)
                    r = oggenc(['--quiet', '-q0', '-o', 'out.ogg', '-'], d, input_bytes=wav)
                else:
                    wf.write_wav(os.path.join(d, 'in.wav'), self.frames, 2, 44100)
                    r = oggenc(['--quiet', '-q0', '-o', 'out.ogg', 'in.wav'], d)
                if beside:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertProtected(d, 'out.mp3', mp3)
                    [new], [kept] = waiting(d, 'out.ogg'), waiting(d, 'out.ogg', 'previous')
                    self.assertEqual(listing(d), sorted([new, kept, 'out.mp3', 'out.mp3' + NOTE, STATE]))
                    self.assertEqual(len(decode(os.path.join(d, new))), len(self.frames) * 4)
                    self.assertEncodedRecords(d, [len(self.frames)])
                else:
                    self.assertOneErrorLine(r, 3, '"out.ogg"')
                    self.assertEqual(listing(d), ['out.ogg'] if via_pipe else ['in.wav', 'out.ogg'])
                    kept = 'out.ogg'
                with open(os.path.join(d, kept), 'rb') as f:
                    self.assertEqual(f.read(), b'kept')
                self.assertTrue(read_only(os.path.join(d, kept)), 'the earlier Ogg lost its flag')


# ------------------------------------------------------------------------------------------------
# Names outside the ANSI code page (the session runs with code page 1251)

class unicode(WineTestCase):
    def test_names_in_any_script(self):
        d = fresh_dir('unicode')
        frames = wf.synth(1.0, 2, 44100, seed=6)
        wf.write_wav(os.path.join(d, 'plain.wav'), frames, 2, 44100)
        native_oggenc(os.path.join(d, 'plain.wav'), os.path.join(d, 'plain.ref.ogg'))
        os.makedirs(os.path.join(d, 'Музыка (2007)'))
        cases = [
            # input, arguments, expected output
            ('Песня.wav', ['-o', 'Ария — концерт.ogg'], 'Ария — концерт.ogg'),
            ('Ωδή.wav', [], 'Ωδή.ogg'),
            ('音楽 ファイル.wav', [], '音楽 ファイル.ogg'),
            ('Музыка (2007)/Ёлка.wav', [], 'Музыка (2007)/Ёлка.ogg'),
        ]
        for name, args, expected in cases:
            with self.subTest(name=name):
                shutil.copy(os.path.join(d, 'plain.wav'), os.path.join(d, name))
                r = oggenc(['--quiet', '-q0'] + args + [name.replace('/', '\\')], d)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(os.path.isfile(os.path.join(d, expected)), listing(d))
                self.assertSameAudio(os.path.join(d, expected), os.path.join(d, 'plain.ref.ogg'), name)
        r = oggenc(['Нет такого файла.wav'], d)
        self.assertOneErrorLine(r, 2, 'cannot open')


# ------------------------------------------------------------------------------------------------
# The transcoding script's pipe, with the lame.exe we ship, run by Wine's cmd

class pipe(WineTestCase):
    # The script's command (without the loop variable), and the same pipe without start.
    SCRIPT_LINE = '@start /B /WAIT /LOW lame --decode "%s.mp3" - | oggenc --quiet -q0 -o "%s.ogg" -'
    PLAIN_LINE = 'lame --decode "%s.mp3" - | oggenc --quiet -q0 -o "%s.ogg" -'

    @classmethod
    def setUpClass(cls):
        cls.dir = fresh_dir('pipe')
        shutil.copy(TOOLS.lame, os.path.join(cls.dir, 'lame.exe'))
        shutil.copy(TOOLS.oggenc, os.path.join(cls.dir, 'oggenc.exe'))

    def run_batch(self, lines):
        with open(os.path.join(self.dir, 'run.bat'), 'wb') as f:
            f.write(('\r\n'.join(lines) + '\r\n').encode('ascii'))
        return wine(['cmd.exe', '/c', 'run.bat'], self.dir)

    def make_mp3(self, name, channels, rate, seconds):
        wf.write_wav(os.path.join(self.dir, name + '.src.wav'), wf.synth(seconds, channels, rate, seed=rate),
                     channels, rate)
        r = wine([TOOLS.lame, '--quiet', '-V2', name + '.src.wav', name + '.mp3'], self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        os.remove(os.path.join(self.dir, name + '.src.wav'))

    def test_script_pipe_encodes_what_lame_decodes(self):
        for name, channels, rate, line in (('stereo song', 2, 44100, self.SCRIPT_LINE),
                                          ('mono 22k (live)', 1, 22050, self.SCRIPT_LINE),
                                          ('plain pipe', 2, 44100, self.PLAIN_LINE)):
            with self.subTest(name=name):
                self.make_mp3(name, channels, rate, 3.0)
                r = self.run_batch([line % (name, name)])
                self.assertFalse(os.path.exists(os.path.join(self.dir, name + '.ogg')), 'unconfirmed')
                self.assertTrue(waiting(self.dir, name + '.ogg'), 'no Ogg; cmd said %r' % r.stderr)
                take_result(self.dir, name + '.ogg')
                ogg = os.path.join(self.dir, name + '.ogg')
                self.assertValidOgg(ogg, channels, rate)
                # The reference: native oggenc on what lame.exe decodes into a file.
                r = wine([TOOLS.lame, '--quiet', '--decode', name + '.mp3', name + '.dec.wav'], self.dir)
                self.assertEqual(r.returncode, 0)
                decoded = os.path.join(self.dir, name + '.dec.wav')
                native_oggenc(decoded, os.path.join(self.dir, name + '.ref.ogg'))
                self.assertEqual(len(decode(ogg)), frames_in(decoded) * channels * 2, 'duration')
                self.assertSameAudio(ogg, os.path.join(self.dir, name + '.ref.ogg'), name)

    def test_mp3_that_lame_cannot_read_gives_no_ogg(self):
        cases = [('empty', b''), ('text', b'not an MP3 file\r\n' * 10),
                 ('truncated', b'ID3\x03\x00\x00\x00\x00\x00\x0a' + b'\x00' * 4)]
        for name, content in cases:
            with self.subTest(name=name):
                with open(os.path.join(self.dir, name + '.mp3'), 'wb') as f:
                    f.write(content)
                r = self.run_batch([self.SCRIPT_LINE % (name, name), 'echo status %ERRORLEVEL%'])
                self.assertFalse(os.path.exists(os.path.join(self.dir, name + '.ogg')))
                self.assertIn(b'status 2', r.stdout)
                self.assertEqual([n for n in listing(self.dir) if n.endswith('.tmp')], [])

    def test_existing_ogg_beside_a_broken_mp3_is_set_aside_untouched(self):
        # Set aside, so that without tag.exe the script's "if EXIST" cannot delete the MP3.
        with open(os.path.join(self.dir, 'kept.mp3'), 'wb') as f:
            f.write(b'broken\r\n')
        with open(os.path.join(self.dir, 'kept.ogg'), 'wb') as f:
            f.write(b'OggS an older file the user has')
        self.run_batch([self.SCRIPT_LINE % ('kept', 'kept')])
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'kept.ogg')))
        [aside] = waiting(self.dir, 'kept.ogg', 'previous')
        with open(os.path.join(self.dir, aside), 'rb') as f:
            self.assertEqual(f.read(), b'OggS an older file the user has')



def noise_wav(path, seconds, channels, rate, seed):
    """Pink noise in swells from near silence to full scale and back, the kind of input on which
    the encoder's peak tracking (the one link between its blocks) keeps changing; made by ffmpeg."""
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                    'anoisesrc=color=pink:amplitude=0.9:sample_rate=%d:duration=%s:seed=%d'
                    % (rate, seconds, seed),
                    '-af', "volume=volume='0.002+0.998*exp(-2.5*mod(t\\,1.7))':eval=frame",
                    '-ac', str(channels), '-c:a', 'pcm_s16le', '-fflags', '+bitexact',
                    '-flags:a', '+bitexact', path], check=True, timeout=TIMEOUT)


class threads(WineTestCase):
    """The blocks of a stream are analyzed on worker threads; the packets must be those of the
    one-thread encoder whatever the number of threads (the test build takes it from
    QUORVANE_TEST_THREADS, also beyond the machine's processors) and whatever the input. The
    reference is Debian's oggenc, which analyzes on one thread."""

    THREAD_COUNTS = ('1', '2', '3', '8')
    CASES = [
        # name, channels, rate, seconds, quality, noise (else wavfixtures' synth)
        ('noise_stereo_44k_q0', 2, 44100, 12, '0', True),
        ('noise_stereo_44k_q-1', 2, 44100, 6, '-1', True),
        ('noise_stereo_48k_q10', 2, 48000, 4, '10', True),
        ('noise_mono_44k_q4', 1, 44100, 6, '4', True),
        ('noise_stereo_8k_q0', 2, 8000, 6, '0', True),
        ('noise_six_channels_32k_q2', 6, 32000, 3, '2', True),
        ('music_mono_22k_q0', 1, 22050, 3, '0', False),
        ('music_stereo_44k_q7', 2, 44100, 3, '7', False),
        # fewer blocks than the threads have room for
        ('music_stereo_44k_20ms', 2, 44100, 0.02, '0', False),
    ]

    @classmethod
    def setUpClass(cls):
        cls.dir = fresh_dir('threads')

    def encode(self, threads, args, input_bytes=None):
        env = dict(os.environ, QUORVANE_TEST_THREADS=threads)
        return winerun.run([TOOLS.wine, TOOLS.oggenc] + args, self.dir, input_bytes=input_bytes, env=env)

    def test_packets_do_not_depend_on_the_threads(self):
        for name, channels, rate, seconds, quality, noise in self.CASES:
            with self.subTest(case=name):
                wav = os.path.join(self.dir, name + '.wav')
                if noise:
                    noise_wav(wav, seconds, channels, rate, seed=len(name))
                else:
                    wf.write_wav(wav, wf.synth(seconds, channels, rate, seed=3), channels, rate)
                reference = os.path.join(self.dir, name + '.ref.ogg')
                native_oggenc(wav, reference, quality)
                for count in self.THREAD_COUNTS:
                    ours = '%s.%s.ogg' % (name, count)
                    r = self.encode(count, ['--quiet', '-q' + quality, '-o', ours, name + '.wav'])
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertSameAudio(os.path.join(self.dir, ours), reference,
                                         '%s on %s threads' % (name, count))

    def test_a_stream_through_a_pipe(self):
        # The stream arrives in pieces of the pipe's size, not in the file's: the blocks leave the
        # encoder at other moments, which must not change them.
        wav = os.path.join(self.dir, 'piped.wav')
        noise_wav(wav, 8, 2, 44100, seed=7)
        reference = os.path.join(self.dir, 'piped.ref.ogg')
        native_oggenc(wav, reference)
        with open(wav, 'rb') as f:
            data = f.read()
        # As lame.exe writes it to a pipe: no length in the header. No MP3 stands beside the
        # targets, so either stream's result is written as the target directly.
        unsized = data[:4] + b'\xff\xff\xff\xff' + data[8:40] + b'\xff\xff\xff\xff' + data[44:]
        self.assertEqual(data[36:40], b'data', 'fixture: a plain 44-byte header')
        for count in ('2', '8'):
            for sized, stream in ((True, data), (False, unsized)):
                with self.subTest(threads=count, sized=sized):
                    target = 'piped.%s.%s.ogg' % (count, sized)
                    r = self.encode(count, ['--quiet', '-q0', '-o', target, '-'], input_bytes=stream)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertWrittenDirectly(self.dir, target)
                    self.assertSameAudio(os.path.join(self.dir, target), reference,
                                         'threads %s, sized %s' % (count, sized))

    def test_a_failed_write_midway_stops_the_threads(self):
        # A write that fails while workers still hold blocks: the program must end with the write
        # error, not hang or crash on blocks the workers are still analyzing.
        wav = os.path.join(self.dir, 'long.wav')
        noise_wav(wav, 20, 2, 44100, seed=11)

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (16 * 1024, 16 * 1024))

        before = listing(self.dir)
        env = dict(os.environ, QUORVANE_TEST_THREADS='8')
        r = winerun.run([TOOLS.wine, TOOLS.oggenc, '-q0', '-o', 'cut.ogg', 'long.wav'],
                        self.dir, preexec=limit, env=env)
        lines = stderr_lines(r)
        self.assertEqual(r.returncode, 3, lines)
        self.assertTrue(lines[-1].startswith('oggenc: cannot write "cut.ogg"'), lines)
        self.assertEqual(listing(self.dir), before)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('group')
    parser.add_argument('--wine', required=True)
    parser.add_argument('--oggenc', required=True)
    parser.add_argument('--lame', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('tests', nargs='*', help='test method names within the group')
    global TOOLS
    TOOLS = parser.parse_intermixed_args()
    TOOLS.oggenc = os.path.abspath(TOOLS.oggenc)
    os.makedirs(TOOLS.work, exist_ok=True)
    for tool in ('oggenc', 'oggdec', 'ogginfo', 'ffmpeg', 'lame'):
        if shutil.which(tool) is None:
            sys.exit('native %s is missing; run scripts/setup.sh' % tool)
    group = globals().get(TOOLS.group)
    if not (isinstance(group, type) and issubclass(group, WineTestCase)):
        sys.exit('unknown group ' + TOOLS.group)
    if TOOLS.tests:
        suite = unittest.TestSuite(group(name) for name in TOOLS.tests)
    else:
        suite = unittest.TestLoader().loadTestsFromTestCase(group)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
