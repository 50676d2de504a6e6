#!/usr/bin/env python3
"""What oggenc.exe encodes under Wine, against Debian's native oggenc: every sample format and
channel layout, WAV chunks and data sizes from files and through a pipe, and the packets whatever
the number of worker threads.

    oggenc_audio_test.py GROUP --wine WINE_SH --oggenc OGGENC_EXE --lame LAME_EXE --work DIR

GROUP is one of the test classes below (formats, streaming, threads); oggenc_common.py says how the
results are judged.
"""

import array
import math
import os
import resource
import signal
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oggenc_common import (TIMEOUT, TOOLS, WineTestCase, decode, fresh_dir, listing, main,  # noqa: E402
                           native_oggenc, oggenc, stderr_lines, wf, winerun)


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
# Worker threads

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


if __name__ == '__main__':
    main()
