// The WAV reader of oggenc: the RIFF WAVE header, then the samples as floats in Vorbis channel
// order. The input is untrusted (any file, any pipe), and the reader is portable C++ over a
// ByteSource, so that it is tested and fuzzed natively.
#pragma once

#include "ByteSource.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace oggenc {

// What the WAV header says about the samples that follow it.
struct WavFormat {
  unsigned channels = 0;
  unsigned long rate = 0;
  unsigned bitsPerSample = 0;   // as declared; the container may be wider
  unsigned bytesPerSample = 0;  // container size: 1, 2, 3 or 4
  bool isFloat = false;
  bool extensible = false;
  uint64_t dataBytes = 0;       // meaningful unless readToEnd
  bool readToEnd = false;
};

// A header that is broken ("bad WAV header: ...") or that asks for what cannot be read
// ("unsupported WAV: ..."), or input that is no WAV at all.
struct WavError {
  std::wstring message;
};

constexpr unsigned kMaxChannels = 8;

// Walks the RIFF chunks up to the data chunk and leaves the stream at its first sample;
// displayName names the input in messages. Throws WavError.
WavFormat ReadWavHeader(toolsupport::StreamReader& in, const std::wstring& displayName);

// WAV channel order, when it has more than two channels, is FL FR FC LFE BL BR SL SR (as far as
// present); Vorbis orders them FL FC FR, then the sides and backs, LFE last. kVorbisOrder[n][i]
// is the WAV channel that becomes Vorbis channel i for an n-channel stream.
inline constexpr unsigned kVorbisOrder[kMaxChannels + 1][kMaxChannels] = {
    {},
    {0},
    {0, 1},
    {0, 2, 1},                 // L C R
    {0, 1, 2, 3},              // FL FR RL RR
    {0, 2, 1, 3, 4},           // FL C FR RL RR
    {0, 2, 1, 4, 5, 3},        // FL C FR RL RR LFE
    {0, 2, 1, 5, 6, 4, 3},     // FL C FR SL SR RC LFE
    {0, 2, 1, 6, 7, 4, 5, 3},  // FL C FR SL SR RL RR LFE
};

// Reads one sample of the WAV's format as a float in -1 .. 1. The integer scalings are powers of
// two, so the only rounding is the one from the integer to float, as in any other encoder.
inline float DecodeSample(const uint8_t* p, const WavFormat& format) {
  switch (format.bytesPerSample) {
    case 1:
      return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 2:
      return static_cast<int16_t>(toolsupport::Le16(p)) / 32768.0f;
    case 3: {
      int32_t value = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                           static_cast<uint32_t>(p[1]) << 16 |
                                           static_cast<uint32_t>(p[2]) << 24) >> 8;
      return value / 8388608.0f;
    }
    default: {
      uint32_t bits = toolsupport::Le32(p);
      if (!format.isFloat) return static_cast<int32_t>(bits) / 2147483648.0f;
      float value;
      std::memcpy(&value, &bits, sizeof value);
      // NaN and infinity are not audio and would derail the psychoacoustic model.
      if (!std::isfinite(value)) return 0.0f;
      return value;
    }
  }
}


// The samples after the header, a block of whole frames at a time.
class WavSamples {
 public:
  WavSamples(toolsupport::StreamReader& in, const WavFormat& format, size_t framesPerBlock)
      : in_(in),
        format_(format),
        frameBytes_(static_cast<size_t>(format.bytesPerSample) * format.channels),
        data_(framesPerBlock * frameBytes_),
        remaining_(format.dataBytes) {}

  // Reads the next block and gives its count of whole frames (a trailing partial frame, from a
  // cut stream or an odd data size, carries no whole sample); false after the last block.
  bool NextBlock(size_t& frames) {
    frames = 0;
    if (ended_) return false;
    size_t want = data_.size();
    if (!format_.readToEnd && remaining_ < want) want = static_cast<size_t>(remaining_);
    const size_t got = want ? in_.Read(data_.data(), want) : 0;
    remaining_ -= got;
    frames_ = got / frameBytes_;
    frames = frames_;
    // Short only at the end of the input, or of the data chunk.
    if (got < data_.size()) ended_ = true;
    return true;
  }

  // After the last block: the input ended before the length its header gave (a cut file or
  // stream). Only a stream without a length reads to the end of its input.
  bool EndedEarly() const { return !format_.readToEnd && remaining_ > 0; }
  uint64_t MissingBytes() const { return format_.readToEnd ? 0 : remaining_; }

  // The bytes of the last block's whole frames, as they came.
  const uint8_t* Bytes() const { return data_.data(); }
  size_t ByteCount() const { return frames_ * frameBytes_; }

  // The frames of the last block into planes[channel][frame], in Vorbis channel order.
  void Decode(float* const* planes) const {
    const unsigned* order = kVorbisOrder[format_.channels];
    for (size_t i = 0; i < frames_; ++i) {
      const uint8_t* frame = data_.data() + i * frameBytes_;
      for (unsigned c = 0; c < format_.channels; ++c) {
        planes[c][i] = DecodeSample(frame + order[c] * format_.bytesPerSample, format_);
      }
    }
  }

 private:
  toolsupport::StreamReader& in_;
  WavFormat format_;
  size_t frameBytes_;
  std::vector<uint8_t> data_;
  uint64_t remaining_;
  size_t frames_ = 0;
  bool ended_ = false;
};

}  // namespace oggenc
