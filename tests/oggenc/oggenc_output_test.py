#!/usr/bin/env python3
"""oggenc.exe's output under Wine: all or nothing, a result that waits beside the Ogg of an MP3 for
tag.exe, and the transcoding script's pipe with the lame.exe we ship.

    oggenc_output_test.py GROUP --wine WINE_SH --oggenc OGGENC_EXE --lame LAME_EXE --work DIR

GROUP is one of the test classes below (output, pending, pipe); oggenc_common.py says how the
results are judged.
"""

import os
import resource
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oggenc_common import (NOTE, STATE, TIMEOUT, TOOLS, WineTestCase, decode, frames_in, fresh_dir,  # noqa: E402
                           listing, main, native_oggenc, oggenc, place_mp3, read_only, stderr_lines,
                           take_result, waiting, wf, wine)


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


if __name__ == '__main__':
    main()
