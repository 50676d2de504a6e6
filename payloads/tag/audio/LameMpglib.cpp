#include "LameMpglib.h"

#include "LameSideInfo.h"
#include "LameVbrTag.h"

#include <algorithm>

namespace tagtool {
namespace lamemodel {

Result Mpglib::Step(int& samples, uint64_t& frameOffset) {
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
      oldFreeFormat_ = false;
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
      long bits = Layer3SideInfoBits(fr, side, static_cast<size_t>(ssize_), mainDataBegin_);
      if (bits < 0) bits = 0;
      dsize_ = (bits + 7) / 8;
      if (!freeFormat_ && dsize_ > fr.framesize - ssize_) dsize_ = fr.framesize - ssize_;
    } else {
      if (freeFormat_) {
        // Read whole before it is decoded: the size of the free-format frames before it, or
        // the distance to the next header.
        const long slot = fr.lay == 1 ? 4 : 1;
        if (oldFreeFormat_) {
          fr.framesize = fsizeOldNoPadding_ + fr.padding * slot;
        } else {
          const long bytes = SyncBuffer(true);
          if (bytes <= 0) return kNeedMore;
          fr.framesize = bytes;
          fsizeOldNoPadding_ = bytes - fr.padding * slot;
        }
        framesize_ = fr.framesize;
        frameSize = static_cast<uint32_t>(fr.framesize + 4);
      }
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
      uint8_t frame[kMaxFrameSize];
      const size_t size = static_cast<size_t>(std::min<long>(std::max(dsize_, 0L), kMaxFrameSize));
      Read(data, frame, size);
      if (Layer1AllocationIllegal(fr, frame, size)) return kError;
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
  if (freeFormat_ && fr.lay == 3) {
    // The frame ends where the next header starts; later ones are as long.
    if (oldFreeFormat_) {
      framesize_ = fsizeOldNoPadding_ + fr.padding;
    } else {
      const long next = SyncBuffer(true);
      if (next < 0) return result;
      framesize_ = next + ssize_ + dsize_;
      fsizeOldNoPadding_ = framesize_ - fr.padding;
    }
  }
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
  if (freeFormat_ && fr.lay == 3) {
    frameSize = static_cast<uint32_t>(framesize_ + 4);
    reservoir_ = std::min<long>(reservoir_ + std::max(framesize_ - ssize_, 0L), 4096);
  }
  fsizeOld_ = framesize_;
  oldFreeFormat_ = freeFormat_;
  framesize_ = 0;
  headerParsed_ = sideParsed_ = dataParsed_ = false;
  return result;
}

long Mpglib::SyncBuffer(bool freeMatch) {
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

long Mpglib::CheckVbrHeader(long bytes) {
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

}  // namespace lamemodel
}  // namespace tagtool
