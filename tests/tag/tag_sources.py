"""The MP3 sources of tag.exe's tests, tagged every way a user's MP3 may be: by lame.exe (which on a
Russian system stores CP1251 bytes), by mutagen in each ID3v2 version and text encoding, with APEv2
and ID3v1 behind the audio, or byte by byte where no tagger writes the format any more."""

import os
import sys

from mutagen.apev2 import APEv2
from mutagen.id3 import APIC, COMM, ID3, TALB, TCOM, TCON, TDRC, TIT2, TPE1, TPE2, TPOS, TRCK, TXXX, TYER

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tag_common as tc  # noqa: E402
from tag_common import append, cp1251_in_latin1, id3v1_block, id3v22_block, lame_encode, read  # noqa: E402


def tags_lame_v2_and_v1(mp3):
    # lame.exe gets its arguments as CP1251 on a Russian system and stores those bytes in an
    # ID3v2.3 tag marked ISO-8859-1 and in an ID3v1 tag, like the encoders of the time.
    lame_encode(tc.FIX.wav, mp3, "--tt", "Группа крови", "--ta", "Кино", "--tl", "Звезда по имени Солнце",
                "--ty", "1989", "--tn", "3/12", "--tc", "Лучший альбом", "--tg", "Rock",
                "--ti", os.path.relpath(tc.FIX.jpeg_path, os.path.dirname(mp3)))


def tags_lame_v1_only(mp3):
    lame_encode(tc.FIX.wav, mp3, "--id3v1-only", "--tt", "Пачка сигарет", "--ta", "Кино",
                "--ty", "1989", "--tn", "9", "--tg", "Jazz")


def tags_v1_handmade(mp3):
    # Space padding, as some old taggers wrote it, and a numeric genre (17 = Rock).
    append(mp3, id3v1_block("Восьмиклассница", "Кино", "45", "1982", "Ранний альбом", 4, 17, pad=b" "))


def tags_v23_latin1_cp1251(mp3):
    tags = ID3()
    tags.add(TIT2(encoding=0, text=cp1251_in_latin1("Выхода нет")))
    tags.add(TPE1(encoding=0, text=cp1251_in_latin1("Сплин")))
    tags.add(TALB(encoding=0, text=cp1251_in_latin1("25 кадр")))
    tags.add(TPE2(encoding=0, text=cp1251_in_latin1("Разные исполнители")))
    tags.add(TCOM(encoding=0, text=cp1251_in_latin1("Александр Васильев")))
    tags.add(COMM(encoding=0, lang="rus", desc="", text=cp1251_in_latin1("Хорошая песня")))
    tags.add(TCON(encoding=0, text="(17)"))
    tags.add(TRCK(encoding=0, text="4/12"))
    tags.add(TPOS(encoding=0, text="1/2"))
    tags.add(TYER(encoding=0, text="2001"))
    tags.add(TXXX(encoding=0, desc="MOOD", text=cp1251_in_latin1("Грусть")))
    tags.save(mp3, v2_version=3, v1=0)


def tags_v23_utf16(mp3):
    tags = ID3()
    tags.add(TIT2(encoding=1, text="Ёлка и ёжик"))
    tags.add(TPE1(encoding=1, text="Детский хор"))
    tags.add(TCON(encoding=1, text="(32)"))
    tags.add(COMM(encoding=1, lang="rus", desc="", text="Комментарий в UTF-16"))
    tags.save(mp3, v2_version=3, v1=0)


def tags_v24_utf8(mp3):
    tags = ID3()
    tags.add(TIT2(encoding=3, text="Ελληνικά и 日本語 ☃"))
    tags.add(TPE1(encoding=3, text="Ляпис Трубецкой"))
    tags.add(TALB(encoding=3, text="Сборник"))
    tags.add(TPE2(encoding=3, text="Various Artists"))
    tags.add(TCON(encoding=3, text=["17", "Электроника"]))
    tags.add(TDRC(encoding=3, text="1998-05-04"))
    tags.add(TPOS(encoding=3, text="2/2"))
    tags.add(TCOM(encoding=3, text="Сергей Михалок"))
    tags.add(COMM(encoding=3, lang="rus", desc="", text="Комментарий"))
    tags.add(TXXX(encoding=3, desc="REPLAYGAIN_TRACK_GAIN", text="-3.10 dB"))
    tags.save(mp3, v2_version=4, v1=0)


def tags_v22(mp3):
    audio = read(mp3)
    with open(mp3, "wb") as f:
        f.write(id3v22_block([
            (b"TT2", b"\0" + "Кукушка".encode("cp1251")),
            (b"TP1", b"\x01" + "Кино".encode("utf-16")),
            (b"TAL", b"\0" + "Чёрный альбом".encode("cp1251")),
            (b"TYE", b"\x001990"),
            (b"TRK", b"\x005/8"),
            (b"TCO", b"\x00(17)"),
            (b"COM", b"\0rus" + b"\0" + "Последний".encode("cp1251")),
            (b"PIC", b"\0JPG\x03" + "Обложка".encode("cp1251") + b"\0" + tc.FIX.jpeg),
        ]))
        f.write(audio)


def tags_merge_priority(mp3):
    # Layout on disk: ID3v2 at the start, then the audio, the APE tag and the ID3v1 tag at the end.
    tags = ID3()
    tags.add(TIT2(encoding=3, text="Title from ID3v2"))
    tags.save(mp3, v2_version=3, v1=0)
    ape = APEv2()
    ape["Title"] = "Title from APE"
    ape["Album"] = "Album from APE"
    ape["Year"] = "2003"
    ape["Track"] = "5"
    ape["REPLAYGAIN_TRACK_GAIN"] = "-7.210000 dB"
    ape["REPLAYGAIN_TRACK_PEAK"] = "0.988251"
    ape["REPLAYGAIN_ALBUM_GAIN"] = "-6.500000 dB"
    ape["REPLAYGAIN_ALBUM_PEAK"] = "1.000000"
    ape.save(mp3)
    append(mp3, id3v1_block("Title from ID3v1", "Артист из ID3v1", "Album from ID3v1", "1999",
                            "Comment from ID3v1", 9, 17))


def tags_mp3gain_ape_only(mp3):
    ape = APEv2()
    ape["REPLAYGAIN_TRACK_GAIN"] = "+2.140000 dB"
    ape["REPLAYGAIN_TRACK_PEAK"] = "0.501221"
    ape["MP3GAIN_MINMAX"] = "150,210"
    ape.save(mp3)


def tags_cover_art(mp3):
    tags = ID3()
    tags.add(TIT2(encoding=3, text="With covers"))
    tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="Front ☃", data=tc.FIX.jpeg))
    tags.add(APIC(encoding=0, mime="image/png", type=4, desc=cp1251_in_latin1("Задняя"), data=tc.FIX.png))
    # No MIME type at all: the Ogg still has to say what the picture is.
    tags.add(APIC(encoding=0, mime="", type=8, desc="artist", data=tc.FIX.png))
    tags.save(mp3, v2_version=3, v1=0)


def tags_big_cover(mp3):
    # Far larger than one Ogg page (at most 64 KB): the comment header spans many pages.
    tags = ID3()
    tags.add(TIT2(encoding=3, text="Big cover"))
    tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="", data=tc.FIX.big_jpeg))
    tags.save(mp3, v2_version=3, v1=0)


