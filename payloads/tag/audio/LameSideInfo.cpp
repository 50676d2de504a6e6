/*
 * Sizes up a frame from bytes the caller has already copied out of the file, walking a fresh bit
 * reader over them in stream order and decoding no sound.
 */
#include "LameSideInfo.h"

namespace tagtool {
namespace lamemodel {
namespace {

// The bits of a byte string, most significant first (getbits()).
class Bits {
 public:
  Bits(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned Get(int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i, ++bit_) {
      const size_t byte = bit_ / 8;
      // Past the end of the data every bit reads as 0, so a short buffer is never overrun and
      // cannot produce a false 15.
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

}  // namespace

long Layer3SideInfoBits(const Frame& fr, const uint8_t* side, size_t size, unsigned& mainDataBegin) {
  Bits bits(side, size);
  if (fr.errorProtection) bits.Skip(16);
  long databits = 0;
  if (fr.lsf) {
    mainDataBegin = bits.Get(8);
    bits.Skip(fr.stereo == 1 ? 1 : 2);
    for (int ch = 0; ch < fr.stereo; ++ch) {
      databits += bits.Get(12);
      // With 63 bits per channel, stereo takes 8 + 2 + 126 = 136 bits, the 17 bytes that Step()
      // reads.
      bits.Skip(63 - 12);
    }
  } else {
    mainDataBegin = bits.Get(9);
    bits.Skip(fr.stereo == 1 ? 5 : 3);
    bits.Skip(4 * fr.stereo);
    for (int gr = 0; gr < 2; ++gr)
      for (int ch = 0; ch < fr.stereo; ++ch) {
        databits += bits.Get(12);
        bits.Skip(59 - 12);
      }
  }
  // 3000 bits with a main_data_begin of 100 leave 2200; Step() turns a negative result into 0.
  return databits - 8 * static_cast<long>(mainDataBegin);
}

bool Layer1AllocationIllegal(const Frame& fr, const uint8_t* data, size_t size) {
  Bits bits(data, size);
  if (fr.errorProtection) bits.Skip(16);
  // From subband jsbound up both channels share one value: modeExt 2 gives 12, so 24 + 20 = 44 are
  // read.
  const int jsbound = fr.mode == 1 ? (fr.modeExt << 2) + 4 : 32;
  bool illegal = false;
  if (fr.stereo == 2) {
    for (int i = 0; i < 2 * jsbound + (32 - jsbound); ++i) illegal = (bits.Get(4) == 15) || illegal;
  } else {
    for (int i = 0; i < 32; ++i) illegal = (bits.Get(4) == 15) || illegal;
  }
  return illegal;
}

}  // namespace lamemodel
}  // namespace tagtool
