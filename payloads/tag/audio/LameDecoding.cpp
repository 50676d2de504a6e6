#include "LameDecoding.h"

#include "LameMpglib.h"
#include "MpegTables.h"

#include <algorithm>
#include <cstring>

// The front end of LAME 3.100 (frontend/get_audio.c) around the model of its mpglib decoder
// (LameMpglib.h), whose behaviour they replay; each step says which function it stands for. Both
// follow lame.exe as our patch lame-decoder-whole-stream.patch made it: the first header must be
// confirmed by the next one, and a frame decoded while the stream was looked for is kept.

namespace tagtool {
namespace {

using namespace lamemodel;
using toolsupport::WindowedReader;

constexpr long kDecoderDelay = 528 + 1;

enum InputFormat { kMp123, kMp1, kMp2, kMp3 };

// is_syncword_mp123(): the front end's test while it hunts for the first frame. Its first
// plausible layer bits fix the layer for good, even when the rest of that header is refused.
bool IsSyncwordMp123(const uint8_t* p, InputFormat& format) {
  static const char abl2[16] = {0, 7, 7, 7, 0, 7, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8};
  if (p[0] != 0xFF) return false;
  if ((p[1] & 0xE0) != 0xE0) return false;
  if ((p[1] & 0x18) == 0x08) return false;
  InputFormat layer;
  switch (p[1] & 0x06) {
    case 0x02: layer = kMp3; break;
    case 0x04: layer = kMp2; break;
    case 0x06: layer = kMp1; break;
    default: return false;
  }
  if (format != layer && format != kMp123) return false;
  format = layer;
  if ((p[2] & 0xF0) == 0xF0) return false;
  if ((p[2] & 0x0C) == 0x0C) return false;
  if ((p[1] & 0x18) == 0x18 && (p[1] & 0x06) == 0x04 && (abl2[p[2] >> 4] & (1 << (p[3] >> 6)))) return false;
  if ((p[3] & 3) == 2) return false;
  return true;
}

// mp123_frame_size() of our patch: a frame's size from its header, header included; 0 for free
// format.
long FrameSizeOf(const uint8_t* p) {
  const int lsf = (p[1] & 0x08) ? 0 : 1, mpeg25 = (p[1] & 0x10) ? 0 : 1;
  const int layer = 4 - ((p[1] >> 1) & 3), index = p[2] >> 4, padding = (p[2] >> 1) & 1;
  const int rateIndex = (p[2] >> 2) & 3;
  const long rate = rateIndex == 3 ? 0 : qv_mpeg_rates[rateIndex] >> (lsf + mpeg25);
  if (index == 0 || rate == 0) return 0;
  if (layer == 1) return (12000L * qv_mpeg_kbps[lsf][0][index] / rate + padding) * 4;
  if (layer == 2 || !lsf) return 144000L * qv_mpeg_kbps[lsf][layer - 1][index] / rate + padding;
  return 72000L * qv_mpeg_kbps[lsf][2][index] / rate + padding;
}

// mp123_same_stream(): q heads a frame of p's stream (version, layer, rate, channels, free format).
bool SameStreamHeader(const uint8_t* p, const uint8_t* q) {
  const int index = q[2] >> 4;
  if (q[0] != 0xFF || (q[1] & 0xFE) != (p[1] & 0xFE) || ((q[2] ^ p[2]) & 0x0C) != 0) return false;
  if (((q[3] >> 6) == 3) != ((p[3] >> 6) == 3) || (q[3] & 3) == 2 || index == 15) return false;
  return (index == 0) == ((p[2] >> 4) == 0);
}

// The front end around the decoder: lame_decode_initfile(), lame_decode_fromfile() and the
// PCM buffer of get_audio16() that cuts the delays off.
class FrontEnd {
 public:
  FrontEnd(WindowedReader& in, LameDecoding& out) : in_(in), out_(out), mp_(in) {}

  void Run() {
    if (!InitFile()) return;
    out_.opened = true;
    SetSkip();
    if (!out_.predictable) return;
    // lame_decoder_loop(): while get_audio16() gives samples.
    for (;;) {
      const long got = GetAudio16();
      if (!out_.predictable) return;
      if (got >= 0) out_.samples += static_cast<uint64_t>(got);
      if (got <= 0) break;
    }
    for (const LameFrame& frame : out_.frames)
      if (frame.uncertain) out_.uncertainGranules += static_cast<uint64_t>(frame.samples / 576);
  }

 private:
  bool Fail(const std::string& why) {
    out_.why = why;
    return false;
  }

  bool Unpredictable(const std::string& why) {
    out_.predictable = false;
    out_.why = why;
    return false;
  }

  // fread() from the file position.
  size_t Fread(uint8_t* data, size_t size) {
    const uint64_t end = in_.Size();
    const size_t n = filePos_ >= end ? 0 : static_cast<size_t>(std::min<uint64_t>(size, end - filePos_));
    if (data && n && !in_.Get(filePos_, data, n)) return 0;
    filePos_ += n;
    return n;
  }

  // Hands the next size bytes of the file to the decoder and runs one step.
  Result Feed(size_t size, int& samples, uint64_t& frameOffset) {
    if (size) {
      mp_.fed = filePos_;  // the bytes read last
    }
    return Decode(samples, frameOffset);
  }

  Result Decode(int& samples, uint64_t& frameOffset) {
    return mp_.Step(samples, frameOffset);
  }

  // lame_decode_initfile().
  bool InitFile() {
    uint8_t buf[100];
    if (Fread(buf, 4) != 4) return Fail("it is shorter than a frame header");
    bool firstTag = true;
    while (buf[0] == 'I' && buf[1] == 'D' && buf[2] == '3') {
      if (Fread(buf + 4, 6) != 6) return Fail("its ID3v2 tag is cut short");
      const uint64_t len = (uint64_t{buf[6] & 127u} << 21) | (uint64_t{buf[7] & 127u} << 14) |
                           (uint64_t{buf[8] & 127u} << 7) | (buf[9] & 127u);
      if (firstTag) {
        // The first tag is read whole (its copy goes into an encoded file); later ones skipped.
        if (filePos_ + len > in_.Size()) return Fail("its ID3v2 tag is longer than the file");
        firstTag = false;
      }
      filePos_ += len;
      if (Fread(buf, 4) != 4) return Fail("it holds nothing after its ID3v2 tag");
    }
    if (std::memcmp(buf, "AiD\1", 4) == 0) {
      uint8_t length[2];
      if (Fread(length, 2) != 2) return Fail("its album ID header is cut short");
      const int skip = length[0] + 256 * length[1] - 6;
      if (skip < 0) return Unpredictable("its album ID header has a length LAME's decoder steps back by");
      filePos_ += static_cast<uint64_t>(skip);
      if (Fread(buf, 4) != 4) return Fail("it holds nothing after its album ID header");
    }
    InputFormat format = kMp123;
    while (!FirstHeader(buf, format)) {
      std::memmove(buf, buf + 1, 3);
      if (Fread(buf + 3, 1) != 1) return Fail("LAME's decoder finds no MPEG audio frame header in it");
    }
    format_ = format;
    // The decoder gets the 4 header bytes, then 100 at a time until it has parsed a header.
    mp_.pos = filePos_ - 4;
    mp_.fed = filePos_;
    int samples;
    uint64_t offset;
    Result r = Decode(samples, offset);
    NoteStartFrame(r, samples, offset);
    if (r == kError) return Fail("LAME's decoder stops at its first frame header");
    while (!HeaderParsedForFrontEnd()) {
      if (!out_.predictable) return false;
      if (Fread(nullptr, 100) != 100) return Fail("LAME's decoder cannot read a whole frame header in it (too short)");
      r = Feed(100, samples, offset);
      NoteStartFrame(r, samples, offset);
      if (r == kError) return Fail("LAME's decoder stops at its first frame header");
    }
    if (!out_.predictable) return false;
    if (r == kOk && samples > 0) pending_ = samples;  // the song's first samples (our patch)
    if (mp_.unknownFrameCount) return Unpredictable("its Xing header has no frame count, which LAME's decoder reads anyway");
    out_.channels = mp_.fr.stereo;
    out_.sampleRate = static_cast<int>(kFreqs[mp_.fr.samplingFrequency]);
    out_.layer = format_ == kMp3 ? 3 : format_ == kMp2 ? 2 : 1;
    if (mp_.numFrames > 0) {
      out_.infoHeader = true;
      out_.announcedFrames = static_cast<uint32_t>(mp_.numFrames);
      encDelay_ = mp_.encDelay;
      encPadding_ = mp_.encPadding;
    }
    return true;
  }

  // first_header_mp123() of our patch: a header that the next frame's header confirms (or the
  // file's end, or a tag, where the frame ends; for free format a header of its stream within
  // 4096 bytes). Only then does its layer become the stream's.
  bool FirstHeader(const uint8_t* p, InputFormat& format) {
    InputFormat candidate = format;
    if (!IsSyncwordMp123(p, candidate)) return false;
    const uint64_t here = filePos_, end = in_.Size();
    const long size = FrameSizeOf(p);
    bool confirmed = false;
    uint8_t next[4096 + 4];
    if (size > 0) {
      const uint64_t at = here - 4 + static_cast<uint64_t>(size);
      if (at == end) {
        confirmed = true;
      } else if (at < end) {
        const size_t got = static_cast<size_t>(std::min<uint64_t>(4, end - at));
        if (!in_.Get(at, next, got)) return false;
        confirmed = got >= 3 && (std::memcmp(next, "TAG", 3) == 0 || std::memcmp(next, "ID3", 3) == 0 ||
                                 std::memcmp(next, "APE", 3) == 0 || std::memcmp(next, "LYR", 3) == 0 ||
                                 (got == 4 && SameStreamHeader(p, next)));
      }
    } else {
      const size_t got = static_cast<size_t>(std::min<uint64_t>(sizeof next, end - here));
      if (!in_.Get(here, next, got)) return false;
      for (size_t i = 0; !confirmed && i + 4 <= got; ++i) confirmed = SameStreamHeader(p, next + i);
    }
    if (confirmed) format = candidate;
    return confirmed;
  }

  // The condition that ends lame_decode_initfile()'s loop (mp3data->header_parsed).
  bool HeaderParsedForFrontEnd() const {
    return mp_.HeaderParsed() || mp_.FsizeOld() > 0 || mp_.Framesize() > 0;
  }

  void NoteStartFrame(Result r, int samples, uint64_t offset) {
    if (r == kOk) out_.frames.push_back({offset, mp_.frameSize, samples, false});
  }

  // setSkipStartAndEnd().
  void SetSkip() {
    long start = 0, end = 0;
    if (format_ == kMp3) {
      if (encDelay_ > -1 || encPadding_ > -1) {
        if (encDelay_ > -1) start = encDelay_ + kDecoderDelay;
        if (encPadding_ > -1) end = encPadding_ - kDecoderDelay;
      } else {
        Unpredictable("its LAME header holds an encoder delay and padding out of range");
        return;
      }
    } else {
      start = 240 + 1;
    }
    skipStart_ = out_.skipStart = std::max(start, 0L);
    skipEnd_ = out_.skipEnd = std::max(end, 0L);
  }

  // One decoder call from lame_decode_fromfile(): samples > 0, 0, or -1 on MP3_ERR.
  long Call(size_t len) {
    int samples = 0;
    uint64_t offset = 0;
    const Result r = len ? Feed(len, samples, offset) : Decode(samples, offset);
    if (r == kError) {
      out_.stoppedEarly = true;
      out_.stopOffset = mp_.pos;
      return -1;
    }
    if (r == kNeedMore) return 0;
    // The frame before a gap holds the damage, or lies next to it.
    if (mp_.gapBefore && !out_.frames.empty()) out_.frames.back().uncertain = out_.frames.back().samples > 0;
    out_.frames.push_back({offset, mp_.frameSize, samples, mp_.uncertain});
    lastFrame_ = offset;
    return samples;
  }

  // lame_decode_fromfile().
  long DecodeFromFile() {
    if (pending_ > 0) {
      const long ret = pending_;
      pending_ = 0;
      return ret;
    }
    long ret = Call(0);
    if (ret != 0) return ret;
    for (;;) {
      const size_t len = Fread(nullptr, 1024);
      if (len == 0) {
        ret = Call(0);
        return ret <= 0 ? -1 : ret;
      }
      ret = Call(len);
      if (ret == -1) return -1;
      if (ret > 0) return ret;
      if (!out_.predictable) return -1;
    }
  }

  // read_samples_mp3() through get_audio_common(): 0 at the end, -1 when the format changed.
  long ReadSamples() {
    const long out = DecodeFromFile();
    if (out < 0) return 0;
    if (mp_.fr.stereo != out_.channels || kFreqs[mp_.fr.samplingFrequency] != out_.sampleRate) {
      out_.stoppedEarly = true;
      out_.stopOffset = lastFrame_;
      if (!out_.frames.empty()) out_.frames.back().samples = 0;  // dropped with the rest
      return -1;
    }
    return out;
  }

  // addPcmBuffer() and takePcmBuffer() as get_audio16() uses them.
  long Add(long read) {
    if (read < 0) return u_ - skipEnd_;
    if (skipStart_ >= read) {
      skipStart_ -= read;
      return u_ - skipEnd_;
    }
    const long n = read - skipStart_;
    if (n > 0) u_ += n;
    skipStart_ = 0;
    return u_ - skipEnd_;
  }

  long Take(long n) {
    if (n > 1152) n = 1152;
    if (n > 0) {
      u_ -= n;
      if (u_ < 0) u_ = 0;
    }
    return n;
  }

  long GetAudio16() {
    long used = 0, read = 0;
    do {
      read = ReadSamples();
      if (!out_.predictable) return -1;
      used = Add(read);
    } while (used <= 0 && read > 0);
    if (read < 0) return read;
    return Take(used);
  }

  WindowedReader& in_;
  LameDecoding& out_;
  Mpglib mp_;
  uint64_t filePos_ = 0;
  InputFormat format_ = kMp123;
  int encDelay_ = 0, encPadding_ = 0;  // init_infile()'s defaults when no header gives them
  long skipStart_ = 0, skipEnd_ = 0, u_ = 0;
  uint64_t lastFrame_ = 0;
  long pending_ = 0;  // samples decoded while the stream was looked for, handed out first
};

}  // namespace

void PredictLameDecoding(toolsupport::ByteSource& source, LameDecoding& result) {
  result = LameDecoding();
  WindowedReader in(source);
  FrontEnd(in, result).Run();
  if (in.Failed()) {
    result.predictable = false;
    result.why = "it could not be read to the end (read error)";
  }
}

}  // namespace tagtool
