// A frame header as LAME's mpglib takes it (head_check() and decode_header() of LAME 3.100's
// mpglib/common.c): which headers it accepts while it hunts, and the frame size it computes.
// No windows.h here: the model also builds natively.
#pragma once

#include <cstdint>

namespace tagtool {
namespace lamemodel {

constexpr int kMaxFrameSize = 2880;
extern const long kFreqs[9];

// struct frame of mpglib, the fields that matter here.
struct Frame {
  int lay = 0, lsf = 0, mpeg25 = 0, stereo = 0, samplingFrequency = 0;
  int errorProtection = 0, bitrateIndex = 0, padding = 0, mode = 0, modeExt = 0;
  long framesize = 0;  // without the 4 header bytes
};

// head_check(): mpglib's test of a header while it hunts for one (checkLayer 0: any layer).
bool HeadCheck(uint32_t head, int checkLayer);

// The samplerate, channel and version fields sync_buffer() compares after a frame.
void StreamFields(uint32_t head, int& lsf, int& mpeg25, int& stereo, int& samplingFrequency);

// decode_header(); false where mpglib returns MP3_ERR.
bool DecodeHeader(Frame& fr, uint32_t head);

}  // namespace lamemodel
}  // namespace tagtool
