"""What the groups of oggenc.exe's tests share: running it under Wine, Debian's native oggenc,
oggdec and ogginfo as the judges, the folder's files of the protocol with tag.exe, and the checks
built on them.

    oggenc_cli_test.py | oggenc_audio_test.py | oggenc_output_test.py
        GROUP --wine WINE_SH --oggenc OGGENC_EXE --lame LAME_EXE --work DIR [TEST...]

GROUP is one of the test classes of the file. The reference encoder is Debian's native oggenc on
the same WAV; results are decoded by native oggdec and validated by native ogginfo, so nothing here
trusts our own program's view of its output. Every fixture is synthesized at run time
(wavfixtures.py): the MP3s that the script's pipe decodes by the lame.exe we ship, an MP3 that only
has to stand beside a target by Debian's lame.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source folder clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'wine'))
import wavfixtures as wf  # noqa: E402
import winerun  # noqa: E402

TOOLS = argparse.Namespace()  # the command line, filled in by main()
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


def main():
    """Runs one group (a test class) of the calling file, or the named tests of it."""
    parser = argparse.ArgumentParser()
    parser.add_argument('group')
    parser.add_argument('--wine', required=True)
    parser.add_argument('--oggenc', required=True)
    parser.add_argument('--lame', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('tests', nargs='*', help='test method names within the group')
    parser.parse_intermixed_args(namespace=TOOLS)
    TOOLS.oggenc = os.path.abspath(TOOLS.oggenc)
    os.makedirs(TOOLS.work, exist_ok=True)
    for tool in ('oggenc', 'oggdec', 'ogginfo', 'ffmpeg', 'lame'):
        if shutil.which(tool) is None:
            sys.exit('native %s is missing; run scripts/setup.sh' % tool)
    group = getattr(sys.modules['__main__'], TOOLS.group, None)
    if not (isinstance(group, type) and issubclass(group, WineTestCase)):
        sys.exit('unknown group ' + TOOLS.group)
    if TOOLS.tests:
        suite = unittest.TestSuite(group(name) for name in TOOLS.tests)
    else:
        suite = unittest.TestLoader().loadTestsFromTestCase(group)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
