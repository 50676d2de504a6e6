// libFuzzer target: the Ogg Vorbis page walker that checks tag.exe's targets.
#include "OggVorbisAudio.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  toolsupport::MemorySource source(std::vector<uint8_t>(data, data + size));
  tagtool::OggVorbisAudio audio;
  std::string error;
  if (!tagtool::ScanOggVorbis(source, audio, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  // A whole stream has at least its first and its last page, each of 27 bytes or more.
  if (audio.pages < 1 || audio.pages * 27 > size || audio.sampleRate <= 0 || audio.channels < 1) std::abort();
  return 0;
}
