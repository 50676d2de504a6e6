#!/usr/bin/env python3
"""oggenc.exe's command line and inputs under Wine: options, usage and messages, broken WAV headers
from a file and through a pipe, and names in any script.

    oggenc_cli_test.py GROUP --wine WINE_SH --oggenc OGGENC_EXE --lame LAME_EXE --work DIR

GROUP is one of the test classes below (cli, failures, unicode); oggenc_common.py says how the
results are judged.
"""

import os
import shutil
import struct
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oggenc_common import WineTestCase, fresh_dir, listing, main, native_oggenc, ogg_packets, oggenc, wf  # noqa: E402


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


if __name__ == '__main__':
    main()
