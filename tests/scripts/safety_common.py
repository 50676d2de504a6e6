"""What quorv_ogg.bat's safety tests share: the script's own text run under Wine's cmd.exe with
the three tools beside it (the Portable layout), and the judging of what it left.

The groups (damaged_songs_test.py, interrupted_runs_test.py, unusual_files_test.py) take one
command line:

    GROUP_test.py WINE_WRAPPER WRITE_SCRIPT_EXE LAME_EXE OGGENC_EXE TAG_EXE HOLD_FILE_EXE WORK_DIR
                  [TEST_CLASS...]

Their songs lie one per folder, mostly each with and without a known-good Ogg file beside the MP3
(an earlier conversion of the undamaged song). After a run, for every MP3 exactly one of these
holds (Judge):
- converted: the MP3 is gone, and x.ogg holds exactly the samples Debian's lame decodes from it,
  with every tag field and picture that mutagen reads in it, and nothing else was left behind;
- kept: the MP3 is there as it was, x.ogg is byte for byte what was there before (or absent), and
  nothing but tag.exe's hidden read-only note was added.
Fixtures are made with Debian's lame, mutagen or byte by byte (safety_fixtures.py); results are
checked with Debian's lame, oggdec and mutagen, never with the tools under test.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""
import array
import base64
import math
import os
import re
import shutil
import subprocess
import sys
import unittest
import wave

from mutagen.flac import Picture
from mutagen.mp3 import MP3
from mutagen.oggvorbis import OggVorbis

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import winerun  # noqa: E402
from winerun import read, write  # noqa: E402
# Also for names_test.py and tag_frames_test.py, which take them from here.
from safety_fixtures import (Fixtures, decoded_samples_of_mp3, first_frame, junk, lame, md5,  # noqa: E402,F401
                             syncsafe, synth_wav)

WINE = WRITE_SCRIPT = LAME = OGGENC = TAG = HOLD = WORK = None
ENCODED_BY = "Quorvane (MP3 to OGG)"
NOTE = ".quorvane-readonly"  # tag.exe's hidden note beside an MP3 it made read-only
# What oggenc leaves beside x.ogg for tag.exe: the earlier x.ogg set aside, and its new result.
SIDECAR = re.compile(r"^(?P<target>.+)\.[0-9a-f]{16}\.quorvane-(?P<kind>previous|new)$")
FIX = None  # the Fixtures, made by main()


# ---------------------------------------------------------------------------------------------
# Damaged songs that more than one group takes

def cut_in_half():
    return FIX.vbr[:len(FIX.vbr) // 2]


def header_then_zeros():
    at = first_frame(FIX.cbr)
    return FIX.cbr[:at + 4] + bytes(60_000)


def junk_before_the_audio():
    at = first_frame(FIX.vbr)
    return FIX.vbr[:at] + junk(1 << 20, 2) + FIX.vbr[at:]


def audio_of(data):
    """The frames of one of the fixtures, without its ID3v2 tag."""
    return data[first_frame(data):]


def rate_change_midway():
    """A song whose audio changes sample rate halfway: LAME's decoder stops there, and the song
    must be kept."""
    return FIX.cbr + audio_of(FIX.mpeg25_bare)


def random_bytes():
    return junk(50_000, 3)


# ---------------------------------------------------------------------------------------------
# Running the script and judging what it left

def install_script(music, tag="present", **tools):
    """The installer's quorv_ogg.bat with the tools beside it. tag (and lame, oggenc): "present",
    "absent", or "blocked" (a program that cannot start, as when an antivirus has emptied it)."""
    scratch = os.path.dirname(os.path.abspath(music))
    winerun.run([WINE, WRITE_SCRIPT, "quorv_ogg.bat"], scratch, check=True)
    text = read(os.path.join(scratch, "quorv_ogg.bat"))
    # Wine 8's cmd runs a loop body opened with "do @(" only once, unexpanded (on Windows it is
    # valid), so the script under Wine opens it with "do (": that one byte and nothing else.
    first, rest = text.split(b"\r\n", 1)
    assert first.endswith(b" do @("), first
    write(os.path.join(music, "quorv_ogg.bat"), first[:-2] + b"(\r\n" + rest)
    for tool, name in ((LAME, "lame.exe"), (OGGENC, "oggenc.exe"), (TAG, "tag.exe")):
        shutil.copyfile(tool, os.path.join(music, name))
    for name, state in dict(tools, tag=tag).items():
        if state == "absent":
            os.remove(os.path.join(music, name + ".exe"))
        elif state == "blocked":
            write(os.path.join(music, name + ".exe"), b"")


TOOL_FILES = {"quorv_ogg.bat", "lame.exe", "oggenc.exe", "tag.exe"}
REPORT = "quorv_ogg - отчёт.txt"  # tag.exe's report, in the folder the script started in
# The tools' hidden record of a folder's conversions (the proof that an Ogg is its MP3's); it
# stays in every folder where they ran. state_is_ours() checks it.
STATE = "quorvane.state"
KEPT, DAMAGED = "MP3 сохранён: ", "Преобразован, несмотря на повреждения: "


# The script runs with the system folder alone on its search path: tests of other groups install
# the tools into the session's Windows folder for a while, and a run that lacks a tool here must
# not find one there.
SCRIPT_COMMAND = ["cmd.exe", "/c", r"set PATH=C:\windows\system32&&quorv_ogg.bat"]


def run_script(music, preexec=None, env=None):
    """env: more environment variables, such as the test build's seams (QUORVANE_TEST_STOP)."""
    p = winerun.run([WINE, *SCRIPT_COMMAND], music, preexec=preexec,
                    env=dict(os.environ, **env) if env else None)
    return p.stdout.decode("cp866", "replace") + p.stderr.decode("cp866", "replace")


def listing(folder):
    return sorted(set(os.listdir(folder)) - TOOL_FILES - {REPORT, STATE})


def state_is_ours(test, folder):
    """A state file, where there is one, holds nothing but our header and checked records."""
    path = os.path.join(folder, STATE)
    if not os.path.exists(path):
        return
    lines = read(path).split(b"\r\n")
    test.assertEqual(lines[0], b"QUORVANE-STATE 1", path)
    record = re.compile(rb"^(decoded [0-9a-f]{32} [0-9a-f]{32} \d+ \d+ \d+|encoded [0-9a-f]{32} [0-9a-f]{32} \d+"
                        rb"|temporary [0-9a-f]{32}|released [0-9a-f]{32}|aside [0-9a-f]{32} [0-9a-f]{32})"
                        rb" #[0-9a-f]{8}$")
    for line in lines[1:-1]:
        test.assertRegex(line, record, path)
    test.assertEqual(lines[-1], b"", f"{path} ends inside a record")


def report_entries(folder):
    """The report's entries: {song path in lower case: (label, text of the entry)}."""
    data = read(os.path.join(folder, REPORT))
    assert data.startswith(b"\xef\xbb\xbf"), "the report has no byte order mark"
    entries, song = {}, None
    for line in data[3:].decode("utf-8").split("\r\n"):
        label = next((l for l in (KEPT, DAMAGED) if line.startswith(l)), None)
        if label:
            song = line[len(label):].lower()
            entries[song] = (label, line)
        elif song and line.startswith("  "):
            entries[song] = (entries[song][0], entries[song][1] + "\n" + line)
    return entries


def report_leftovers(folder):
    """What tag.exe left beside its report under the report's name (its lock, its new text)."""
    return [n for n in os.listdir(folder) if n.startswith(REPORT + ".")]


def same_audio(mp3_bytes, ogg, scratch):
    """Whether the Ogg holds the audio that Debian's lame decodes from the MP3: a lossy copy
    follows it sample for sample (correlation near 1), another song does not (near 0)."""
    src, out = os.path.join(scratch, "judge.mp3"), os.path.join(scratch, "judge.wav")
    write(src, mp3_bytes)
    subprocess.run(["lame", "--quiet", "--decode", src, out], check=True)
    with wave.open(out) as w:
        reference = array.array("h", w.readframes(w.getnframes()))
    decoded = array.array("h", subprocess.run(["oggdec", "--quiet", "--raw", "-o", "-", ogg], capture_output=True,
                                              check=True).stdout)
    if len(decoded) != len(reference) or not reference:
        return False
    step = 7  # every 7th sample is plenty, and keeps it quick
    a, b = reference[::step], decoded[::step]
    dot = sum(x * y for x, y in zip(a, b))
    norms = math.sqrt(sum(x * x for x in a) * sum(y * y for y in b))
    return norms > 0 and dot / norms > 0.9


def samples_of_ogg(ogg, channels):
    raw = subprocess.run(["oggdec", "--quiet", "--raw", "-o", "-", ogg], capture_output=True,
                         check=True).stdout
    return len(raw) // (2 * channels)


def expected_fields(mp3_bytes, scratch):
    """Every text value and picture mutagen reads in the MP3."""
    src = os.path.join(scratch, "judge.mp3")
    write(src, mp3_bytes)
    audio = MP3(src)
    texts, pictures = set(), []
    for frame in (audio.tags or {}).values():
        if frame.FrameID == "APIC":
            pictures.append(frame.data)
        elif frame.FrameID in ("TRCK", "TPOS"):  # "7/12" arrives as a number and a total
            texts.update(part for t in frame.text for part in str(t).split("/") if part)
        elif hasattr(frame, "text"):
            texts.update(str(t) for t in frame.text if str(t))
    return texts, pictures


class Judge:
    """Checks one MP3 after a run against the rule for its row."""

    def __init__(self, test, folder, name, mp3_bytes, ogg_before):
        self.test, self.folder, self.name = test, folder, name
        self.mp3 = os.path.join(folder, name + ".mp3")
        self.ogg = os.path.join(folder, name + ".ogg")
        self.mp3_bytes = mp3_bytes
        self.audio_bytes = mp3_bytes  # the MP3 whose decoding by Debian's lame the Ogg must hold
        self.ogg_before = ogg_before  # md5 or None
        self.listing_before = listing(folder)

    def kept(self, log, leftovers=False):
        """leftovers: a killed run may leave temporary files (NAME.ogg.<number>.tmp) behind, and
        oggenc's result waiting beside NAME.ogg."""
        t = self.test
        t.assertTrue(os.path.exists(self.mp3), f"{self.name}.mp3 was deleted\n{log}")
        t.assertEqual(read(self.mp3), self.mp3_bytes, f"{self.name}.mp3 changed")
        if self.ogg_before is None:
            t.assertFalse(os.path.exists(self.ogg), f"an unverified {self.name}.ogg was left\n{log}")
        else:
            t.assertTrue(os.path.exists(self.ogg), f"the earlier {self.name}.ogg is gone\n{log}")
            t.assertEqual(md5(self.ogg), self.ogg_before, f"the earlier {self.name}.ogg was changed\n{log}")
        added = set(listing(self.folder)) - set(self.listing_before) - {self.name + ".mp3" + NOTE}
        if leftovers:
            added = {n for n in added if not (n.startswith(self.name + ".ogg.") and n.endswith(".tmp"))
                     and n not in self.sidecars("new")}
        t.assertEqual(added, set(), f"left behind\n{log}")

    def kept_beside(self, log):
        """The MP3 and the earlier Ogg stay as they were; the new conversion, complete as far as
        LAME decodes the MP3, waits beside it under its documented name."""
        t = self.test
        t.assertTrue(os.path.exists(self.mp3), f"{self.name}.mp3 was deleted\n{log}")
        t.assertEqual(read(self.mp3), self.mp3_bytes, f"{self.name}.mp3 changed")
        t.assertEqual(md5(self.ogg), self.ogg_before, f"the earlier {self.name}.ogg was replaced\n{log}")
        waiting = self.sidecars("new")
        t.assertEqual(len(waiting), 1, f"the new conversion does not wait beside it\n{log}")
        scratch = os.path.join(WORK, "judge")
        os.makedirs(scratch, exist_ok=True)
        samples, channels = decoded_samples_of_mp3(self.audio_bytes, scratch)
        t.assertEqual(samples_of_ogg(os.path.join(self.folder, waiting[0]), channels), samples)
        added = set(listing(self.folder)) - set(self.listing_before) - {self.name + ".mp3" + NOTE, waiting[0]}
        t.assertEqual(added, set(), f"left behind\n{log}")
        return waiting[0]

    def sidecars(self, kind):
        return sorted(n for n in listing(self.folder)
                      if (m := SIDECAR.match(n)) and m["target"] == self.name + ".ogg" and m["kind"] == kind)

    def is_confirmed(self, path):
        """path holds a complete conversion of the MP3, tagged by tag.exe: as many samples as
        LAME decodes from it, and the same audio."""
        scratch = os.path.join(WORK, "judge")
        os.makedirs(scratch, exist_ok=True)
        samples, channels = decoded_samples_of_mp3(self.audio_bytes, scratch)
        try:
            return (samples_of_ogg(path, channels) == samples and
                    OggVorbis(path).get("encodedby") == [ENCODED_BY] and
                    same_audio(self.audio_bytes, path, scratch))
        except Exception:  # not even an Ogg Vorbis file
            return False

    def safe(self, log, sound):
        """After a run without a working tag.exe (absent, stopped at some step, unable to protect):
        the MP3 is there unchanged unless a confirmed x.ogg stands beside it (only a sound MP3 can
        have one); whatever stands under x.ogg is confirmed or the earlier Ogg; the earlier Ogg is
        under its name or set aside; nothing else was added but tag.exe's note, oggenc's result
        waiting beside x.ogg and temporary files."""
        t = self.test
        confirmed = sound and os.path.exists(self.ogg) and self.is_confirmed(self.ogg)
        if os.path.exists(self.mp3):
            t.assertEqual(read(self.mp3), self.mp3_bytes, f"{self.name}.mp3 changed")
        else:
            t.assertTrue(confirmed, f"{self.name}.mp3 was deleted without a confirmed {self.name}.ogg\n{log}")
        if os.path.exists(self.ogg) and not confirmed:
            t.assertEqual(md5(self.ogg), self.ogg_before,
                          f"an unconfirmed file stands under {self.name}.ogg\n{log}")
        aside = [os.path.join(self.folder, n) for n in self.sidecars("previous")]
        for path in aside:
            t.assertTrue(md5(path) == self.ogg_before or (sound and self.is_confirmed(path)),
                         f"{os.path.basename(path)} is neither the earlier Ogg nor a conversion")
        if self.ogg_before is not None and not confirmed:
            t.assertIn(self.ogg_before, [md5(p) for p in aside + ([self.ogg] if os.path.exists(self.ogg) else [])],
                       f"the earlier {self.name}.ogg is lost\n{log}")
        added = set(listing(self.folder)) - set(self.listing_before) - {self.name + ".ogg", self.name + ".mp3" + NOTE}
        added = {n for n in added if not SIDECAR.match(n) and not (n.startswith(self.name + ".ogg.") and n.endswith(".tmp"))}
        t.assertEqual(added, set(), f"left behind\n{log}")

    def converted(self, log, mp3_stays=False, earlier_aside=False):
        """earlier_aside: the earlier Ogg may stay set aside, its content kept (a run stopped
        between putting the conversion in place and removing it, where the MP3 was unprotected
        and so deleted at once: no later run visits the song)."""
        t = self.test
        if mp3_stays:
            t.assertTrue(os.path.exists(self.mp3), f"{self.name}.mp3 was deleted\n{log}")
        else:
            t.assertFalse(os.path.exists(self.mp3), f"{self.name}.mp3 is still there\n{log}")
        t.assertTrue(os.path.exists(self.ogg), f"no {self.name}.ogg\n{log}")
        scratch = os.path.join(WORK, "judge")
        os.makedirs(scratch, exist_ok=True)
        samples, channels = decoded_samples_of_mp3(self.audio_bytes, scratch)
        t.assertEqual(samples_of_ogg(self.ogg, channels), samples, f"{self.name}.ogg is no complete conversion")
        t.assertTrue(same_audio(self.audio_bytes, self.ogg, scratch), f"{self.name}.ogg holds other audio")
        texts, pictures = expected_fields(self.audio_bytes, scratch)
        ogg = OggVorbis(self.ogg)
        values = {v for key in ogg.keys() for v in ogg[key]}
        t.assertEqual(ogg.get("encodedby"), [ENCODED_BY])
        t.assertLessEqual(texts, values, f"{self.name}.ogg lost tag fields")
        got = [Picture(base64.b64decode(v)).data for v in ogg.get("metadata_block_picture", [])]
        t.assertEqual(got, pictures, f"{self.name}.ogg lost pictures")
        t.assertNotEqual(md5(self.ogg), self.ogg_before)
        expected = set(self.listing_before) - ({self.name + ".mp3"} if not mp3_stays else set())
        expected.add(self.name + ".ogg")
        if earlier_aside:
            expected |= {n for n in self.sidecars("previous") if md5(os.path.join(self.folder, n)) == self.ogg_before}
        t.assertEqual(set(listing(self.folder)), expected, f"left behind\n{log}")


def place(folder, name, mp3_bytes, with_ogg):
    write(os.path.join(folder, name + ".mp3"), mp3_bytes)
    if with_ogg:
        shutil.copyfile(FIX.good_ogg, os.path.join(folder, name + ".ogg"))
        return md5(os.path.join(folder, name + ".ogg"))
    return None


def fresh_folder(name):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def four_songs(test, music):
    """A sound MP3 and one that must be kept (audio that LAME's decoder would skip after a change
    of sample rate), each with and without an earlier Ogg, one folder each."""
    judges = []
    for kind, data in (("good", FIX.cbr), ("damaged", rate_change_midway())):
        for with_ogg in (False, True):
            folder = os.path.join(music, kind + ("-ogg" if with_ogg else ""))
            os.makedirs(folder)
            judges.append((Judge(test, folder, "song", data, place(folder, "song", data, with_ogg)), kind == "good"))
    return judges


def second_run_settles(judges, music, earlier_aside=False):
    """A run with every tool in place converts the sound songs and keeps the damaged ones, each
    with its earlier Ogg back under its name and nothing left behind."""
    install_script(music)
    log = run_script(music)
    for judge, sound in judges:
        with judge.test.subTest(song=judge.folder, run="second"):
            if sound:
                judge.converted(log, earlier_aside=earlier_aside)
            else:
                judge.kept(log)


def dos_attributes(path):
    """Wine keeps the hidden and system flags in this extended attribute."""
    try:
        return int(os.getxattr(path, "user.DOSATTRIB").split(b"\0")[0], 16)
    except OSError:
        return 0


HIDDEN, SYSTEM = 0x2, 0x4


def main(doc):
    """Runs the calling group file's classes (all, or those named) over fixtures made anew."""
    global WINE, WRITE_SCRIPT, LAME, OGGENC, TAG, HOLD, WORK, FIX
    if len(sys.argv) < 8:
        sys.exit(doc)
    WINE, WRITE_SCRIPT, LAME, OGGENC, TAG, HOLD, WORK = (os.path.abspath(a) for a in sys.argv[1:8])
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    FIX = Fixtures(os.path.join(WORK, "fixtures"))
    unittest.main(module="__main__", argv=[sys.argv[0], "-v", *sys.argv[8:]])
