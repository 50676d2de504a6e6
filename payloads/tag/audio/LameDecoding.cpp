#include "LameDecoding.h"

#include <algorithm>
#include <cstring>

// The names below follow LAME 3.100's frontend/get_audio.c, mpglib/interface.c, mpglib/common.c,
// mpglib/layer1.c, mpglib/layer3.c and libmp3lame/VbrTag.c, whose behaviour they replay; each
// step says which function it stands for.

namespace tagtool {
namespace {

using toolsupport::WindowedReader;

const int kTabsel[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
const long kFreqs[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
// VbrTag.c's own tables: [0] MPEG-2, [1] MPEG-1 (indexed by the header's ID bit), [2] MPEG-2.5.
const int kVbrBitrates[2][16] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
                                 {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1}};
const int kVbrRates[3][4] = {{22050, 24000, 16000, -1}, {44100, 48000, 32000, -1}, {11025, 12000, 8000, -1}};

constexpr int kXingHeaderSize = 194;  // what check_vbr_header looks at
constexpr int kMaxFrameSize = 2880;
constexpr long kDecoderDelay = 528 + 1;

enum InputFormat { kMp123, kMp1, kMp2, kMp3 };
enum Result { kNeedMore, kOk, kError };

// struct frame of mpglib, the fields that matter here.
struct Frame {
  int lay = 0, lsf = 0, mpeg25 = 0, stereo = 0, samplingFrequency = 0;
  int errorProtection = 0, bitrateIndex = 0, padding = 0, mode = 0, modeExt = 0;
  long framesize = 0;  // without the 4 header bytes
};

// head_check(): mpglib's test of a header while it hunts for one.
bool HeadCheck(uint32_t head, int checkLayer) {
  const int layer = 4 - static_cast<int>((head >> 17) & 3);
  if ((head & 0xffe00000u) != 0xffe00000u) return false;
  if (layer == 4) return false;
  if (checkLayer > 0 && layer != checkLayer) return false;
  if (((head >> 12) & 0xf) == 0xf) return false;
  if (((head >> 10) & 0x3) == 0x3) return false;
  if ((head & 0x3) == 0x2) return false;
  return true;
}

// The samplerate, channel and version fields sync_buffer() compares after a frame.
void StreamFields(uint32_t head, int& lsf, int& mpeg25, int& stereo, int& samplingFrequency) {
  if (head & (1u << 20)) {
    lsf = (head & (1u << 19)) ? 0 : 1;
    mpeg25 = 0;
  } else {
    lsf = 1;
    mpeg25 = 1;
  }
  stereo = ((head >> 6) & 3) == 3 ? 1 : 2;
  samplingFrequency = mpeg25 ? 6 + static_cast<int>((head >> 10) & 3) : static_cast<int>((head >> 10) & 3) + lsf * 3;
}

// decode_header(); false where mpglib returns MP3_ERR.
bool DecodeHeader(Frame& fr, uint32_t head) {
  StreamFields(head, fr.lsf, fr.mpeg25, fr.stereo, fr.samplingFrequency);
  fr.lay = 4 - static_cast<int>((head >> 17) & 3);
  if (fr.lay != 3 && fr.mpeg25) return false;
  if (((head >> 10) & 3) == 3) return false;
  fr.errorProtection = static_cast<int>((head >> 16) & 1) ^ 1;
  fr.bitrateIndex = static_cast<int>((head >> 12) & 0xf);
  fr.padding = static_cast<int>((head >> 9) & 1);
  fr.mode = static_cast<int>((head >> 6) & 3);
  fr.modeExt = static_cast<int>((head >> 4) & 3);
  const long freq = kFreqs[fr.samplingFrequency];
  switch (fr.lay) {
    case 1:
      fr.framesize = ((kTabsel[fr.lsf][0][fr.bitrateIndex] * 12000L / freq + fr.padding) << 2) - 4;
      break;
    case 2:
      fr.framesize = kTabsel[fr.lsf][1][fr.bitrateIndex] * 144000L / freq + fr.padding - 4;
      break;
    default:
      // A layer III frame size over 4096 (the check that precedes this) cannot come from a
      // layer III stream, and the layer never changes within one.
      fr.framesize = fr.bitrateIndex == 0 ? 0 : kTabsel[fr.lsf][2][fr.bitrateIndex] * 144000L / (freq << fr.lsf) + fr.padding - 4;
      break;
  }
  return true;
}

// The bits of a byte string, most significant first (getbits()).
class Bits {
 public:
  Bits(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned Get(int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i, ++bit_) {
      const size_t byte = bit_ / 8;
      const unsigned b = byte < size_ ? (data_[byte] >> (7 - bit_ % 8)) & 1u : 0u;
      value = (value << 1) | b;
    }
    return value;
  }
  void Skip(int count) { bit_ += static_cast<size_t>(count); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t bit_ = 0;
};

struct VbrTag {
  bool found = false;
  bool framesFlag = false;
  uint32_t frames = 0;
  int headerSize = 0;
  int encDelay = -1, encPadding = -1;
};

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// GetVbrTag() over the 194 bytes from a frame header.
VbrTag GetVbrTag(const uint8_t* buf) {
  VbrTag tag;
  if (((buf[1] >> 1) & 3) != 1) return tag;  // layer III only
  const int id = (buf[1] >> 3) & 1;
  const int srIndex = (buf[2] >> 2) & 3;
  const int mode = (buf[3] >> 6) & 3;
  const int bitrate = kVbrBitrates[id][(buf[2] >> 4) & 0xf];
  const int rate = (buf[1] >> 4) == 0xE ? kVbrRates[2][srIndex] : kVbrRates[id][srIndex];
  const uint8_t* p = buf + (id ? (mode != 3 ? 36 : 21) : (mode != 3 ? 21 : 13));
  if (std::memcmp(p, "Xing", 4) != 0 && std::memcmp(p, "Info", 4) != 0) return tag;
  tag.found = true;
  p += 4;
  const uint32_t flags = Be32(p);
  p += 4;
  if (flags & 1) {
    tag.framesFlag = true;
    tag.frames = Be32(p);
    p += 4;
  }
  if (flags & 2) p += 4;
  if (flags & 4) p += 100;
  if (flags & 8) p += 4;
  // A header with sample-rate index 3 never gets here: head_check() refused it.
  tag.headerSize = rate > 0 ? ((id + 1) * 72000 * bitrate) / rate : 0;
  p += 21;
  const int delay = (p[0] << 4) + (p[1] >> 4);
  const int padding = ((p[1] & 0x0F) << 8) + p[2];
  tag.encDelay = delay > 3000 ? -1 : delay;
  tag.encPadding = padding > 3000 ? -1 : padding;
  return tag;
}

// The frame-level state of mpglib's MPSTR, over the file's bytes: the decoder holds the bytes
// [pos, fed) of the file.
class Mpglib {
 public:
  explicit Mpglib(WindowedReader& in) : in_(in) {}

  uint64_t pos = 0, fed = 0;
  Frame fr;
  int numFrames = 0;  // of the last Xing/Info header seen
  int encDelay = -1, encPadding = -1;
  bool sawFreeFormat = false;
  bool unknownFrameCount = false;  // an Xing header without a frame count
  uint32_t frameSize = 0;          // of the frame parsed last, header included
  bool gapBefore = false;          // bytes were skipped before the frame parsed last
  bool uncertain = false;          // its main data reaches back across such a gap

  long bsize() const { return static_cast<long>(fed - pos); }
  bool HeaderParsed() const { return headerParsed_; }
  long FsizeOld() const { return fsizeOld_; }
  long Framesize() const { return framesize_; }

  // decodeMP3(): one step; samples is what the step put out per channel.
  Result Step(int& samples, uint64_t& frameOffset) {
    samples = 0;
    if (!headerParsed_) gapBefore = false;
    if (!headerParsed_) {
      long bytes;
      if (fsizeOld_ == -1 || syncBitstream_) {
        syncBitstream_ = false;
        bytes = SyncBuffer(false);
        long vbrBytes = 0;
        if (bsize() >= bytes + kXingHeaderSize) {
          vbrBytes = CheckVbrHeader(bytes);
        } else {
          return kNeedMore;
        }
        if (vbrHeader_) {
          if (bytes + vbrBytes > bsize()) return kNeedMore;
          if (vbrBytes + bytes > 0) pos += static_cast<uint64_t>(vbrBytes + bytes);
          return kNeedMore;
        }
      } else {
        bytes = SyncBuffer(true);
      }
      if (bytes < 0) return kNeedMore;
      if (bytes > 0) {
        syncBitstream_ = true;
        pos += static_cast<uint64_t>(bytes);
        if (fsizeOld_ != -1) {
          // Bytes skipped between frames: the reservoir before them is no longer this stream.
          gapBefore = true;
          reservoir_ = 0;
        }
        fsizeOld_ += bytes;
      }
      uint8_t h[4];
      Read(pos, h, 4);
      headerOffset_ = pos;
      pos += 4;
      frameSize = 0;
      if (!DecodeHeader(fr, Be32(h))) return kError;
      headerParsed_ = true;
      framesize_ = fr.framesize;
      frameSize = static_cast<uint32_t>(std::max(fr.framesize + 4, 0L));
      freeFormat_ = framesize_ == 0;
      // Free format in any layer (for layers I and II mpglib computes a negative size and
      // decodes whatever its buffer held before) is not followed.
      if (fr.bitrateIndex == 0) sawFreeFormat = true;
      ssize_ = fr.lsf ? (fr.stereo == 1 ? 9 : 17) : (fr.stereo == 1 ? 17 : 32);
      if (fr.errorProtection) ssize_ += 2;
      if (fsizeOld_ == -1) return kNeedMore;
    }
    if (!sideParsed_) {
      if (fr.lay == 3) {
        if (bsize() < ssize_) return kNeedMore;
        uint8_t side[34];
        Read(pos, side, static_cast<size_t>(ssize_));
        pos += static_cast<uint64_t>(ssize_);
        long bits = SideInfoBits(side);
        if (bits < 0) bits = 0;
        dsize_ = (bits + 7) / 8;
        if (!freeFormat_ && dsize_ > fr.framesize - ssize_) dsize_ = fr.framesize - ssize_;
      } else {
        if (fr.framesize > bsize()) return kNeedMore;
        dsize_ = fr.framesize;
        ssize_ = 0;
      }
      sideParsed_ = true;
    }
    Result result = kNeedMore;
    if (!dataParsed_) {
      if (dsize_ > bsize()) return kNeedMore;
      const uint64_t data = pos;
      pos += static_cast<uint64_t>(std::max(dsize_, 0L));
      const int granuleSamples = fr.lay == 1 ? 384 : (fr.lay == 2 || !fr.lsf) ? 1152 : 576;
      if (fr.lay == 1) {
        if (Layer1AllocationIllegal(data)) return kError;
        samples = granuleSamples;
      } else if (fr.lay == 2) {
        samples = granuleSamples;
      } else {
        // set_pointer(): the first frame cannot reach back into a reservoir it never saw.
        samples = (fsizeOld_ < 0 && mainDataBegin_ > 0) ? 0 : granuleSamples;
        // Main data that begins before a gap is not this frame's: how far its Huffman decoding
        // gets before it runs out of bits, and so how many of its granules come out, depends on
        // what stands there.
        uncertain = samples > 0 && static_cast<long>(mainDataBegin_) > reservoir_;
        reservoir_ = std::min<long>(reservoir_ + std::max(fr.framesize - ssize_, 0L), 4096);
      }
      frameOffset = headerOffset_;
      if (fr.lay != 3) uncertain = false;
      dataParsed_ = true;
      result = kOk;
    }
    if (freeFormat_) return result;  // the caller stops: free format is not followed
    long bytes = framesize_ - (ssize_ + dsize_);
    if (bytes > bsize()) return result;
    if (bytes > 0) {
      while (bytes > 512) {
        ++pos;
        --bytes;
        --framesize_;
      }
      pos += static_cast<uint64_t>(bytes);
    }
    fsizeOld_ = framesize_;
    framesize_ = 0;
    headerParsed_ = sideParsed_ = dataParsed_ = false;
    return result;
  }

 private:
  int Byte(uint64_t offset) {
    uint8_t b;
    return in_.Get(offset, &b, 1) ? b : 0;
  }
  void Read(uint64_t offset, uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(Byte(offset + i));
  }

  // sync_buffer(): bytes before the next header in the buffer, or -1.
  long SyncBuffer(bool freeMatch) {
    uint32_t head = 0;
    const long n = bsize();
    for (long i = 0; i < n; ++i) {
      head = (head << 8) | static_cast<uint32_t>(Byte(pos + static_cast<uint64_t>(i)));
      if (i < 3) continue;
      bool h = HeadCheck(head, fr.lay);
      if (h && freeMatch) {
        int lsf, mpeg25, stereo, sf;
        StreamFields(head, lsf, mpeg25, stereo, sf);
        h = stereo == fr.stereo && lsf == fr.lsf && mpeg25 == fr.mpeg25 && sf == fr.samplingFrequency;
      }
      if (h) return i - 3;
    }
    return -1;
  }

  // check_vbr_header(): the size of the Xing/Info frame to skip, 0 when there is none, -1 when
  // the bytes are not there (vbr_header then keeps its earlier value, as in mpglib).
  long CheckVbrHeader(long bytes) {
    const uint64_t at = pos + static_cast<uint64_t>(std::max(bytes, 0L));
    if (at + kXingHeaderSize > fed) return -1;
    uint8_t xing[kXingHeaderSize];
    Read(at, xing, sizeof xing);
    const VbrTag tag = GetVbrTag(xing);
    vbrHeader_ = tag.found;
    if (!tag.found) return 0;
    // Without its frame-count flag mpglib takes an uninitialised count: not followed.
    if (!tag.framesFlag) unknownFrameCount = true;
    numFrames = static_cast<int>(tag.frames);
    encDelay = tag.encDelay;
    encPadding = tag.encPadding;
    return tag.headerSize < 1 ? 1 : tag.headerSize;
  }

  // decode_layer3_sideinfo(): the main-data bits the frame needs beyond its reservoir.
  long SideInfoBits(const uint8_t* side) {
    Bits bits(side, static_cast<size_t>(ssize_));
    if (fr.errorProtection) bits.Skip(16);
    long databits = 0;
    if (fr.lsf) {
      mainDataBegin_ = bits.Get(8);
      bits.Skip(fr.stereo == 1 ? 1 : 2);
      for (int ch = 0; ch < fr.stereo; ++ch) {
        databits += bits.Get(12);
        bits.Skip(63 - 12);
      }
    } else {
      mainDataBegin_ = bits.Get(9);
      bits.Skip(fr.stereo == 1 ? 5 : 3);
      bits.Skip(4 * fr.stereo);
      for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < fr.stereo; ++ch) {
          databits += bits.Get(12);
          bits.Skip(59 - 12);
        }
    }
    return databits - 8 * static_cast<long>(mainDataBegin_);
  }

  // I_step_one(): layer I refuses the bit-allocation value 15.
  bool Layer1AllocationIllegal(uint64_t data) {
    uint8_t frame[kMaxFrameSize];
    const size_t size = static_cast<size_t>(std::min<long>(std::max(dsize_, 0L), kMaxFrameSize));
    Read(data, frame, size);
    Bits bits(frame, size);
    if (fr.errorProtection) bits.Skip(16);
    const int jsbound = fr.mode == 1 ? (fr.modeExt << 2) + 4 : 32;
    bool illegal = false;
    if (fr.stereo == 2) {
      for (int i = 0; i < 2 * jsbound + (32 - jsbound); ++i) illegal = (bits.Get(4) == 15) || illegal;
    } else {
      for (int i = 0; i < 32; ++i) illegal = (bits.Get(4) == 15) || illegal;
    }
    return illegal;
  }

  WindowedReader& in_;
  bool headerParsed_ = false, sideParsed_ = false, dataParsed_ = false;
  bool syncBitstream_ = true, vbrHeader_ = false, freeFormat_ = false;
  long fsizeOld_ = -1, framesize_ = 0, ssize_ = 0, dsize_ = 0;
  unsigned mainDataBegin_ = 0;
  uint64_t headerOffset_ = 0;
  long reservoir_ = 0;  // bytes of this stream's frames since the last gap
};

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
      if (frame.uncertain && !frame.duringStart) out_.uncertainGranules += static_cast<uint64_t>(frame.samples / 576);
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
    const Result r = mp_.Step(samples, frameOffset);
    if (mp_.sawFreeFormat) Unpredictable("it holds free-format frames, whose decoding tag.exe does not follow");
    return r;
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
    while (!IsSyncwordMp123(buf, format)) {
      std::memmove(buf, buf + 1, 3);
      if (Fread(buf + 3, 1) != 1) return Fail("LAME's decoder finds no MPEG audio frame header in it");
    }
    format_ = format;
    if ((buf[2] & 0xf0) == 0) return Unpredictable("its first frame is free-format, whose decoding tag.exe does not follow");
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

  // The condition that ends lame_decode_initfile()'s loop (mp3data->header_parsed).
  bool HeaderParsedForFrontEnd() const {
    return mp_.HeaderParsed() || mp_.FsizeOld() > 0 || mp_.Framesize() > 0;
  }

  void NoteStartFrame(Result r, int samples, uint64_t offset) {
    if (r == kOk) out_.frames.push_back({offset, mp_.frameSize, samples, true, false});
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
    out_.frames.push_back({offset, mp_.frameSize, samples, false, mp_.uncertain});
    lastFrame_ = offset;
    return samples;
  }

  // lame_decode_fromfile().
  long DecodeFromFile() {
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
