#include "Mp3Audio.h"

#include "LameDecoding.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tagtool {
namespace {

using toolsupport::Be32;
using toolsupport::Le32;
using toolsupport::WindowedReader;

// A frame header as a decoder takes it.
struct FrameHeader {
  int version = 0;  // 1, 2, 25
  int layer = 0;
  int bitrate = 0;  // kbit/s
  int sampleRate = 0;
  int channels = 0;
  uint32_t size = 0;  // bytes, header included (for free format FollowFrames() finds it)
  int samples = 0;    // per channel
  bool freeFormat = false;  // bit-rate index 0: the size is the distance to the next header
  uint32_t padding = 0;     // bytes of padding in this frame
};

const int kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

const int kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Headers LAME's decoder refuses are not taken: MPEG-2.5 other than layer III, a reserved
// emphasis. Free-format frames (bit-rate index 0) have no size in their header: FollowFrames()
// finds it.
bool ParseHeader(const uint8_t* p, FrameHeader& h) {
  const uint32_t bits = Be32(p);
  if ((bits >> 21) != 0x7FF) return false;
  const unsigned versionBits = (bits >> 19) & 3, layerBits = (bits >> 17) & 3;
  const unsigned bitrateIndex = (bits >> 12) & 15, rateIndex = (bits >> 10) & 3;
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3 ||
      (bits & 3) == 2 || (versionBits == 0 && layerBits != 1))
    return false;
  h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  h.layer = 4 - static_cast<int>(layerBits);
  const bool mpeg1 = h.version == 1;
  h.bitrate = kBitrates[mpeg1 ? 0 : 1][h.layer - 1][bitrateIndex];
  h.sampleRate = kSampleRates[h.version == 1 ? 0 : h.version == 2 ? 1 : 2][rateIndex];
  h.channels = ((bits >> 6) & 3) == 3 ? 1 : 2;
  const uint32_t padding = (bits >> 9) & 1;
  const uint32_t rateBits = static_cast<uint32_t>(h.bitrate) * 1000;
  h.freeFormat = bitrateIndex == 0;
  h.padding = h.layer == 1 ? padding * 4 : padding;
  if (h.layer == 1) {
    h.samples = 384;
    h.size = (12 * rateBits / h.sampleRate + padding) * 4;
  } else {
    h.samples = (h.layer == 3 && !mpeg1) ? 576 : 1152;
    h.size = (h.samples / 8) * rateBits / h.sampleRate + padding;
  }
  return h.freeFormat || h.size >= 4;
}

bool SameStream(const FrameHeader& a, const FrameHeader& b) {
  return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate &&
         a.channels == b.channels && a.freeFormat == b.freeFormat;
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
    uint64_t tagStart = 0;
    if (!found && FindAppendedId3v2(in, start, end, tagStart)) {
      end = tagStart;
      found = true;
    }
  }
  return true;
}

// An ID3v2 header at offset whose tag, its footer included, ends exactly at end.
bool Id3v2EndsAt(WindowedReader& in, uint64_t offset, uint64_t end) {
  uint8_t h[10];
  if (!in.Get(offset, h, 10) || h[0] != 'I' || h[1] != 'D' || h[2] != '3') return false;
  if (h[3] < 2 || h[3] > 4 || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80)) return false;
  const uint64_t size = 10 + SyncSafe(h + 6) + ((h[3] == 4 && (h[5] & 0x10)) ? 10 : 0);
  return size > 10 && offset + size == end;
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

bool IsInfoFrame(WindowedReader& in, uint64_t frame, const FrameHeader& h) {
  if (h.layer != 3) return false;
  uint8_t b[4];
  const uint64_t at = frame + 4 + (h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17));
  return in.Get(at, b, 4) && (std::memcmp(b, "Xing", 4) == 0 || std::memcmp(b, "Info", 4) == 0);
}

struct Chain {
  uint64_t start = 0, end = 0;  // end: past the last frame (beyond the audio's end when cut)
  std::vector<uint64_t> frames;
  FrameHeader first;
};

// The size without padding of the free-format frames that begin at `at`: the distance to the
// next header of their stream (within the largest frame a decoder takes), or 0.
uint32_t FreeFormatSize(WindowedReader& in, uint64_t at, const FrameHeader& first, uint64_t end) {
  for (uint64_t next = at + 4 + 1; next + 4 <= end && next <= at + 4096; ++next) {
    FrameHeader h;
    if (HeaderAt(in, next, h) && SameStream(first, h)) return static_cast<uint32_t>(next - at) - first.padding;
  }
  return 0;
}

// Frames one after another, each where the one before ends, all of one stream.
Chain FollowFrames(WindowedReader& in, uint64_t at, uint64_t end) {
  Chain chain;
  chain.start = chain.end = at;
  FrameHeader h;
  uint32_t freeSize = 0;
  while (chain.end < end && chain.end + 4 <= in.Size() && HeaderAt(in, chain.end, h) &&
         (chain.frames.empty() || SameStream(chain.first, h))) {
    if (chain.frames.empty()) {
      chain.first = h;
      if (h.freeFormat && (freeSize = FreeFormatSize(in, at, h, end)) == 0) break;
    }
    chain.frames.push_back(chain.end);
    chain.end += h.freeFormat ? freeSize + h.padding : h.size;
  }
  return chain;
}

// A run of frames is the song's audio, not a chance pattern in other bytes, when three or more
// follow one another, or when they run to the end of the audio.
bool IsAudio(const Chain& chain, uint64_t end) {
  return chain.frames.size() >= 3 || (!chain.frames.empty() && chain.end == end) ||
         (chain.frames.size() >= 2 && chain.end > end);
}

FrameHeader StreamOf(const Mp3Audio& a) {
  FrameHeader h;
  h.version = a.version;
  h.layer = a.layer;
  h.sampleRate = a.sampleRate;
  h.channels = a.channels;
  return h;
}

// Every run of frames between the leading tags and the trailing ones, and what lies between.
void Survey(WindowedReader& in, uint64_t start, uint64_t end, Mp3Audio& audio, std::vector<uint64_t>& frames,
            std::vector<uint64_t>& infoFrames, uint64_t& cutFrame) {
  uint64_t at = start, previousEnd = start;
  bool any = false;
  cutFrame = UINT64_MAX;
  while (at + 4 <= end) {
    FrameHeader h;
    if (!HeaderAt(in, at, h)) {
      ++at;
      continue;
    }
    const Chain chain = FollowFrames(in, at, end);
    if (!IsAudio(chain, end)) {
      ++at;
      continue;
    }
    // Audio of another format (sample rate, channels, layer) counts as audio all the same:
    // LAME's decoder skips it, which the agreement below finds.
    if (any && !SameStream(chain.first, StreamOf(audio))) ++audio.otherStreams;
    if (!any) {
      any = true;
      audio.version = chain.first.version;
      audio.layer = chain.first.layer;
      audio.sampleRate = chain.first.sampleRate;
      audio.channels = chain.first.channels;
      audio.firstFrame = chain.start;
      // Zero fill after the tags is no damage; anything else before the first frame is.
      uint64_t junk = start;
      while (junk < chain.start && AllZero(in, junk, junk + 1)) ++junk;
      audio.leadingBytes = chain.start - junk;
    } else {
      ++audio.gaps;
      audio.gapBytes += chain.start > previousEnd ? chain.start - previousEnd : 0;
    }
    for (uint64_t frame : chain.frames) {
      FrameHeader fh;
      HeaderAt(in, frame, fh);
      if (IsInfoFrame(in, frame, fh)) {
        infoFrames.push_back(frame);
        if (frame != audio.firstFrame) ++audio.joinedHeaders;
      } else {
        ++audio.frames;
      }
      frames.push_back(frame);
    }
    if (chain.end > end) {
      audio.cutLastFrame = true;
      cutFrame = chain.frames.back();
    }
    previousEnd = std::min(chain.end, end);
    at = previousEnd;
  }
  // Zero fill after the audio is no damage either.
  if (any && !AllZero(in, previousEnd, end)) audio.trailingBytes = end - previousEnd;
}

std::string Offset(uint64_t value) { return std::to_string(value); }

std::string Count(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

uint64_t NextId3v2(WindowedReader& in, uint64_t at) {
  uint8_t b[4];
  uint64_t next = at;
  while (in.Get(next, b, 1) && b[0] == 0) ++next;
  return next > at && in.Get(next, b, 3) && b[0] == 'I' && b[1] == 'D' && b[2] == '3' ? next : at;
}

bool FindAppendedId3v2(WindowedReader& in, uint64_t start, uint64_t end, uint64_t& tagStart) {
  if (end < start + 20) return false;
  uint8_t b[10];
  if (in.Get(end - 10, b, 10) && b[0] == '3' && b[1] == 'D' && b[2] == 'I') {
    const uint64_t size = SyncSafe(b + 6) + 20;
    if (size <= end - start && Id3v2EndsAt(in, end - size, end)) {
      tagStart = end - size;
      return true;
    }
  }
  // Without a footer: only its header tells, so every "ID3" from the end backward is tried. The
  // nearest to the end is taken; a header inside the audio that happens to give this very size
  // is not to be expected.
  // Every MP3 without such a tag is searched whole, so the search runs at memchr's pace.
  std::vector<uint8_t> chunk;
  std::vector<size_t> found;
  for (uint64_t high = end - 10 + 1; high > start;) {  // candidates in [low, high)
    const uint64_t low = high - std::min<uint64_t>(high - start, 65536);
    const size_t count = static_cast<size_t>(high - low);
    chunk.resize(count + 2);  // and the two bytes after the last candidate
    if (!in.Get(low, chunk.data(), chunk.size())) return false;
    found.clear();
    for (const uint8_t* p = chunk.data(); (p = static_cast<const uint8_t*>(
                                               std::memchr(p, 'I', count - static_cast<size_t>(p - chunk.data()))));
         ++p)
      if (p[1] == 'D' && p[2] == '3') found.push_back(static_cast<size_t>(p - chunk.data()));
    for (size_t i = found.size(); i-- > 0;) {
      if (Id3v2EndsAt(in, low + found[i], end)) {
        tagStart = low + found[i];
        return true;
      }
    }
    high = low;
  }
  return false;
}

bool Mp3Audio::Damaged() const {
  return leadingBytes || gaps || trailingBytes || cutLastFrame || joinedHeaders || otherStreams ||
         (announcedFrames && announcedFrames != frames);
}

bool HoldsMpegAudio(toolsupport::ByteSource& source) {
  Mp3Audio audio;
  std::string error;
  ScanMp3Audio(source, audio, error);
  return audio.frames > 0;
}

bool ScanMp3Audio(toolsupport::ByteSource& source, Mp3Audio& audio, std::string& error) {
  audio = Mp3Audio();
  WindowedReader in(source);
  const auto fail = [&](Mp3Problem kind, const std::string& message, uint64_t offset = 0, uint64_t count = 0) {
    error = in.Explain(message);
    audio.problem = in.Failed() ? Mp3Problem::ReadError : kind;
    audio.problemOffset = offset;
    audio.problemCount = count;
    return false;
  };

  // Leading ID3v2 tags, skipped by their sizes, with any zero fill between them.
  uint64_t start = 0;
  uint8_t b[10];
  for (uint64_t at = 0; in.Get(at = NextId3v2(in, start), b, 10) && b[0] == 'I' && b[1] == 'D' && b[2] == '3';)
    start = at + 10 + SyncSafe(b + 6) + ((b[5] & 0x10) ? 10 : 0);
  if (start > in.Size()) return fail(Mp3Problem::TagTooLong, "its ID3v2 tag is longer than the file (cut short?)");
  uint64_t end = 0;
  if (!FindAudioEnd(in, start, end)) end = in.Size();  // a damaged tag at the end counts as junk
  audio.audioEnd = end;

  std::vector<uint64_t> frames, infoFrames;
  uint64_t cutFrame = UINT64_MAX;
  Survey(in, start, end, audio, frames, infoFrames, cutFrame);
  if (in.Failed()) return fail(Mp3Problem::ReadError, "");
  if (frames.empty()) return fail(Mp3Problem::NoAudio, "it holds no MPEG audio (not an MP3 file, or a damaged one)");
  if (audio.frames == 0) return fail(Mp3Problem::NoAudio, "it holds no MPEG audio frames");

  LameDecoding lame;
  PredictLameDecoding(source, lame);
  if (!lame.predictable) return fail(Mp3Problem::NotFollowed, lame.why);
  if (!lame.opened) return fail(Mp3Problem::LameFails, lame.why);
  audio.announcedFrames = lame.infoHeader ? lame.announcedFrames : 0;
  if (audio.announcedFrames) {
    const uint64_t perFrame = audio.layer == 1 ? 384 : (audio.layer == 3 && audio.version != 1) ? 576 : 1152;
    const uint64_t all = audio.announcedFrames * perFrame, skipped = static_cast<uint64_t>(lame.skipStart + lame.skipEnd);
    audio.headerSamples = all > skipped ? all - skipped : 0;
  }
  audio.decodedSamples = lame.samples;
  audio.uncertainGranules = lame.uncertainGranules;
  // A layer III frame whose bytes run on into the tags behind the audio takes their bytes for its
  // main data: how many of its granules come out depends on what the tags hold.
  if (audio.layer == 3)
    for (const LameFrame& frame : lame.frames)
      if (frame.samples > 0 && !frame.uncertain && frame.offset + frame.size > end)
        audio.uncertainGranules += static_cast<uint64_t>(frame.samples / 576);

  // Agreement: LAME decodes exactly the frames found here, save those that hold no sound of
  // their own (an Xing/Info header, a frame whose main data lay before the file's start) and a
  // last frame that is cut short.
  std::vector<uint64_t> delivered;
  for (const LameFrame& frame : lame.frames) {
    if (frame.samples == 0) continue;
    if (!std::binary_search(frames.begin(), frames.end(), frame.offset))
      return fail(Mp3Problem::LameTakesJunk,
                  "LAME's decoder would take " + Count(frame.size, "byte", "bytes") + " at byte " +
                      Offset(frame.offset) + " for a frame of sound, which is not part of the audio found in it",
                  frame.offset, frame.size);
    delivered.push_back(frame.offset);
  }
  std::sort(delivered.begin(), delivered.end());
  std::vector<uint64_t> silent;  // decoded to nothing: the reservoir lay before the stream
  for (const LameFrame& frame : lame.frames)
    if (frame.samples == 0 && !lame.stoppedEarly) silent.push_back(frame.offset);
  uint64_t left = 0, firstLeft = 0;
  for (uint64_t frame : frames) {
    if (std::binary_search(delivered.begin(), delivered.end(), frame)) continue;
    if (frame == cutFrame || std::find(infoFrames.begin(), infoFrames.end(), frame) != infoFrames.end() ||
        std::find(silent.begin(), silent.end(), frame) != silent.end())
      continue;
    if (left++ == 0) firstLeft = frame;
  }
  if (left)
    return fail(Mp3Problem::LameLeavesOut,
                "LAME's decoder would leave out " + Count(left, "frame", "frames") + " of its audio, from byte " +
                    Offset(firstLeft) + (lame.stoppedEarly ? " (it stops there)" : ""),
                firstLeft, left);
  if (audio.decodedSamples == 0) return fail(Mp3Problem::LameFails, "LAME's decoder makes no sound of it");
  return true;
}

}  // namespace tagtool
