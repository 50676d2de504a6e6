// oggenc's WAV reader, natively and in one process: the headers it must refuse (each with the
// message the user sees), the layouts it must accept, and the samples it makes of them.
#include "WavReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
  // WAV fields are little-endian, so the low byte goes first: 0x4000 becomes 00 40. Bits above the
  // sixteenth are dropped.
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// The terminating zero is not copied, so a four-letter chunk id gives exactly four bytes.
Bytes Text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// A chunk with its pad byte when odd; size overrides the size field.
Bytes Chunk(const char* id, const Bytes& body, int64_t size = -1) {
  Bytes b = Text(id);
  // The size is 64-bit so that an override of 0xFFFFFFFF stays distinct from the default -1.
  // Without an override, a body of "odd" gives size 3 and 12 bytes in all: 8 of header, 3 of body
  // and 1 of padding. With one, the body goes out as it is, unpadded.
  Put32(b, size < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(size));
  b.insert(b.end(), body.begin(), body.end());
  if (size < 0 && body.size() % 2) b.push_back(0);
  return b;
}

Bytes Riff(std::initializer_list<Bytes> chunks) {
  Bytes body = Text("WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b = Text("RIFF");
  // The RIFF size counts "WAVE" and the chunks but not its own 8-byte header. With kFmt and kData,
  // 24 bytes each, it is 52 in a file of 60.
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// The defaults describe a valid 16-bit stereo PCM file, so a case changes only the fields it is
// about.
struct Fmt {
  unsigned tag = 1, channels = 2, rate = 44100, bits = 16;
  int blockAlign = -1;  // -1: channels times the container
};

Bytes FmtBody(const Fmt& f) {
  // Bits are rounded up to whole bytes: 16 bits give (16 + 7) / 8 = 2, times 2 channels makes 4.
  // An explicit blockAlign, even 0, replaces this and also feeds the byte rate below.
  const unsigned align = f.blockAlign >= 0 ? f.blockAlign : f.channels * ((f.bits + 7) / 8);
  Bytes b;
  Put16(b, f.tag);
  Put16(b, f.channels);
  Put32(b, f.rate);
  Put32(b, f.rate * align);
  Put16(b, align);
  Put16(b, f.bits);
  return b;
}

// The part of the sub-format GUID that follows the two bytes holding the plain format tag. The
// reader has to find it unchanged to accept the tag in front of it.
const Bytes kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

Bytes ExtensibleBody(unsigned plainTag, unsigned channels, unsigned bits, const Bytes& guidTail = kGuidTail) {
  Fmt f;
  f.tag = 0xFFFE;
  f.channels = channels;
  f.bits = bits;
  Bytes b = FmtBody(f);
  // 22 is the number of bytes that follow this field: 2 for the valid bits, 4 for the channel mask
  // and 16 for the GUID. The whole body comes to 40 bytes.
  Put16(b, 22);
  Put16(b, bits);
  // A channel mask of 0 names no speakers, so the reader has only the channel count to go by.
  Put32(b, 0);
  Put16(b, plainTag);
  b.insert(b.end(), guidTail.begin(), guidTail.end());
  return b;
}

// The name is passed with its quotes, which is why the expected messages show "in.wav" quoted.
oggenc::WavFormat Read(toolsupport::StreamReader& in) { return oggenc::ReadWavHeader(in, L"\"in.wav\""); }

// Cuts each wide character down to one char, which is enough for the ASCII messages compared here.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// The message ReadWavHeader refuses file with, or "" when it accepts it.
std::string Refusal(const Bytes& file) {
  // The source must outlive the reader that draws on it, so it is declared first. Only WavError is
  // caught; another exception would fail the test rather than pass as a refusal.
  toolsupport::MemorySource source(file);
  toolsupport::StreamReader in(source);
  try {
    Read(in);
    return "";
  } catch (const oggenc::WavError& error) {
    return Narrow(error.message);
  }
}

// Every sample of an accepted file, frame after frame, in Vorbis channel order.
std::vector<std::vector<float>> Decode(const Bytes& file, oggenc::WavFormat* formatOut = nullptr) {
  toolsupport::MemorySource source(file);
  toolsupport::StreamReader in(source);
  const oggenc::WavFormat format = Read(in);
  if (formatOut) *formatOut = format;
  // WavSamples goes on with the reader that Read has just used, so the header must be read first.
  // The planes below hold 3 floats per channel to match this block size; change both together.
  oggenc::WavSamples samples(in, format, 3);  // small blocks, so that several are read
  std::vector<std::vector<float>> planes(format.channels, std::vector<float>(3));
  std::vector<float*> pointers;
  // These pointers go straight into the planes' storage, so planes must not be resized after this.
  for (auto& p : planes) pointers.push_back(p.data());
  std::vector<std::vector<float>> frames;
  size_t count = 0;
  // NextBlock sets count for the block that Decode then writes out. Only the first count entries
  // of a plane belong to it; after a short last block, the rest may be left from the one before.
  while (samples.NextBlock(count)) {
    samples.Decode(pointers.data());
    for (size_t i = 0; i < count; ++i) {
      // Turns the layout around, from planes[channel][frame] to frames[frame][channel].
      std::vector<float> frame;
      for (unsigned c = 0; c < format.channels; ++c) frame.push_back(planes[c][i]);
      frames.push_back(frame);
    }
  }
  return frames;
}

const Bytes kFmt = Chunk("fmt ", FmtBody(Fmt{}));
// 16 zero bytes make four whole frames of the default stereo format.
const Bytes kData = Chunk("data", Bytes(16, 0));

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
Fmt With(void (*change)(Fmt&)) {
  Fmt f;
  change(f);
  return f;
}

TEST(WavReader, RefusesBrokenAndUnsupportedHeadersWithTheirReason) {
  // A valid file of 60 bytes that the cut cases shorten. The fmt body covers offsets 20 to 35, so
  // keeping 26 bytes ends inside it; keeping 12 + 24 + 3 leaves three bytes of the data chunk's
  // header.
  const Bytes full = Riff({kFmt, kData});
  const Bytes notRiffWave = Join({Text("RIFF"), Bytes{100, 0, 0, 0}, Text("AVI "), Bytes(100, 0)});
  const Bytes hugeList = Join({Text("LIST"), Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes(64, 0)});
  Bytes fmtHuge = Text("fmt ");
  // 0xFFFFFFF0 is the 4294967280 in the expected message: the chunk must be refused for its size,
  // not for the input ending inside it.
  Put32(fmtHuge, 0xFFFFFFF0u);
  fmtHuge = Join({fmtHuge, FmtBody(Fmt{})});
  Bytes unknownGuid = kGuidTail;
  // One changed byte is enough to make the sub-format unknown, although the tag in front of it is
  // still PCM.
  unknownGuid.back() = 0;
  Bytes shortExtensible = FmtBody(With([](Fmt& f) { f.tag = 0xFFFE; }));
  // An extension size of 0 ends the body at 18 bytes, with no room for the sub-format that the tag
  // promises.
  Put16(shortExtensible, 0);

  const struct {
    const char* name;
    Bytes file;
    // The full text is compared, which also fixes the order of the checks. The ADPCM row has 4
    // bits and a block align of 2048, yet must be refused for its format tag; the zero-bits row
    // sets a block align of 4 so that the computed 0 does not come into play.
    const char* message;
  } cases[] = {
      {"empty", {}, "no WAV data: \"in.wav\" is empty"},
      {"five bytes", Text("RIFF\x01"), "\"in.wav\" is not a WAV file (no RIFF WAVE header)"},
      {"text", Text("This is no audio at all.\r\n"), "\"in.wav\" is not a WAV file (no RIFF WAVE header)"},
      {"RIFF but AVI", notRiffWave, "\"in.wav\" is not a WAV file (no RIFF WAVE header)"},
      {"only the RIFF header", Bytes(full.begin(), full.begin() + 12), "bad WAV header: the input ends before a fmt chunk"},
      {"cut in fmt", Bytes(full.begin(), full.begin() + 26), "bad WAV header: the input ends inside the fmt chunk"},
      {"cut in the data header", Bytes(full.begin(), full.begin() + 12 + kFmt.size() + 3),
       "bad WAV header: the input ends before a data chunk"},
      {"fmt too short", Riff({Chunk("fmt ", Bytes(8, 1)), kData}), "bad WAV header: a fmt chunk of 8 bytes"},
      {"fmt huge", Riff({fmtHuge, kData}), "bad WAV header: a fmt chunk of 4294967280 bytes"},
      {"huge chunk first", Riff({hugeList, kFmt, kData}), "bad WAV header: the input ends inside a chunk before the data"},
      {"zero channels", Riff({Chunk("fmt ", FmtBody(With([](Fmt& f) { f.channels = 0; }))), kData}),
       "bad WAV header: zero channels"},
      {"nine channels", Riff({Chunk("fmt ", FmtBody(With([](Fmt& f) { f.channels = 9; }))), kData}),
       "unsupported WAV: 9 channels (1 to 8 can be encoded)"},
      {"zero rate", Riff({Chunk("fmt ", FmtBody(With([](Fmt& f) { f.rate = 0; }))), kData}),
       "bad WAV header: a sample rate of 0 Hz"},
      {"zero bits", Riff({Chunk("fmt ", FmtBody(With([](Fmt& f) { f.bits = 0, f.blockAlign = 4; }))), kData}),
       "bad WAV header: 0 bits per sample"},
      {"40-bit PCM", Riff({Chunk("fmt ", FmtBody(With([](Fmt& f) { f.bits = 40; }))), kData}),
       "unsupported WAV: 40-bit PCM (8 to 32 bits can be read)"},
      {"64-bit float", Riff({Chunk("fmt ", FmtBody(With([](Fmt& f) { f.tag = 3, f.bits = 64; }))), kData}),
       "unsupported WAV: 64-bit float (only 32-bit float)"},
      {"16-bit float", Riff({Chunk("fmt ", FmtBody(With([](Fmt& f) { f.tag = 3, f.bits = 16; }))), kData}),
       "unsupported WAV: 16-bit float (only 32-bit float)"},
      {"ADPCM", Riff({Chunk("fmt ", FmtBody(With([](Fmt& f) { f.tag = 2, f.bits = 4, f.blockAlign = 2048; }))), kData}),
       "unsupported WAV: format tag 0x0002 (only PCM and IEEE float can be read)"},
      {"MP3 in WAV", Riff({Chunk("fmt ", FmtBody(With([](Fmt& f) { f.tag = 0x55; }))), kData}),
       "unsupported WAV: format tag 0x0055 (only PCM and IEEE float can be read)"},
      {"extensible, unknown sub-format", Riff({Chunk("fmt ", ExtensibleBody(1, 2, 16, unknownGuid)), kData}),
       "unsupported WAV: WAVE_FORMAT_EXTENSIBLE with an unknown sub-format"},
      {"extensible, too short", Riff({Chunk("fmt ", shortExtensible), kData}),
       "bad WAV header: the WAVE_FORMAT_EXTENSIBLE fmt chunk is too short"},
      {"extensible, not PCM inside", Riff({Chunk("fmt ", ExtensibleBody(2, 2, 16)), kData}),
       "unsupported WAV: format tag 0x0002 (only PCM and IEEE float can be read)"},
      {"block align mismatch", Riff({Chunk("fmt ", FmtBody(With([](Fmt& f) { f.blockAlign = 3; }))), kData}),
       "bad WAV header: block align 3 does not fit 2 channels of 16 bits"},
      {"data before fmt", Riff({kData, kFmt}), "bad WAV header: the data chunk comes before the fmt chunk"},
      {"no data chunk", Riff({kFmt, Chunk("LIST", Text("abcd"))}), "bad WAV header: the input ends before a data chunk"},
      {"two fmt chunks", Riff({kFmt, kFmt, kData}), "bad WAV header: more than one fmt chunk"},
  };
  // An accepted file gives "", which equals none of the messages, so wrongly accepting a header
  // fails as well.
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.file), c.message) << c.name;
}

// What the encoder reports as "holds no samples": headers that are fine, with no whole frame.
TEST(WavReader, DataWithoutAWholeFrameGivesNoSamples) {
  // A stereo 16-bit frame takes 4 bytes. The second file holds 3 bytes of data plus a pad byte, so
  // reading the padding as sound would wrongly make a frame. The third claims 0x7FFFFFFF bytes,
  // but none follow.
  const Bytes cases[] = {
      Riff({kFmt, Chunk("data", {}, 0)}),
      Riff({kFmt, Chunk("data", Bytes{1, 2, 3})}),
      Riff({kFmt, Chunk("data", {}, 0x7FFFFFFF)}),
  };
  for (const Bytes& file : cases) EXPECT_TRUE(Decode(file).empty());
}

TEST(WavReader, DecodesEachSampleFormatToTheSameScale) {
  // 8-bit samples are unsigned with silence at 0x80: 0xC0 gives (192 - 128) / 128 = 0.5 and 0x00
  // gives -1.
  Bytes pcm8 = {0x80, 0xC0, 0x00, 0xFF};
  Bytes pcm16;
  // Wider PCM is signed: 0x4000 is 16384 / 32768 = 0.5, and 0x8000 is -32768, which gives -1. The
  // 24-bit and 32-bit data below follow the same pattern.
  for (uint32_t v : {0u, 0x4000u, 0x8000u, 0x7FFFu}) Put16(pcm16, v);
  const Bytes pcm24 = {0, 0, 0, 0, 0, 0x40, 0, 0, 0x80, 0xFF, 0xFF, 0x7F};
  Bytes pcm32;
  for (uint32_t v : {0u, 0x40000000u, 0x80000000u, 0x7FFFFFFFu}) Put32(pcm32, v);
  Bytes float32;
  // The float samples are given as bit patterns, so that a NaN can be written into the file.
  for (uint32_t v : {0u, 0x3F000000u /* 0.5 */, 0xBF800000u /* -1 */, 0x7FC00000u /* NaN */}) Put32(float32, v);

  const struct {
    Fmt fmt;
    Bytes data;
    // For 32-bit PCM the expected value is exactly 1: a float cannot hold 2147483647 and rounds it
    // to 2147483648.
    float last;  // the fourth sample: the largest value, or a NaN taken as silence
  } cases[] = {
      {With([](Fmt& f) { f.channels = 1, f.bits = 8; }), pcm8, 127 / 128.0f},
      {With([](Fmt& f) { f.channels = 1; }), pcm16, 32767 / 32768.0f},
      {With([](Fmt& f) { f.channels = 1, f.bits = 24; }), pcm24, 8388607 / 8388608.0f},
      {With([](Fmt& f) { f.channels = 1, f.bits = 32; }), pcm32, 2147483647 / 2147483648.0f},
      {With([](Fmt& f) { f.channels = 1, f.bits = 32, f.tag = 3; }), float32, 0.0f},
  };
  for (const auto& c : cases) {
    const auto frames = Decode(Riff({Chunk("fmt ", FmtBody(c.fmt)), Chunk("data", c.data)}));
    // Stops here on a wrong count, since the lines below index four frames. Four frames in blocks
    // of three also put the last sample in a second block. Exact comparison works because the
    // expected values fit a float without rounding.
    ASSERT_EQ(frames.size(), 4u) << c.fmt.bits;
    EXPECT_EQ(frames[0][0], 0.0f) << c.fmt.bits;
    EXPECT_EQ(frames[1][0], 0.5f) << c.fmt.bits;
    EXPECT_EQ(frames[2][0], -1.0f) << c.fmt.bits;
    EXPECT_EQ(frames[3][0], c.last) << c.fmt.bits;
  }
}

TEST(WavReader, PutsSurroundChannelsInVorbisOrder) {
  // 5.1 in WAV order FL FR FC LFE BL BR; each channel's sample is its index / 8.
  Bytes data;
  // c * 4096 / 32768 is c / 8, so channel 5 holds 0.625 and a decoded value tells which WAV
  // channel it came from.
  for (unsigned c = 0; c < 6; ++c) Put16(data, c * 4096);
  const auto frames = Decode(Riff({Chunk("fmt ", ExtensibleBody(1, 6, 16)), Chunk("data", data)}));
  ASSERT_EQ(frames.size(), 1u);
  // Position is the Vorbis channel, value the WAV channel it must come from: output 1 is the
  // centre, WAV channel 2, so it must read 2 / 8 = 0.25.
  const float expected[] = {0, 2, 1, 4, 5, 3};  // FL FC FR BL BR LFE
  for (unsigned c = 0; c < 6; ++c) EXPECT_EQ(frames[0][c], expected[c] / 8) << c;
}

TEST(WavReader, FindsTheDataAcrossOtherChunksAndPadding) {
  Bytes samples;
  // v * 256 / 32768 is v / 128, so the first frame must decode to 1/128 and 2/128. Seven samples
  // are 14 bytes, and the last 2 do not make a frame and are dropped.
  for (uint32_t v = 1; v <= 7; ++v) Put16(samples, v * 256);  // 3 stereo frames and a half
  const Bytes oddList = Chunk("LIST", Text("odd"));                        // padded, as it should be
  // After "abc" the data chunk starts at once, at an odd offset. A reader that always skipped a
  // pad byte would lose the 'd' of "data" and miss the chunk.
  const Bytes unpadded = Join({Text("fact"), Bytes{3, 0, 0, 0}, Text("abc")});  // pad byte left out
  const struct {
    const char* name;
    Bytes file;
    // True only for the size 0xFFFFFFFF, which stands for a length not known in advance. A size of
    // 1000 also runs past the end, but it is a stated length and must not set the flag.
    bool readToEnd;
    // Whole frames within both the stated size and the bytes present: a size of 4 allows one frame
    // out of 14 bytes. In the last row the 8 data bytes give two, and the LIST chunk behind them
    // must not be decoded as sound.
    size_t frames;
  } cases[] = {
      {"padded chunk", Riff({kFmt, oddList, Chunk("data", samples)}), false, 3},
      {"unpadded chunk", Riff({kFmt, unpadded, Chunk("data", samples)}), false, 3},
      {"streaming size", Riff({kFmt, Chunk("data", samples, 0xFFFFFFFF)}), true, 3},
      {"size beyond the end", Riff({kFmt, Chunk("data", samples, 1000)}), false, 3},
      {"size shorter than the samples", Riff({kFmt, Chunk("data", samples, 4)}), false, 1},
      {"trailing chunk after the data", Riff({kFmt, Chunk("data", Bytes(samples.begin(), samples.begin() + 8)),
                                             Chunk("LIST", Text("tail"))}),
       false, 2},
  };
  for (const auto& c : cases) {
    oggenc::WavFormat format;
    const auto frames = Decode(c.file, &format);
    EXPECT_EQ(format.readToEnd, c.readToEnd) << c.name;
    ASSERT_EQ(frames.size(), c.frames) << c.name;
    // The first frame's values show that decoding starts on the right byte; a start shifted by a
    // mishandled pad byte would give others.
    EXPECT_EQ(frames[0][0], 1 / 128.0f) << c.name;
    EXPECT_EQ(frames[0][1], 2 / 128.0f) << c.name;
  }
}

}  // namespace
