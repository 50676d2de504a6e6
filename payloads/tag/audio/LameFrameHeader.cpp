/*
 * Reads the fields of a four-byte MPEG audio frame header, held in one 32-bit word with the first
 * byte highest. HeadCheck rejects words that cannot be a header, while DecodeHeader fills a Frame
 * and works out its size, taking version, channels and rate index from StreamFields. Nothing is
 * kept between calls.
 */
#include "LameFrameHeader.h"

#include "MpegTables.h"

namespace tagtool {
namespace lamemodel {

// Three rates per version: MPEG-1, MPEG-2, MPEG-2.5. MPEG-2 with rate bits 1 gives index 1 + 3 =
// 4, so 24000 Hz.
const long kFreqs[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// A checkLayer of 0 or less accepts any layer. Bitrate index 0, free format, passes; index 15 does
// not.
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

bool DecodeHeader(Frame& fr, uint32_t head) {
  StreamFields(head, fr.lsf, fr.mpeg25, fr.stereo, fr.samplingFrequency);
  fr.lay = 4 - static_cast<int>((head >> 17) & 3);
  if (fr.lay != 3 && fr.mpeg25) return false;
  // Must come before the kFreqs lookup: with MPEG-2.5, rate bits 3 would give index 9, past the
  // table's end. On false, fr is already partly overwritten.
  if (((head >> 10) & 3) == 3) return false;
  fr.errorProtection = static_cast<int>((head >> 16) & 1) ^ 1;
  fr.bitrateIndex = static_cast<int>((head >> 12) & 0xf);
  fr.padding = static_cast<int>((head >> 9) & 1);
  fr.mode = static_cast<int>((head >> 6) & 3);
  fr.modeExt = static_cast<int>((head >> 4) & 3);
  const long freq = kFreqs[fr.samplingFrequency];
  switch (fr.lay) {
    case 1:
      fr.framesize = ((qv_mpeg_kbps[fr.lsf][0][fr.bitrateIndex] * 12000L / freq + fr.padding) << 2) - 4;
      if (fr.bitrateIndex == 0) fr.framesize = 0;  // free format (our patch to mpglib)
      break;
    case 2:
      fr.framesize = qv_mpeg_kbps[fr.lsf][1][fr.bitrateIndex] * 144000L / freq + fr.padding - 4;
      if (fr.bitrateIndex == 0) fr.framesize = 0;
      break;
    default:
      // A layer III frame size over 4096 (the check that precedes this) cannot come from a
      // layer III stream, and the layer never changes within one.
      fr.framesize = fr.bitrateIndex == 0 ? 0 : qv_mpeg_kbps[fr.lsf][2][fr.bitrateIndex] * 144000L / (freq << fr.lsf) + fr.padding - 4;
      break;
  }
  return true;
}

}  // namespace lamemodel
}  // namespace tagtool
