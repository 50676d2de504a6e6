#!/usr/bin/python3
"""quorv_ogg.bat over songs whose names the console cannot spell.

    names_test.py WINE_WRAPPER WRITE_SCRIPT_EXE LAME_EXE OGGENC_EXE TAG_EXE WORK_DIR [TEST...]

The script's loop reads dir's output through a code page, so the tools get "Bjork" for "Björk",
"???" for "ハロー", and under Wine's cmd "Êèíî" for "Кино". Each row of the table is a music
folder that the real script runs over twice under Wine's cmd, with the three tools beside it.
After each run, every song is either
- converted: its MP3 is gone, and the Ogg under the MP3's real name holds exactly the samples
  Debian's lame decodes from that MP3, with every tag field and picture mutagen reads in it; or
- kept: its MP3 is there as it was (a tool may have made it read-only, then with its hidden
  note beside it), no Ogg of it was left, and the script's output says why;
and nothing else in the folder changed, but for the tools' hidden quorvane.state in each folder
where a song was converted (and in no other). A name that stands for more than one song reaches
the loop once for each of them, and each converts in its turn. The second run changes nothing
more.
Must run inside tests/wine/session.sh (LC_ALL=ru_RU.UTF-8: ANSI code page 1251).
"""

import os
import shutil
import sys
import unittest

from mutagen.id3 import APIC, ID3, TIT2, TPE1

sys.dont_write_bytecode = True
import safety_common as st  # noqa: E402  (its running and judging of the script)

SONGS = {}  # length in seconds -> MP3 bytes, made once


def song(index):
    """A tagged MP3 of its own length, so that a conversion of another song cannot pass."""
    if index not in SONGS:
        scratch = os.path.join(st.WORK, "songs")
        os.makedirs(scratch, exist_ok=True)
        wav, mp3 = os.path.join(scratch, f"{index}.wav"), os.path.join(scratch, f"{index}.mp3")
        st.synth_wav(wav, 1.0 + 0.35 * index, rate=22050, channels=1, seed=index + 3)
        st.lame(wav, mp3, "-b", "48")
        tags = ID3()
        tags.add(TIT2(encoding=3, text=f"Песня номер {index}"))
        tags.add(TPE1(encoding=3, text="Sigur Rós"))
        tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="Обложка", data=st.read(st.FIX.cover)))
        tags.save(mp3, v2_version=4)
        SONGS[index] = st.read(mp3)
    return SONGS[index]


# Each row: the songs (path below the music folder without ".mp3", and the outcome). "kept": a
# name that the console made ambiguous, which the tools may protect (read-only, with the note)
# but must not decode; "kept:TEXT": a song whose name never reaches the tools, which stays
# untouched, TEXT what the script's output must say instead of KEPT_MESSAGE.
ROWS = {
    "accented file and folder names": [
        ("Mylène Farmer - Désenchantée", "converted"),
        ("Motörhead", "converted"),
        ("Sigur Rós/Hoppípolla", "converted"),
        ("Sigur Rós/Ágætis byrjun/Svefn-g-englar", "converted"),
    ],
    "CJK names of one length beside ASCII songs that their pattern matches": [
        ("abc", "converted"),
        ("ハロー", "converted"),  # both arrive as "???": each in its turn of the loop
        ("ヘロー", "converted"),
        ("xy", "converted"),
        ("雨音", "converted"),   # "??" stands for it alone: xy's name stays "xy"
        ("🎵 Intro", "converted"),  # two UTF-16 units, "?? Intro"
        ("ab Intro", "converted"),
    ],
    "Björk beside a different Bjork": [
        ("Björk", "converted"),   # taken once its namesake Bjork is gone
        ("Bjork", "converted"),   # the exact name goes first
        ("Elsewhere/Björk", "converted"),  # ø has the best-fit o too: each in its turn
        ("Elsewhere/Bjørk", "converted"),
    ],
    "folders whose accented names give one best-fit name": [
        ("Café/song", "converted"),  # both arrive as "Cafe\\song": each in its turn
        ("Cafè/song", "converted"),
        ("Café/only here", "converted"),
        ("Sigur Ros/Untitled", "converted"),   # the ASCII folder exists as named
        ("Sigur Rós/Untitled", "converted"),   # taken once its namesake is gone
    ],
    "Cyrillic, which Wine's cmd hands over as Latin-1 letters": [
        ("Кино - Группа крови", "converted"),
        ("Ария/Беспечный ангел", "converted"),
    ],
    # cmd's %~dpnS drops a folder's trailing dot: both songs arrive as "Album\\song.mp3". dir
    # itself lists Album's files in place of those of "Album." (it asks for "Album.\\*", which
    # Windows and Wine read as "Album\\*"), so a song of "Album." without a namesake in "Album"
    # is never handed to the tools: it must stay untouched.
    "a folder Album. beside Album": [
        ("Album/song", "converted"),
        ("Album./song", "converted"),
        ("Album./other", "kept:"),
    ],
    # Wine's cmd expands %~dpnS to nothing for a path over 260 characters.
    "a path longer than 260 characters": [
        ("/".join(f"Очень длинное имя папки номер {i}" for i in range(9)) + "/deep song", "kept:260"),
        ("short song", "converted"),
    ],
}

# What the script's output must say about a kept song, unless its row says otherwise.
KEPT_MESSAGE = "not clear which one is meant"


def place_row(music, row):
    songs = []
    for index, (name, outcome) in enumerate(row):
        path = os.path.join(music, *name.split("/")) + ".mp3"
        os.makedirs(os.path.dirname(path), exist_ok=True)
        st.write(path, song(index + 1))
        songs.append((name, outcome, song(index + 1)))
    return songs


def tree(music):
    """Every file below music with its bytes' md5, the tools, the script and tag.exe's report
    (which damaged_songs_test.py judges) left out."""
    files = {}
    for folder, _, names in os.walk(music):
        for name in names:
            rel = os.path.relpath(os.path.join(folder, name), music)
            if rel not in st.TOOL_FILES and rel != st.REPORT:
                files[rel] = st.md5(os.path.join(folder, name))
    return files


class Judge:
    def __init__(self, test, music, songs):
        self.test, self.music, self.songs = test, music, songs
        self.before = tree(music)

    def check(self, log):
        t = self.test
        expected = dict(self.before)
        allowed = set()
        frames = {}  # state file -> the lengths of the songs converted in its folder
        for name, outcome, data in self.songs:
            mp3 = os.path.join(*name.split("/")) + ".mp3"
            ogg = os.path.join(*name.split("/")) + ".ogg"
            with t.subTest(song=name):
                if outcome == "converted":
                    t.assertFalse(os.path.exists(os.path.join(self.music, mp3)), f"{mp3} is still there\n{log}")
                    samples = self.converted(os.path.join(self.music, ogg), data, log)
                    del expected[mp3]
                    expected[ogg] = None  # checked above
                    frames.setdefault(os.path.join(os.path.dirname(mp3), st.STATE), set()).add(samples)
                else:
                    said = outcome.partition(":")[2] if ":" in outcome else KEPT_MESSAGE
                    t.assertIn(said, log, f"{mp3} was kept without a word")
                    t.assertTrue(os.path.exists(os.path.join(self.music, mp3)), f"{mp3} was deleted\n{log}")
                    t.assertEqual(st.read(os.path.join(self.music, mp3)), data, f"{mp3} changed")
                    t.assertFalse(os.path.exists(os.path.join(self.music, ogg)),
                                  f"an Ogg of {mp3} was left\n{log}")
                    read_only = os.stat(os.path.join(self.music, mp3)).st_mode & 0o222 == 0
                    if ":" in outcome:
                        # The tools never get its name: nothing of theirs reaches it.
                        t.assertFalse(read_only, f"{mp3} was made read-only")
                        continue
                    if read_only:
                        # A flag without our note is one that no later run would clear.
                        t.assertTrue(os.path.isfile(os.path.join(self.music, mp3 + st.NOTE)),
                                     f"{mp3} was made read-only without its note")
                    allowed.add(mp3 + st.NOTE)
        for state, lengths in frames.items():
            with t.subTest(state=state):
                self.state(os.path.join(self.music, state), lengths)
            expected[state] = None  # checked above; the second run must keep it
        after = tree(self.music)
        for rel in allowed:
            after.pop(rel, None)
        t.assertEqual(set(after), set(expected), f"files added or lost\n{log}")
        for rel, digest in expected.items():
            if digest is not None:
                t.assertEqual(after[rel], digest, f"{rel} changed")
        return after

    def state(self, path, lengths):
        """The folder's state file records the decoding and the encoding of the songs converted
        there, and of no other song (each song has a length of its own)."""
        t = self.test
        t.assertTrue(os.path.isfile(path), f"no {path}")
        t.assertTrue(st.dos_attributes(path) & st.HIDDEN, f"{path} is not hidden")
        st.state_is_ours(t, os.path.dirname(path))
        records = [line.split() for line in st.read(path).split(b"\r\n")[1:] if line]
        t.assertEqual({int(r[3]) for r in records if r[0] == b"decoded"}, lengths, f"{path}: songs decoded")
        t.assertEqual({int(r[3]) for r in records if r[0] == b"encoded"}, lengths, f"{path}: songs encoded")

    def converted(self, ogg, data, log):
        t = self.test
        t.assertTrue(os.path.exists(ogg), f"no {ogg}\n{log}")
        scratch = os.path.join(st.WORK, "judge")
        os.makedirs(scratch, exist_ok=True)
        samples, channels = st.decoded_samples_of_mp3(data, scratch)
        t.assertEqual(st.samples_of_ogg(ogg, channels), samples, f"{ogg} is no complete conversion of its MP3")
        texts, pictures = st.expected_fields(data, scratch)
        tags = st.OggVorbis(ogg)
        values = {v for key in tags.keys() for v in tags[key]}
        t.assertEqual(tags.get("encodedby"), [st.ENCODED_BY])
        t.assertLessEqual(texts, values, f"{ogg} lost tag fields")
        got = [st.Picture(st.base64.b64decode(v)).data for v in tags.get("metadata_block_picture", [])]
        t.assertEqual(got, pictures, f"{ogg} lost pictures")
        return samples


class EveryName(unittest.TestCase):
    """One folder per row, the script run twice over it."""

    def run_row(self, row_name):
        music = st.fresh_folder("names_" + str(list(ROWS).index(row_name)))
        st.install_script(music)
        judge = Judge(self, music, place_row(music, ROWS[row_name]))
        log = st.run_script(music)
        first = judge.check(log)
        log = st.run_script(music)
        second = judge.check(log)
        self.assertEqual(second, first, f"the second run changed files\n{log}")

    def test_accented_names(self):
        self.run_row("accented file and folder names")

    def test_cjk_names_beside_ascii_songs(self):
        self.run_row("CJK names of one length beside ASCII songs that their pattern matches")

    def test_bjork_beside_bjork(self):
        self.run_row("Björk beside a different Bjork")

    def test_folders_of_one_best_fit_name(self):
        self.run_row("folders whose accented names give one best-fit name")

    def test_cyrillic_under_wine(self):
        self.run_row("Cyrillic, which Wine's cmd hands over as Latin-1 letters")

    def test_a_folder_with_a_trailing_dot(self):
        self.run_row("a folder Album. beside Album")

    def test_a_path_longer_than_260_characters(self):
        self.run_row("a path longer than 260 characters")


def main():
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    st.WINE, st.WRITE_SCRIPT, st.LAME, st.OGGENC, st.TAG, st.WORK = (os.path.abspath(a) for a in sys.argv[1:7])
    shutil.rmtree(st.WORK, ignore_errors=True)
    os.makedirs(st.WORK)
    st.FIX = st.Fixtures(os.path.join(st.WORK, "fixtures"))
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[7:]])


if __name__ == "__main__":
    main()
