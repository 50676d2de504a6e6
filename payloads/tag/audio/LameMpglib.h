// The frame-level state of LAME's mpglib decoder (decodeMP3() and sync_buffer() of LAME 3.100's
// mpglib/interface.c) over a file's bytes, replayed without decoding any sound: which bytes it
// takes for frames, how it resynchronises after damage, and how many samples each frame gives.
// It follows our patch lame-decoder-whole-stream.patch, which decodes free-format layers I and II.
// No windows.h here: the model also builds natively.
#pragma once

#include "ByteSource.h"
#include "LameFrameHeader.h"

#include <cstdint>

namespace tagtool {
namespace lamemodel {

enum Result { kNeedMore, kOk, kError };

// The decoder holds the bytes [pos, fed) of the file.
class Mpglib {
 public:
  explicit Mpglib(toolsupport::WindowedReader& in) : in_(in) {}

  uint64_t pos = 0, fed = 0;
  Frame fr;
  int numFrames = 0;  // of the last Xing/Info header seen
  int encDelay = -1, encPadding = -1;
  bool unknownFrameCount = false;  // an Xing header without a frame count
  uint32_t frameSize = 0;          // of the frame parsed last, header included
  bool gapBefore = false;          // bytes were skipped before the frame parsed last
  bool uncertain = false;          // its main data reaches back across such a gap

  long bsize() const { return static_cast<long>(fed - pos); }
  bool HeaderParsed() const { return headerParsed_; }
  long FsizeOld() const { return fsizeOld_; }
  long Framesize() const { return framesize_; }

  // decodeMP3(): one step; samples is what the step put out per channel.
  Result Step(int& samples, uint64_t& frameOffset);

 private:
  int Byte(uint64_t offset) {
    uint8_t b;
    return in_.Get(offset, &b, 1) ? b : 0;
  }
  void Read(uint64_t offset, uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(Byte(offset + i));
  }

  // sync_buffer(): bytes before the next header in the buffer, or -1.
  long SyncBuffer(bool freeMatch);
  // check_vbr_header(): the size of the Xing/Info frame to skip, 0 when there is none, -1 when
  // the bytes are not there (vbr_header then keeps its earlier value, as in mpglib).
  long CheckVbrHeader(long bytes);

  toolsupport::WindowedReader& in_;
  bool headerParsed_ = false, sideParsed_ = false, dataParsed_ = false;
  bool syncBitstream_ = true, vbrHeader_ = false, freeFormat_ = false, oldFreeFormat_ = false;
  long fsizeOld_ = -1, framesize_ = 0, ssize_ = 0, dsize_ = 0;
  long fsizeOldNoPadding_ = 0;  // of the free-format frames: their size found once
  unsigned mainDataBegin_ = 0;
  uint64_t headerOffset_ = 0;
  long reservoir_ = 0;  // bytes of this stream's frames since the last gap
};

}  // namespace lamemodel
}  // namespace tagtool
