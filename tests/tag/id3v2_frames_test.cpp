// The ID3v2 frame walker behind tag.exe's guard, on tags built byte by byte: one row per case,
// each listing the frames with content that the walker must report.
#include "Id3v2Frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tagtool::id3v2::CountTexts;
using tagtool::id3v2::Walk;
using tagtool::id3v2::WalkTag;
using Bytes = std::string;

// Packs a size into four bytes of seven bits each, top bits clear: 300 becomes 00 00 02 2C, since
// 2 * 128 + 44 = 300. Bits above the 28th are dropped.
Bytes Synchsafe(size_t n) {
  return {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
}

Bytes BigEndian(size_t n, int count) {
  Bytes out;
  for (int i = count - 1; i >= 0; --i) out += char((n >> (8 * i)) & 0xFF);
  return out;
}

// In v2.2 a frame has a three-byte size and no flag bytes, so flags is ignored there. The v2.3 and
// v2.4 size encodings differ only from 128 bytes up. The size covers all of data, so a group
// number or data length indicator goes in front of the content and is counted with it.
Bytes Frame(int version, const Bytes& id, const Bytes& data, const Bytes& flags = Bytes(2, '\0')) {
  if (version == 2) return id + BigEndian(data.size(), 3) + data;
  return id + (version == 4 ? Synchsafe(data.size()) : BigEndian(data.size(), 4)) + flags + data;
}

// The stated size covers body and padding but not the ten header bytes. A flag only sets its bit:
// the caller must put the matching extended header into body, or unsynchronise it, himself.
Bytes Tag(int version, const Bytes& body, int flags = 0, size_t padding = 16) {
  const Bytes all = body + Bytes(padding, '\0');
  return "ID3" + Bytes{char(version), 0, char(flags)} + Synchsafe(all.size()) + all;
}

// Puts a zero after each FF, whatever follows it, so FF D8 becomes FF 00 D8. Undoing it drops that
// zero again.
Bytes Unsynchronise(const Bytes& data) {
  Bytes out;
  for (char c : data) {
    out += c;
    if (static_cast<unsigned char>(c) == 0xFF) out += '\0';
  }
  return out;
}

// The explicit lengths here and below keep the bytes behind an embedded NUL, where a plain literal
// would end.
const Bytes kLatin1Title = Bytes("\0Title", 6);
const Bytes kUtf16Bom = Bytes("\x01\xFF\xFET\0i\0", 7);
const Bytes kUtf16NoBom = Bytes("\x01T\0i\0", 5);
// 14 bytes come before the image: encoding, MIME type with its NUL, picture type and an empty
// description. The image itself is 8 bytes, the pictureBytes that the APIC rows expect.
const Bytes kPicture = Bytes("\0image/jpeg\0\x03\0", 14) + "\xFF\xD8\xFF\xE0JFIF";

// texts is -1 for a frame that holds neither texts nor a picture, such as PRIV; a picture frame
// has 0.
struct Expected {
  std::string id;
  int texts;
  size_t pictureBytes;
};

struct Case {
  const char* name;
  Bytes tag;
  std::vector<Expected> frames;
  // False means that WalkTag must refuse the tag; frames is still compared, so nothing may be
  // reported then.
  bool walked = true;
};

// The extended-header sizes differ by version: v2.3 leaves out its own four bytes (6 for a 10-byte
// header), v2.4 counts them (12 for 4 + 8). In the last row the size 256 is stored as 00 00 01 00,
// which reads as 128 when taken as synchsafe and would end inside the title's letters; TPE1 is
// found only if the size is taken as a plain number.
std::vector<Case> Cases() {
  const Bytes title3 = Frame(3, "TIT2", kLatin1Title);
  const Bytes artist3 = Frame(3, "TPE1", kUtf16Bom);
  const Bytes title4 = Frame(4, "TIT2", kLatin1Title);
  const Bytes artist4 = Frame(4, "TPE1", kUtf16Bom);
  const std::vector<Expected> both = {{"TIT2", 1, 0}, {"TPE1", 1, 0}};
  return {
      {"no ID3 at the start", "xID3" + title3, {}, false},
      {"unknown version 2.5", Tag(5, title3), {}, false},
      {"size not synchsafe", Bytes("ID3\x03\0\0\0\0\0\x80", 10) + title3, {}, false},
      {"v2.2", Tag(2, Frame(2, "TT2", kLatin1Title) + Frame(2, "PIC", Bytes("\0JPG\x03\0", 6) + "\xFF\xD8")),
       {{"TT2", 1, 0}, {"PIC", 0, 2}}},
      {"v2.2 compressed as a whole", Tag(2, Frame(2, "TT2", kLatin1Title), 0x40), {}, false},
      {"v2.3", Tag(3, title3 + artist3), both},
      {"v2.4", Tag(4, title4 + artist4), both},
      {"v2.3 extended header", Tag(3, Bytes("\0\0\0\x06\0\0\0\0\0\x10", 10) + title3 + artist3, 0x40), both},
      {"v2.3 extended header with CRC",
       Tag(3, Bytes("\0\0\0\x0a\x80\0\0\0\0\x10\x12\x34\x56\x78", 14) + title3 + artist3, 0x40), both},
      {"v2.3 extended-header flag but frames at once", Tag(3, title3 + artist3, 0x40), both},
      {"v2.4 extended header with CRC",
       Tag(4, Synchsafe(12) + Bytes("\x01\x20\x05\x01\x02\x03\x04\x05", 8) + title4 + artist4, 0x40), both},
      {"v2.3 unsynchronised, with its extended header",
       Tag(3, Unsynchronise(Bytes("\0\0\0\x06\0\0\0\0\0\0", 10) + title3 + Frame(3, "APIC", kPicture)), 0xC0),
       {{"TIT2", 1, 0}, {"APIC", 0, 8}}},
      {"v2.4 frame unsynchronised, with a data length indicator",
       Tag(4, Frame(4, "APIC", Synchsafe(kPicture.size()) + Unsynchronise(kPicture), Bytes("\0\x03", 2))),
       {{"APIC", 0, 8}}},
      {"empty frames are passed over", Tag(3, Frame(3, "TPOS", "") + title3 + Frame(3, "TIT3", "") + artist3), both},
      {"invalid frame IDs are passed over", Tag(3, Frame(3, "tit2", kLatin1Title) + title3 + artist3), both},
      {"padding ends the frames", Tag(3, title3) + artist3, {{"TIT2", 1, 0}}},
      {"a frame past the end of the tag",
       Tag(3, title3 + "TPE1" + BigEndian(100, 4) + Bytes(2, '\0') + kUtf16Bom, 0, 0),
       {{"TIT2", 1, 0}, {"TPE1", 1, 0}}},
      {"UTF-16 without BOM counts", Tag(3, Frame(3, "TIT2", kUtf16NoBom)), {{"TIT2", 1, 0}}},
      {"text frames of nothing but BOMs, NULs or an encoding byte are left out",
       Tag(3, Frame(3, "TIT2", Bytes("\x01\xFF\xFE\0\0", 5)) + Frame(3, "TPE1", Bytes("\0\0\0", 3)) +
                  Frame(3, "TALB", Bytes("\x01", 1)) + artist3),
       {{"TPE1", 1, 0}}},
      {"invalid UTF-8 shows nothing", Tag(4, Frame(4, "TIT2", "\x03\xC0\xAF") + artist4), {{"TPE1", 1, 0}}},
      {"several values and descriptions",
       Tag(4, Frame(4, "TPE1", Bytes("\x03One\0Two", 8)) + Frame(4, "TXXX", Bytes("\x03MOOD\0sad", 9)) +
                  Frame(4, "COMM", Bytes("\x03" "eng\0text", 9)) + Frame(4, "WOAR", "http://a") +
                  Frame(4, "WXXX", Bytes("\x01\xFF\xFEu\0\0\0http://b", 15))),
       {{"TPE1", 2, 0}, {"TXXX", 2, 0}, {"COMM", 1, 0}, {"WOAR", 1, 0}, {"WXXX", 2, 0}}},
      {"frames of other kinds count by size", Tag(3, Frame(3, "PRIV", "owner\0data") + Frame(3, "PCNT", "")),
       {{"PRIV", -1, 0}}},
      {"v2.3 grouped title: its group number is no part of its data",
       Tag(3, Frame(3, "TIT2", "\x05" + kLatin1Title, Bytes("\0\x20", 2))), {{"TIT2", 1, 0}}},
      {"v2.4 grouped comment", Tag(4, Frame(4, "COMM", Bytes("\x09\x03" "eng\0text", 10), Bytes("\0\x40", 2))),
       {{"COMM", 1, 0}}},
      {"v2.3 frames with v2.2 IDs", Tag(3, Frame(3, Bytes("TT2\0", 4), kLatin1Title)), {{"TT2", 1, 0}}},
      {"v2.4 sizes written as plain numbers",
       Tag(4, "TIT2" + BigEndian(256, 4) + Bytes(2, '\0') + Bytes(1, '\0') + Bytes(255, 'a') + artist4),
       {{"TIT2", 1, 0}, {"TPE1", 1, 0}}},
  };
}

TEST(Id3v2Walker, ReportsEveryFrameWithContent) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Walk walk;
    const bool walked = WalkTag(reinterpret_cast<const std::uint8_t*>(c.tag.data()), c.tag.size(), walk);
    // A mismatch ends the whole test, so the rows after it do not run.
    ASSERT_EQ(walked, c.walked);
    // One string per frame makes the comparison cover order and number as well, and a failure
    // prints readable text.
    std::vector<std::string> got, want;
    for (const auto& f : walk.frames)
      got.push_back(f.id + " " + std::to_string(f.texts) + " " + std::to_string(f.pictureBytes));
    for (const auto& f : c.frames)
      want.push_back(f.id + " " + std::to_string(f.texts) + " " + std::to_string(f.pictureBytes));
    EXPECT_EQ(got, want);
  }
}

TEST(Id3v2Walker, FlagsCompressedEncryptedAndTruncatedFrames) {
  // In v2.3 the second flag byte marks compression with 80 and encryption with 40. The compressed
  // frame begins with its four-byte unpacked size. TALB states 50 bytes but only 6 follow, and the
  // tag has no padding.
  const Bytes tag = Tag(3, Frame(3, "TIT2", Bytes("\0\0\0\x05xxxx", 8), Bytes("\0\x80", 2)) +
                               Frame(3, "TPE1", "\x01xxxx", Bytes("\0\x40", 2)) + "TALB" + BigEndian(50, 4) +
                               Bytes(2, '\0') + kLatin1Title,
                        0, 0);
  Walk walk;
  ASSERT_TRUE(WalkTag(reinterpret_cast<const std::uint8_t*>(tag.data()), tag.size(), walk));
  // Must stop the test on failure, because the lines below index three frames.
  ASSERT_EQ(walk.frames.size(), 3u);
  EXPECT_TRUE(walk.frames[0].compressed && walk.frames[0].fieldFrame);
  EXPECT_TRUE(walk.frames[1].encrypted);
  EXPECT_TRUE(walk.frames[2].truncated);
  // Offsets count from the start of the tag: 10 bytes of tag header, then 10 + 8 bytes of the
  // first frame give 28.
  EXPECT_EQ(walk.frames[0].offset, 10u);
  EXPECT_EQ(walk.frames[1].offset, 28u);
}

// A tag marked unsynchronised whose data was stored as it was: a JPEG's FF D8 FF E0 is no
// unsynchronised data, so other readers take the frames as stored, where undoing it (as TagLib
// does) shortens the picture, and its stated size then swallows the frames after it.
TEST(Id3v2Walker, NoticesATagThatReadsTwoWays) {
  // The two FF 00 pairs are what undoing would change: the 26 bytes shrink to 24, and the stated
  // 26 then reach two bytes into TRCK. kPicture holds no such pair and would read the same both
  // ways.
  const Bytes picture = Bytes("\0image/jpeg\0\x03\0", 14) + Bytes("\xFF\xD8\xFF\xE0\xFF\0\xFF\0JFIF", 12);
  // The literal is split before the 7 because "\07" would be a single octal escape.
  const Bytes after = Frame(3, "TRCK", Bytes("\0" "7", 2)) + Frame(3, "TCON", Bytes("\0Rock", 5));
  // Only the first row has both the flag and data that breaks when undone. In the third the flag
  // is set, but FF E0 holds no zero to remove, so both readings agree.
  struct Row {
    const char* name;
    Bytes tag;
    bool twoWays;
  } rows[] = {
      {"stored as it was", Tag(3, Frame(3, "APIC", picture) + after, 0x80), true},
      {"really unsynchronised", Tag(3, Unsynchronise(Frame(3, "APIC", picture) + after), 0x80), false},
      {"nothing to undo", Tag(3, Frame(3, "TIT2", Bytes("\0\xFF\xE0", 3)) + after, 0x80), false},
      {"not marked", Tag(3, Frame(3, "APIC", picture) + after), false},
  };
  for (const Row& row : rows) {
    Walk walk;
    ASSERT_TRUE(WalkTag(reinterpret_cast<const std::uint8_t*>(row.tag.data()), row.tag.size(), walk)) << row.name;
    EXPECT_EQ(walk.readsTwoWays, row.twoWays) << row.name;
  }
}

// Empty values do not count: a, NUL, NUL, b gives 2, and a value of only a BOM gives none. Half a
// UTF-16 unit, an overlong UTF-8 form (F0 82 82 AC) and an unknown encoding number give 0.
TEST(Id3v2Walker, CountsTextsPerEncoding) {
  struct Row {
    int encoding;
    Bytes data;
    int texts;
  } rows[] = {
      {0, Bytes("a\0\0b", 4), 2},        {1, Bytes("\xFF\xFE\0\0a\0", 6), 1},
      {1, Bytes("a", 1), 0},             {2, Bytes("\0a\0\0\0b", 6), 2},
      {3, "\xE2\x98\x83", 1},            {3, "\xED\xA0\x80", 0},  // a surrogate
      {3, "\xF0\x82\x82\xAC", 0},        {7, "abc", 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CountTexts(row.encoding, reinterpret_cast<const std::uint8_t*>(row.data.data()), row.data.size()),
              row.texts)
        << row.encoding << " " << row.data;
}

}  // namespace
