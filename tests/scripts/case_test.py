#!/usr/bin/python3
"""quorv_ogg.bat on a folder where case matters: two names that differ by case alone are two songs.

    case_test.py WINE_WRAPPER WRITE_SCRIPT_EXE LAME_EXE OGGENC_EXE TAG_EXE WORK_DIR

Every folder under Wine is such a folder (so are case-sensitive folders on Windows and some
shares): Song.mp3 and song.mp3 stand side by side, while a lookup of Song.ogg finds song.ogg when
only that one exists, and cmd's "if EXIST" with it. The script's own text runs under Wine's cmd
with the three tools beside it. Judged by the files: every MP3 is there byte for byte, or gone
with an Ogg under its own name that holds its own audio (Debian's lame and oggdec); no Ogg that
stood there is lost or changed unless it became the conversion of its own song.
Must run inside tests/wine/session.sh.
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import unittest
import wave

sys.dont_write_bytecode = True  # keep the source folder clean
import safety_common as st  # noqa: E402  (installing and running the script)
from safety_common import install_script, md5, run_script, same_audio  # noqa: E402
from winerun import read, write  # noqa: E402

st.WINE, st.WRITE_SCRIPT, st.LAME, st.OGGENC, st.TAG, WORK = (os.path.abspath(a) for a in sys.argv[1:7])
del sys.argv[1:7]
RATE = 44100


def tone_mp3(path, hertz, seconds):
    """A song of its own: one tone, so that two songs never pass for each other."""
    wav = path + ".wav"
    with wave.open(wav, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<hh", v, v) for v in (
            int(9000 * math.sin(2 * math.pi * hertz * i / RATE)) for i in range(int(seconds * RATE)))))
    subprocess.run(["lame", "--quiet", "-b", "128", wav, path], check=True)
    os.remove(wav)


def tone_ogg(path, hertz, seconds):
    """The user's own Ogg, made by Debian's oggenc: no record of ours proves it."""
    tone_mp3(path + ".mp3", hertz, seconds)
    subprocess.run(["lame", "--quiet", "--decode", path + ".mp3", path + ".wav"], check=True)
    subprocess.run(["oggenc", "--quiet", "-q0", "-o", path, path + ".wav"], check=True)
    os.remove(path + ".mp3")
    os.remove(path + ".wav")


class TwoNamesDifferingByCase(unittest.TestCase):
    # (label, MP3s as name: (tone, seconds), Oggs that stood there before as name: (tone, seconds),
    #  tag.exe present in the first run)
    ROWS = [
        ("two songs", {"Song.mp3": (330, 3), "song.mp3": (523, 4)}, {}, True),
        ("two songs, Cyrillic", {"Песня.mp3": (330, 3), "пЕСНЯ.mp3": (523, 4)}, {}, True),
        ("two songs, the first run without tag.exe", {"Song.mp3": (330, 3), "song.mp3": (523, 4)}, {}, False),
        ("the user's Ogg under another case", {"song.mp3": (523, 4)}, {"Song.ogg": (330, 3)}, True),
        ("the user's Ogg under another case, without tag.exe", {"song.mp3": (523, 4)}, {"SONG.ogg": (330, 3)}, False),
        ("one song's Ogg under its own name, another's under another case",
         {"Song.mp3": (330, 3), "song.mp3": (523, 4)}, {"Song.ogg": (440, 2)}, True),
    ]

    def test_neither_ogg_lands_on_the_other(self):
        for number, (label, mp3s, oggs, tag_present) in enumerate(self.ROWS):
            with self.subTest(label):
                root = os.path.join(WORK, f"row{number}")
                shutil.rmtree(root, ignore_errors=True)
                music = os.path.join(root, "music")
                os.makedirs(music)
                for name, (hertz, seconds) in mp3s.items():
                    tone_mp3(os.path.join(music, name), hertz, seconds)
                for name, (hertz, seconds) in oggs.items():
                    tone_ogg(os.path.join(music, name), hertz, seconds)
                songs = {name: read(os.path.join(music, name)) for name in mp3s}
                earlier = {name: md5(os.path.join(music, name)) for name in oggs}
                install_script(music, tag="present" if tag_present else "blocked")
                log = run_script(music)
                self.judge(music, root, songs, earlier, log)
                # The second run, with every tool there, settles what the first could not and
                # loses nothing either.
                install_script(music)
                log += run_script(music)
                self.judge(music, root, songs, earlier, log)
                # Of two songs, the one whose Ogg name is free converts.
                if len(songs) > 1:
                    converted = [name for name in songs if not os.path.exists(os.path.join(music, name))]
                    self.assertTrue(converted, f"no song was converted\n{log}")

    def judge(self, music, scratch, songs, earlier, log):
        present = set(os.listdir(music))
        for name, data in songs.items():
            ogg = name[:-4] + ".ogg"
            mp3 = os.path.join(music, name)
            if name in present:
                self.assertEqual(read(mp3), data, f"{name} changed\n{log}")
                if ogg in present and ogg not in earlier:
                    self.assertTrue(same_audio(data, os.path.join(music, ogg), scratch),
                                    f"{ogg} stands beside {name} but holds another song\n{log}")
            else:
                self.assertIn(ogg, present, f"{name} was deleted, and no {ogg} stands under its own name\n{log}")
                self.assertTrue(same_audio(data, os.path.join(music, ogg), scratch),
                                f"{name} was deleted, and {ogg} holds another song\n{log}")
        for name, digest in earlier.items():
            own = name[:-4] + ".mp3"
            if own in songs and own not in present and name in present:
                continue  # it became the conversion of its own song (judged above)
            self.assertIn(name, present, f"the earlier {name} is gone\n{log}")
            self.assertEqual(md5(os.path.join(music, name)), digest, f"the earlier {name} was changed\n{log}")


if __name__ == "__main__":
    unittest.main()
