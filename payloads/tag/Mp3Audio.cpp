#include "Mp3Audio.h"

namespace tagtool {
namespace {

using toolsupport::Be32;
using toolsupport::Le32;
using toolsupport::WindowedReader;

// A frame header as LAME's decoder accepts it.
struct FrameHeader {
  int version = 0;  // 1, 2, 25
  int layer = 0;
  int bitrate = 0;  // kbit/s
  int sampleRate = 0;
  int channels = 0;
  uint32_t size = 0;  // bytes, header included
  int samples = 0;    // per channel
};

const int kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

const int kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Free-format frames (bit-rate index 0) have no size in their header; they are not accepted.
bool ParseHeader(const uint8_t* p, FrameHeader& h) {
  const uint32_t bits = Be32(p);
  if ((bits >> 21) != 0x7FF) return false;
  const unsigned versionBits = (bits >> 19) & 3, layerBits = (bits >> 17) & 3;
  const unsigned bitrateIndex = (bits >> 12) & 15, rateIndex = (bits >> 10) & 3;
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return false;
  h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  h.layer = 4 - static_cast<int>(layerBits);
  const bool mpeg1 = h.version == 1;
  h.bitrate = kBitrates[mpeg1 ? 0 : 1][h.layer - 1][bitrateIndex];
  h.sampleRate = kSampleRates[h.version == 1 ? 0 : h.version == 2 ? 1 : 2][rateIndex];
  h.channels = ((bits >> 6) & 3) == 3 ? 1 : 2;
  const uint32_t padding = (bits >> 9) & 1;
  const uint32_t rateBits = static_cast<uint32_t>(h.bitrate) * 1000;
  if (h.layer == 1) {
    h.samples = 384;
    h.size = (12 * rateBits / h.sampleRate + padding) * 4;
  } else {
    h.samples = (h.layer == 3 && !mpeg1) ? 576 : 1152;
    h.size = (h.samples / 8) * rateBits / h.sampleRate + padding;
  }
  return h.size >= 4;
}

bool SameStream(const FrameHeader& a, const FrameHeader& b) {
  return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate &&
         a.channels == b.channels;
}

bool HeaderAt(WindowedReader& in, uint64_t offset, FrameHeader& h) {
  uint8_t bytes[4];
  return in.Get(offset, bytes, 4) && ParseHeader(bytes, h);
}

uint64_t SyncSafe(const uint8_t* p) {
  // As LAME reads it: the top bit of each byte is ignored.
  return (uint64_t{p[0] & 127u} << 21) | (uint64_t{p[1] & 127u} << 14) | (uint64_t{p[2] & 127u} << 7) |
         (p[3] & 127u);
}

// The end of the audio: the file's end less the tags that may follow the frames, in any order.
bool FindAudioEnd(WindowedReader& in, uint64_t start, uint64_t& end) {
  end = in.Size();
  for (bool found = true; found;) {
    found = false;
    uint8_t b[32];
    if (end >= start + 128 && in.Get(end - 128, b, 3) && b[0] == 'T' && b[1] == 'A' && b[2] == 'G') {
      end -= 128;  // ID3v1
      if (end >= start + 227 && in.Get(end - 227, b, 4) && std::memcmp(b, "TAG+", 4) == 0) end -= 227;
      found = true;
    }
    if (end >= start + 32 && in.Get(end - 32, b, 32) && std::memcmp(b, "APETAGEX", 8) == 0) {
      const uint64_t size = Le32(b + 12) + ((Le32(b + 20) & 0x80000000u) ? 32u : 0u);
      if (size < 32 || size > end - start) return false;
      end -= size;
      found = true;
    }
    if (end >= start + 15 && in.Get(end - 9, b, 9) && std::memcmp(b, "LYRICS200", 9) == 0 &&
        in.Get(end - 15, b, 6)) {
      uint64_t size = 0;
      for (int i = 0; i < 6; ++i) {
        if (b[i] < '0' || b[i] > '9') return false;
        size = size * 10 + (b[i] - '0');
      }
      if (size + 15 > end - start) return false;
      end -= size + 15;
      found = true;
    }
    if (end >= start + 10 && in.Get(end - 10, b, 10) && b[0] == '3' && b[1] == 'D' && b[2] == 'I') {
      const uint64_t size = SyncSafe(b + 6) + 20;  // an ID3v2 tag appended with its footer
      if (size > end - start) return false;
      end -= size;
      found = true;
    }
  }
  return true;
}

bool AllZero(WindowedReader& in, uint64_t from, uint64_t to) {
  uint8_t b[256];
  while (from < to) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof b, to - from));
    if (!in.Get(from, b, n)) return false;
    for (size_t i = 0; i < n; ++i)
      if (b[i]) return false;
    from += n;
  }
  return true;
}

std::string Offset(uint64_t value) { return std::to_string(value); }

constexpr uint64_t kMaxZeroFill = 4096;

// The Xing/Info header in the first frame, read at the very places LAME's decoder reads it
// (including the encoder delay and padding of the LAME extension, which it takes from there
// whoever wrote the header).
void ReadInfoFrame(WindowedReader& in, uint64_t frame, const FrameHeader& h, Mp3Audio& audio,
                   bool& framesKnown, uint32_t& announced) {
  framesKnown = false;
  if (h.layer != 3) return;
  uint8_t b[194];  // what the decoder looks at
  std::memset(b, 0, sizeof b);
  in.Get(frame, b, static_cast<size_t>(std::min<uint64_t>(sizeof b, in.Size() - frame)));
  size_t at = 4 + (h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17));
  if (std::memcmp(b + at, "Xing", 4) != 0 && std::memcmp(b + at, "Info", 4) != 0) return;
  audio.infoFrame = true;
  at += 4;
  const uint32_t flags = Be32(b + at);
  at += 4;
  if (flags & 1) {
    framesKnown = true;
    announced = Be32(b + at);
    at += 4;
  }
  if (flags & 2) at += 4;
  if (flags & 4) at += 100;
  if (flags & 8) at += 4;
  at += 21;
  if (at + 3 > sizeof b) return;
  const long delay = (long{b[at]} << 4) | (b[at + 1] >> 4);
  const long padding = (static_cast<long>(b[at + 1] & 15) << 8) | b[at + 2];
  audio.encoderDelay = delay > 3000 ? -1 : delay;
  audio.encoderPadding = padding > 3000 ? -1 : padding;
}

}  // namespace

bool ScanMp3Audio(toolsupport::ByteSource& source, Mp3Audio& audio, std::string& error) {
  audio = Mp3Audio();
  WindowedReader in(source);
  const auto fail = [&](const std::string& message) {
    error = in.Explain(message);
    return false;
  };

  // Leading ID3v2 tags, skipped the way LAME's decoder skips them.
  uint64_t start = 0;
  uint8_t b[10];
  while (in.Get(start, b, 10) && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
    start += 10 + SyncSafe(b + 6) + ((b[5] & 0x10) ? 10 : 0);
  }
  if (start > in.Size()) return fail("its ID3v2 tag is longer than the file (cut short?)");

  uint64_t end = 0;
  if (!FindAudioEnd(in, start, end)) return fail("a tag at its end is damaged");

  // The first frame follows the tags directly, or after zero fill. LAME's decoder would hunt
  // through other bytes for something that looks like a frame, and what it then decodes, if
  // anything, is no longer this file's song: such a file is not taken for whole.
  uint64_t at = start;
  while (at < end && AllZero(in, at, at + 1)) ++at;
  if (at + 4 > end) return fail("it holds no MPEG audio");
  FrameHeader first;
  if (!HeaderAt(in, at, first)) {
    return fail(at == start ? "no MPEG audio where it should begin (not an MP3 file, or a damaged one)"
                            : "unexpected data before its MPEG audio, at byte " + Offset(at));
  }
  if (first.layer != 3)
    return fail("it holds MPEG layer " + std::to_string(first.layer) + " audio, not MP3 (layer III)");

  audio.version = first.version;
  audio.layer = first.layer;
  audio.sampleRate = first.sampleRate;
  audio.channels = first.channels;
  audio.firstFrame = at;
  audio.audioEnd = end;

  // Every frame up to the end, each directly after the one before.
  uint64_t pos = at;
  FrameHeader h;
  while (pos < end) {
    if (!HeaderAt(in, pos, h) || !SameStream(first, h)) {
      // Some writers pad the last frame with a little zero fill; a long run of zeros is lost data.
      if (end - pos < kMaxZeroFill && AllZero(in, pos, end)) break;
      return fail("its MPEG audio is damaged at byte " + Offset(pos) + " (after " +
                  std::to_string(audio.frames) + " intact frames)");
    }
    if (h.size > end - pos)
      return fail("it ends inside an MPEG frame at byte " + Offset(pos) + " (cut short?)");
    pos += h.size;
    ++audio.frames;
  }
  if (in.Failed()) return fail("");

  bool framesKnown = false;
  uint32_t announced = 0;
  ReadInfoFrame(in, at, first, audio, framesKnown, announced);
  const uint64_t audioFrames = audio.frames - (audio.infoFrame ? 1 : 0);
  if (framesKnown && announced != audioFrames)
    return fail("its header announces " + std::to_string(announced) + " frames but it holds " +
                std::to_string(audioFrames) + " (cut short, or joined from several files)");
  if (audioFrames == 0) return fail("it holds no MPEG audio frames");

  // What lame --decode skips: the decoder's own delay of 528 samples plus one, and the encoder's
  // delay and padding where the LAME extension gives them.
  const long kDecoderDelay = 528 + 1;
  long skipStart = 0, skipEnd = 0;
  if (audio.encoderDelay > -1 || audio.encoderPadding > -1) {
    if (audio.encoderDelay > -1) skipStart = audio.encoderDelay + kDecoderDelay;
    if (audio.encoderPadding > -1) skipEnd = audio.encoderPadding - kDecoderDelay;
  } else {
    skipStart = kDecoderDelay;
  }
  if (skipStart < 0) skipStart = 0;
  if (skipEnd < 0) skipEnd = 0;
  const uint64_t total = audioFrames * static_cast<uint64_t>(first.samples);
  const uint64_t skipped = static_cast<uint64_t>(skipStart) + static_cast<uint64_t>(skipEnd);
  audio.decodedSamples = total > skipped ? total - skipped : 0;
  return true;
}

}  // namespace tagtool
