// libFuzzer target: tag.exe's own walker over the frames of an ID3v2 tag, and its text counter.
// Every frame it reports lies inside the tag it read.
#include "Id3v2Frames.h"

#include <cstdint>
#include <cstdlib>

using namespace tagtool::id3v2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 10) {
    const size_t need = TagSizeFromHeader(data, size);
    if (need != 0 && need < 10) std::abort();
  }
  Walk walk;
  if (WalkTag(data, size, walk)) {
    if (walk.version < 2 || walk.version > 4) std::abort();
    for (const WalkedFrame& frame : walk.frames) {
      if (frame.offset >= walk.tagSize || frame.id.empty()) std::abort();
      if (frame.texts < -1 || (frame.pictureBytes > 0 && frame.pictureBytes > frame.size)) std::abort();
    }
  }
  if (size > 0) {
    const int texts = CountTexts(data[0] & 3, data + 1, size - 1);
    if (texts < 0 || static_cast<size_t>(texts) > size) std::abort();
  }
  return 0;
}
