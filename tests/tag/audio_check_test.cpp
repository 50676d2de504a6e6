// The stream checks behind tag.exe's verdict, on streams built byte by byte (MP3 frames of known
// sizes) and on a real Ogg Vorbis stream from libvorbisenc, whole and damaged. That the predicted
// sample counts are what LAME's decoder really puts out is shown against Debian's lame and
// lame.exe by decoder_agreement_test.py, over real encoded files; here it is the judgement, case
// by case.
#include "Mp3Audio.h"
#include "OggVorbisAudio.h"
#include "tone_ogg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Repeat(const Bytes& part, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out = out + part;
  return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A frame: its four header bytes, then zeros up to its size (the checks never look inside).
Bytes Frame(uint8_t b1, uint8_t b2, uint8_t b3, size_t size) {
  Bytes frame(size, 0);
  frame[0] = 0xFF;
  frame[1] = b1;
  frame[2] = b2;
  frame[3] = b3;
  return frame;
}

// MPEG-1 layer III, 128 kbit/s, 44100 Hz: 417 bytes, 418 with the padding bit.
const Bytes kStereo = Frame(0xFB, 0x90, 0x00, 417);
const Bytes kPadded = Frame(0xFB, 0x92, 0x00, 418);
const Bytes kMono = Frame(0xFB, 0x90, 0xC0, 417);
// MPEG-2 layer III, 64 kbit/s, 22050 Hz: 208 bytes of 576 samples.
const Bytes kMpeg2 = Frame(0xF3, 0x80, 0x00, 208);
// MPEG-1 layer II, 128 kbit/s, 44100 Hz: 417 bytes.
const Bytes kLayer2 = Frame(0xFD, 0x80, 0x00, 417);
// MPEG-1 layer I, 256 kbit/s, 44100 Hz: 276 bytes of 384 samples (no bits allocated: legal).
const Bytes kLayer1 = Frame(0xFF, 0x80, 0x00, 276);
// Bit-rate index 0: free format, whose size no header gives (the distance to the next one does).
const Bytes kFreeFormat = Frame(0xFB, 0x00, 0x00, 417);
const Bytes kFreeLayer2 = Frame(0xFD, 0x00, 0x00, 417);

// An Info frame (stereo MPEG-1) announcing `frames`, with a LAME extension holding the encoder
// delay and padding. Its fields: "Info" after the 32 bytes of side information, the flags
// (frames, bytes, table of contents, scale), then 21 bytes of the extension before the two
// 12-bit numbers.
Bytes InfoFrame(uint32_t frames, unsigned delay, unsigned padding) {
  Bytes frame = kStereo;
  const Bytes tag = Text("Info");
  std::copy(tag.begin(), tag.end(), frame.begin() + 36);
  frame[43] = 0x0F;
  frame[44] = static_cast<uint8_t>(frames >> 24);
  frame[45] = static_cast<uint8_t>(frames >> 16);
  frame[46] = static_cast<uint8_t>(frames >> 8);
  frame[47] = static_cast<uint8_t>(frames);
  frame[177] = static_cast<uint8_t>(delay >> 4);
  frame[178] = static_cast<uint8_t>(((delay & 15) << 4) | (padding >> 8));
  frame[179] = static_cast<uint8_t>(padding);
  return frame;
}

Bytes Id3v2(size_t bodySize) {
  Bytes tag = Text("ID3") + Bytes{4, 0, 0, 0, 0, static_cast<uint8_t>(bodySize >> 7), static_cast<uint8_t>(bodySize & 127)};
  return tag + Bytes(bodySize, 0);
}

Bytes Id3v1() { return Text("TAG") + Bytes(125, ' '); }

// An APEv2 tag with header and footer around one item.
Bytes Ape() {
  const Bytes item = Bytes{5, 0, 0, 0, 0, 0, 0, 0} + Text("Mood") + Bytes{0} + Text("Quiet");
  auto block = [&](bool header) {
    const uint32_t size = static_cast<uint32_t>(item.size() + 32);
    const uint32_t flags = 0x80000000u | (header ? 0x20000000u : 0);
    Bytes b = Text("APETAGEX") + Bytes{0xD0, 0x07, 0, 0};
    for (uint32_t v : {size, 1u, flags})
      b = b + Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    return b + Bytes(8, 0);
  };
  return block(true) + item + block(false);
}

Bytes Lyrics3v2() {
  const Bytes body = Text("LYRICSBEGIN") + Text("IND00002") + Text("10");
  const std::string size = std::to_string(body.size());
  return body + Text(std::string(6 - size.size(), '0') + size) + Text("LYRICS200");
}

struct Mp3Case {
  const char* name;
  Bytes file;
  uint64_t samples;    // what LAME's decoder writes, when the file can be verified
  bool damaged;        // converts, but the damage goes into the report
  const char* error;   // a part of the message when it cannot be verified
};

// Frames of zeros decode whole in LAME's decoder (no main data), so each count is exact.
std::vector<Mp3Case> Mp3Cases() {
  const Bytes ten = Repeat(kStereo, 9) + kPadded;
  const uint64_t plain = 10 * 1152 - 529;
  Bytes cut = ten;
  cut.resize(cut.size() - 100);
  Bytes junkMiddle = Repeat(kStereo, 5) + Text("garbage!") + Repeat(kStereo, 5);
  return {
      {"ten frames", ten, plain, false, nullptr},
      {"ID3v2 and zero fill in front", Id3v2(300) + Bytes(700, 0) + ten, plain, false, nullptr},
      {"ID3v1 behind", ten + Id3v1(), plain, false, nullptr},
      {"APEv2 and ID3v1 behind", ten + Ape() + Id3v1(), plain, false, nullptr},
      {"Lyrics3v2 and ID3v1 behind", ten + Lyrics3v2() + Id3v1(), plain, false, nullptr},
      {"zero fill behind", ten + Bytes(5000, 0), plain, false, nullptr},
      {"MPEG-2", Repeat(kMpeg2, 10), 10 * 576 - 529, false, nullptr},
      {"Info header with delay and padding", InfoFrame(10, 576, 1000) + ten, 10 * 1152 - 576 - 1000, false, nullptr},
      {"Info header with padding below the decoder delay", InfoFrame(10, 576, 100) + ten,
       10 * 1152 - 576 - 529, false, nullptr},
      // The header's delay and padding are cut off whatever the frame count.
      {"Info header announcing more frames", InfoFrame(12, 576, 1000) + ten, 10 * 1152 - 576 - 1000, true, nullptr},
      {"Info header announcing fewer frames", InfoFrame(8, 576, 1000) + ten, 10 * 1152 - 576 - 1000, true, nullptr},
      {"last frame cut", cut, plain, true, nullptr},
      {"junk between frames", junkMiddle, plain, true, nullptr},
      {"junk before the audio", Id3v2(20) + Text("xyz") + ten, plain, true, nullptr},
      {"junk after zero fill", Bytes(64, 0) + Text("xyz") + ten, plain, true, nullptr},
      {"text behind", ten + Text("ripped by someone"), plain, true, nullptr},
      // Another layer is no damage: LAME decodes it, and cuts 241 samples of decoder delay.
      {"layer II", Repeat(kLayer2, 10), 10 * 1152 - 241, false, nullptr},
      {"layer I", Repeat(kLayer1, 10), 10 * 384 - 241, false, nullptr},
      {"free format", Repeat(kFreeFormat, 10), plain, false, nullptr},
      {"free-format layer II", Repeat(kFreeLayer2, 10), 10 * 1152 - 241, false, nullptr},
      // A lone header that looks like another layer's, before the audio, does not fix the layer.
      {"a layer I header in the junk before the audio", Text("ab") + Bytes{0xFF, 0xFF, 0x10, 0x00} + ten, plain, true,
       nullptr},
      {"sample rate changes", Repeat(kStereo, 5) + Repeat(kMpeg2, 5), 0, false, "leave out 5 frames"},
      {"channel count changes", Repeat(kStereo, 5) + Repeat(kMono, 5), 0, false, "leave out 5 frames"},
      {"a header followed by zeros", kStereo + Bytes(10000, 0), 0, false, "no MPEG audio"},
      {"empty", Bytes(), 0, false, "no MPEG audio"},
      {"only an ID3v2 tag", Id3v2(100), 0, false, "no MPEG audio"},
      {"ID3v2 longer than the file", Text("ID3") + Bytes{4, 0, 0, 0, 0, 0x7F, 0x7F}, 0, false, "longer than the file"},
      {"a WAV header", Text("RIFF") + Bytes(4, 0) + Text("WAVEfmt ") + Bytes(2000, 1), 0, false, "no MPEG audio"},
  };
}

TEST(Mp3Audio, WhatLameDecodesAndTheDamageAroundIt) {
  for (const Mp3Case& c : Mp3Cases()) {
    SCOPED_TRACE(c.name);
    toolsupport::MemorySource source(c.file);
    tagtool::Mp3Audio audio;
    std::string error;
    const bool verified = tagtool::ScanMp3Audio(source, audio, error);
    if (c.error) {
      EXPECT_FALSE(verified);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      ASSERT_TRUE(verified) << error;
      EXPECT_EQ(audio.decodedSamples, c.samples);
      EXPECT_EQ(audio.Damaged(), c.damaged);
    }
  }
}

TEST(Mp3Audio, FormatOfTheStream) {
  toolsupport::MemorySource stereo(Repeat(kStereo, 4));
  toolsupport::MemorySource mono(Repeat(Frame(0xF3, 0x80, 0xC0, 208), 3));
  tagtool::Mp3Audio audio;
  std::string error;
  ASSERT_TRUE(tagtool::ScanMp3Audio(stereo, audio, error)) << error;
  EXPECT_EQ(audio.sampleRate, 44100);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.version, 1);
  ASSERT_TRUE(tagtool::ScanMp3Audio(mono, audio, error)) << error;
  EXPECT_EQ(audio.sampleRate, 22050);
  EXPECT_EQ(audio.channels, 1);
  EXPECT_EQ(audio.version, 2);
}

Bytes Tone() {
  const std::vector<unsigned char> ogg = bench::EncodeTone(44100, 5);
  return Bytes(ogg.begin(), ogg.end());
}

// Offsets of the pages of an Ogg stream (found by their capture pattern).
std::vector<size_t> Pages(const Bytes& ogg) {
  std::vector<size_t> pages;
  for (size_t i = 0; i + 4 <= ogg.size(); ++i)
    if (ogg[i] == 'O' && ogg[i + 1] == 'g' && ogg[i + 2] == 'g' && ogg[i + 3] == 'S') pages.push_back(i);
  return pages;
}

TEST(OggVorbisAudio, WholeStreamHoldsEverySample) {
  toolsupport::MemorySource source(Tone());
  tagtool::OggVorbisAudio audio;
  std::string error;
  ASSERT_TRUE(tagtool::ScanOggVorbis(source, audio, error)) << error;
  EXPECT_EQ(audio.samples, 5 * 44100u);
  EXPECT_EQ(audio.sampleRate, 44100);
  EXPECT_EQ(audio.channels, 2);
}

TEST(OggVorbisAudio, DamagedStreamsAreRefused) {
  const Bytes ogg = Tone();
  const std::vector<size_t> pages = Pages(ogg);
  ASSERT_GE(pages.size(), 4u);
  Bytes flipped = ogg;
  flipped[pages[2] + 40] ^= 0x55;
  Bytes withoutPage(ogg.begin(), ogg.begin() + static_cast<long>(pages[2]));
  withoutPage.insert(withoutPage.end(), ogg.begin() + static_cast<long>(pages[3]), ogg.end());
  const struct {
    const char* name;
    Bytes file;
    const char* error;
  } cases[] = {
      {"a byte changed", flipped, "checksum"},
      {"cut inside a page", Bytes(ogg.begin(), ogg.end() - 10), "ends inside an Ogg page"},
      {"cut at a page boundary", Bytes(ogg.begin(), ogg.begin() + static_cast<long>(pages.back())), "no end"},
      {"a page missing", withoutPage, "pages are missing"},
      {"junk after the end", ogg + Text("trailing junk"), "more data follows"},
      {"two streams", ogg + ogg, "more data follows"},
      {"not Ogg", Text("RIFF....WAVEfmt ") + Bytes(100, 0), "not an Ogg file"},
      {"empty", Bytes(), "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolsupport::MemorySource source(c.file);
    tagtool::OggVorbisAudio audio;
    std::string error;
    EXPECT_FALSE(tagtool::ScanOggVorbis(source, audio, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
