/*
 * Recognises a Xing/Info header in a layer III frame and moves one pointer through its fields in
 * order, so the delay and padding are found only if each optional field before them is stepped
 * over.
 */
#include "LameVbrTag.h"

#include <cstring>

namespace tagtool {
namespace lamemodel {
namespace {

// VbrTag.c's own tables: [0] MPEG-2, [1] MPEG-1 (indexed by the header's ID bit), [2] MPEG-2.5.
const int kVbrBitrates[2][16] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
                                 {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1}};
const int kVbrRates[3][4] = {{22050, 24000, 16000, -1}, {44100, 48000, 32000, -1}, {11025, 12000, 8000, -1}};

}  // namespace

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

VbrTag GetVbrTag(const uint8_t* buf) {
  VbrTag tag;
  if (((buf[1] >> 1) & 3) != 1) return tag;  // layer III only
  const int id = (buf[1] >> 3) & 1;
  const int srIndex = (buf[2] >> 2) & 3;
  const int mode = (buf[3] >> 6) & 3;
  const int bitrate = kVbrBitrates[id][(buf[2] >> 4) & 0xf];
  // A top nibble of 0xE has the last sync bit clear, which marks MPEG-2.5.
  const int rate = (buf[1] >> 4) == 0xE ? kVbrRates[2][srIndex] : kVbrRates[id][srIndex];
  // The tag follows the 4 header bytes and the side information, 4 + 32 = 36 for MPEG-1 stereo.
  // Even with all optional fields, reading ends at byte 180 of the 194.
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
  // Two 12-bit values share three bytes: hex 24 05 28 gives delay 576 and padding 1320.
  const int delay = (p[0] << 4) + (p[1] >> 4);
  const int padding = ((p[1] & 0x0F) << 8) + p[2];
  // Values above 3000 become -1, the same as when no tag is found.
  tag.encDelay = delay > 3000 ? -1 : delay;
  tag.encPadding = padding > 3000 ? -1 : padding;
  return tag;
}

}  // namespace lamemodel
}  // namespace tagtool
