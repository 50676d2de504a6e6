#!/usr/bin/python3
"""tag.exe under Wine on valid ID3v2 tags that TagLib 1.13 as released reads only in part.

    id3v2_test.py WINE_WRAPPER TAG_EXE LAME_EXE OGGENC_EXE WORK_DIR

Each tag is built here byte by byte in front of the same MP3 (from lame.exe); the Ogg target is
the conversion of that MP3 by the script's pipe with the tools under test, copied with its
records, and lame.exe decodes each tagged MP3 as the script does, for its own record. What the
MP3 holds is read with mutagen, what arrives in the Ogg with mutagen too, never with TagLib: every
field and picture that mutagen reads must arrive, or tag.exe must refuse, say which frame, and
change nothing. Must run inside tests/wine/session.sh, like the tag_*_test.py files, whose helpers
it uses (tag_common.py).
"""

import os
import shutil
import sys
import unittest
import zlib

from mutagen.id3 import ID3
from mutagen.oggvorbis import OggVorbis

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tag_common as tt  # noqa: E402

MP3 = JPEG = None


# ---------------------------------------------------------------------------------------------
# ID3v2 byte by byte

def latin1(text):
    return b"\0" + text.encode("latin-1")


def utf16(text):
    return b"\1" + text.encode("utf-16")  # with a byte order mark


def utf16_nobom(text):
    """UTF-16 marked as such but without a byte order mark, little endian as Windows writes it."""
    return b"\1" + text.encode("utf-16-le")


def utf8(text):
    return b"\3" + text.encode("utf-8")


def frame(version, fid, data, flags=b"\0\0"):
    if version == 2:
        return fid + len(data).to_bytes(3, "big") + data
    size = tt.syncsafe(len(data)) if version == 4 else len(data).to_bytes(4, "big")
    return fid + size + flags + data


def comm(encode, text, desc="", lang=b"eng"):
    enc, desc_bytes = encode(desc)[:1], encode(desc)[1:]
    term = b"\0\0" if enc in (b"\1", b"\2") else b"\0"
    return enc + lang + desc_bytes + term + encode(text)[1:]


def txxx(encode, desc, value):
    enc = encode(desc)[:1]
    term = b"\0\0" if enc in (b"\1", b"\2") else b"\0"
    return encode(desc) + term + encode(value)[1:]


def apic(encode, desc, data, mime=b"image/jpeg", kind=3):
    enc = encode(desc)[:1]
    term = b"\0\0" if enc in (b"\1", b"\2") else b"\0"
    return enc + mime + b"\0" + bytes([kind]) + encode(desc)[1:] + term + data


def unsynchronise(data):
    return data.replace(b"\xff", b"\xff\x00")


def tag(version, frames, flags=0, extended=b"", padding=64, unsync=False):
    body = extended + b"".join(frames)
    if unsync:
        body = unsynchronise(body)
        flags |= 0x80
    body += b"\0" * padding
    return b"ID3" + bytes([version, 0, flags]) + tt.syncsafe(len(body)) + body


def v23_extended(frames, crc=False, padding=64):
    """ID3v2.3's extended header: a plain size that leaves itself out, flags, padding size."""
    if crc:
        return (b"\0\0\0\x0a\x80\0" + padding.to_bytes(4, "big")
                + (zlib.crc32(b"".join(frames)) & 0xffffffff).to_bytes(4, "big"))
    return b"\0\0\0\x06\0\0" + padding.to_bytes(4, "big")


def v24_extended(frames, crc=False):
    """ID3v2.4's: a synchsafe size of the whole, one flag byte, each flag's data after it."""
    if crc:
        value = zlib.crc32(b"".join(frames)) & 0xffffffff
        crc_bytes = bytes((value >> shift) & 0x7f for shift in (28, 21, 14, 7, 0))
        return tt.syncsafe(12) + b"\x01\x20\x05" + crc_bytes
    return tt.syncsafe(6) + b"\x01\x00"


def compressed_v23(fid, data):
    return frame(3, fid, len(data).to_bytes(4, "big") + zlib.compress(data), flags=b"\0\x80")


def common_frames(version, encode):
    """Title, artist, album, comment, a user field and a cover, all in one encoding."""
    f = lambda fid, data: frame(version, fid, data)  # noqa: E731
    return [f(b"TIT2", encode("Кукушка")), f(b"TPE1", encode("Кино")), f(b"TALB", latin1("Black")),
            f(b"COMM", comm(encode, "Последний альбом")), f(b"TXXX", txxx(encode, "MOOD", "Грусть")),
            f(b"APIC", apic(encode, "Обложка", JPEG))]


def ext_v23(crc, padding=64):
    frames = common_frames(3, utf16)
    return tag(3, frames, flags=0x40, extended=v23_extended(frames, crc, padding), padding=padding)


def ext_v24(crc):
    frames = common_frames(4, utf8)
    return tag(4, frames, flags=0x40, extended=v24_extended(frames, crc))


def empty_frame_at(version, index, fid=b"TPOS"):
    frames = common_frames(version, utf16)
    frames.insert(index, frame(version, fid, b""))
    return tag(version, frames)


def nobom(version, fids):
    """The common frames with the named ones in UTF-16 without byte order marks."""
    def encode_for(fid):
        return utf16_nobom if fid in fids else utf16
    f = lambda fid, data: frame(version, fid, data)  # noqa: E731
    return tag(version, [
        f(b"TIT2", encode_for(b"TIT2")("Кукушка")), f(b"TPE1", encode_for(b"TPE1")("Кино")),
        f(b"COMM", comm(encode_for(b"COMM"), "Последний альбом")),
        f(b"TXXX", txxx(encode_for(b"TXXX"), "MOOD", "Грусть")),
        f(b"APIC", apic(encode_for(b"APIC"), "Обложка", JPEG))])


# name: (tag bytes maker, True when tag.exe must copy everything, False when it must refuse)
CASES = {
    # Well-formed controls.
    "v2.3 UTF-16 with byte order marks": (lambda: tag(3, common_frames(3, utf16)), True),
    "v2.4 UTF-8": (lambda: tag(4, common_frames(4, utf8)), True),
    "v2.2 UTF-16 title": (lambda: tag(2, [frame(2, b"TT2", utf16("Кукушка")),
                                          frame(2, b"TP1", latin1("Kino"))]), True),
    "v2.3 unsynchronised": (lambda: tag(3, common_frames(3, utf16), unsync=True), True),
    # Extended headers.
    "v2.3 extended header": (lambda: ext_v23(crc=False), True),
    "v2.3 extended header with CRC": (lambda: ext_v23(crc=True), True),
    "v2.3 extended header, no padding announced": (lambda: ext_v23(crc=False, padding=0), True),
    # (An unsynchronised ID3v2.3 tag with an extended header is left to the walker's unit table:
    # mutagen reads 10 bytes of audio into such a tag, and then fails to undo the
    # unsynchronisation.)
    "v2.3 extended-header flag without the header": (lambda: tag(
        3, common_frames(3, utf16), flags=0x40), True),
    "v2.4 extended header": (lambda: ext_v24(crc=False), True),
    "v2.4 extended header with CRC": (lambda: ext_v24(crc=True), True),
    # Frames of size 0.
    "v2.3 empty frame first": (lambda: empty_frame_at(3, 0), True),
    "v2.3 empty frame between": (lambda: empty_frame_at(3, 2), True),
    "v2.4 empty frame between": (lambda: empty_frame_at(4, 2), True),
    "v2.4 empty private frame first": (lambda: empty_frame_at(4, 0, b"PRIV"), True),
    "v2.2 empty frame first": (lambda: tag(2, [frame(2, b"TPA", b""), frame(2, b"TT2", utf16("Кукушка")),
                                               frame(2, b"TP1", latin1("Kino"))]), True),
    # UTF-16 without byte order mark.
    "v2.3 title and artist without BOM": (lambda: nobom(3, {b"TIT2", b"TPE1"}), True),
    "v2.4 title and artist without BOM": (lambda: nobom(4, {b"TIT2", b"TPE1"}), True),
    "v2.3 comment without BOM": (lambda: nobom(3, {b"COMM"}), True),
    "v2.3 user field without BOM": (lambda: nobom(3, {b"TXXX"}), True),
    "v2.3 picture description without BOM": (lambda: nobom(3, {b"APIC"}), True),
    "v2.4 two artists without BOM": (lambda: tag(4, [
        frame(4, b"TIT2", utf16_nobom("Кукушка")),
        frame(4, b"TPE1", b"\1" + "Кино".encode("utf-16-le") + b"\0\0" + "Цой".encode("utf-16-le"))]), True),
    "v2.2 title without BOM": (lambda: tag(2, [frame(2, b"TT2", utf16_nobom("Кукушка")),
                                               frame(2, b"TP1", latin1("Kino"))]), True),
    # Compressed frames: TagLib is built with zlib.
    "v2.3 compressed title": (lambda: tag(3, [compressed_v23(b"TIT2", utf16("Кукушка")),
                                              frame(3, b"TPE1", latin1("Kino"))]), True),
}

VORBIS_NAMES = {"TIT2": "TITLE", "TPE1": "ARTIST", "TALB": "ALBUM", "TPOS": "DISCNUMBER"}


def mutagen_view(mp3):
    """The fields and pictures that mutagen reads in the MP3, named as Vorbis comments."""
    fields, pictures = {}, []
    for key, value in ID3(mp3).items():
        if value.FrameID in VORBIS_NAMES:
            fields[VORBIS_NAMES[value.FrameID]] = [str(t) for t in value.text]
        elif value.FrameID == "COMM" and value.desc == "":
            fields["COMMENT"] = [str(t) for t in value.text]
        elif value.FrameID == "TXXX":
            fields[value.desc.upper()] = [str(t) for t in value.text]
        elif value.FrameID == "APIC":
            pictures.append((value.type, value.mime, value.desc, value.data))
        else:
            raise AssertionError(f"fixture holds a frame this test does not map: {key}")
    return fields, sorted(pictures)


class Id3v2Reading(unittest.TestCase):

    def test_every_field_mutagen_reads_arrives_or_the_source_is_refused(self):
        for name, (make_tag, copies) in CASES.items():
            with self.subTest(name):
                folder = tt.fresh_folder("id3v2")
                mp3 = os.path.join(folder, "song.mp3")
                with open(mp3, "wb") as f:
                    f.write(make_tag() + tt.read(MP3))
                ogg = tt.fresh_target(folder)
                tt.prove(folder, "song.mp3")
                fields, pictures = mutagen_view(mp3)
                self.assertIn("TITLE", fields, "the fixture must hold a title mutagen reads")
                before = tt.read(mp3), tt.read(ogg)

                rc, out, err = tt.run_tag("--simple", "--hidenames", "-t", tt.SCRIPT_FIELD,
                                          "--fromfile", "song.mp3", "song.ogg", cwd=folder)
                if copies:
                    self.assertEqual(rc, 0, err)
                    arrived = OggVorbis(ogg)
                    for key, values in fields.items():
                        self.assertEqual(arrived.get(key), values, key)
                    self.assertEqual(sorted(tt.vorbis_pictures(ogg)), pictures)
                    self.assertFalse(tt.read_only(mp3), "accepted: the source is left for the script's del")
                else:
                    self.assertEqual(rc, 1, out + err)
                    self.assertIn("TIT2", err)
                    self.assertIn("compressed", err)
                    self.assertEqual((tt.read(mp3), tt.read(ogg)), before, "nothing may change")
                    self.assertTrue(tt.read_only(mp3), "the source must be kept for the script's del")
                    os.chmod(mp3, 0o644)
                self.assertEqual(tt.read(mp3), before[0], "the source must not change")


def main():
    global MP3, JPEG
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    tt.WINE, tt.TAG, tt.LAME, tt.OGGENC, tt.WORK = (os.path.abspath(a) for a in sys.argv[1:6])
    shutil.rmtree(tt.WORK, ignore_errors=True)
    os.makedirs(tt.WORK)
    # The MP3, its proven conversion and the cover, as tag_common.py makes them. The cover has
    # 0xFF bytes well inside, so that unsynchronisation has something to do.
    tt.FIX = tt.Fixtures(os.path.join(tt.WORK, "fixtures"))
    MP3, JPEG = tt.FIX.mp3, tt.FIX.jpeg
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[6:]])


if __name__ == "__main__":
    main()
