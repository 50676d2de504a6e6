// The Xing/Info header as LAME's decoder reads it (GetVbrTag() of LAME 3.100's
// libmp3lame/VbrTag.c): whether a frame is one, the frame count it announces, the size LAME
// skips for it and the encoder delay and padding of its LAME extension.
// No windows.h here: the model also builds natively.
#pragma once

#include <cstdint>

namespace tagtool {
namespace lamemodel {

constexpr int kXingHeaderSize = 194;  // what check_vbr_header() looks at

struct VbrTag {
  bool found = false;
  bool framesFlag = false;
  uint32_t frames = 0;
  int headerSize = 0;
  int encDelay = -1, encPadding = -1;
};

uint32_t Be32(const uint8_t* p);

// Over the kXingHeaderSize bytes from a frame header.
VbrTag GetVbrTag(const uint8_t* buf);

}  // namespace lamemodel
}  // namespace tagtool
