// libFuzzer target: the MP3 stream walker and the replay of LAME's decoder behind tag.exe's
// verdict on a source. What it accepts must add up: the frames lie inside the file, and the
// decoded samples fit the frames (an Xing/Info frame that LAME's decoder meets after other bytes
// decodes as one more frame, of silence).
#include "Mp3Audio.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  toolsupport::MemorySource source(std::vector<uint8_t>(data, data + size));
  tagtool::Mp3Audio audio;
  std::string error;
  if (!tagtool::ScanMp3Audio(source, audio, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const uint64_t frames = audio.frames + audio.joinedHeaders + 1;
  if (audio.firstFrame >= audio.audioEnd || audio.audioEnd > size || audio.frames == 0 ||
      audio.sampleRate <= 0 || audio.channels < 1 || audio.channels > 2 || audio.decodedSamples == 0 ||
      audio.decodedSamples > frames * 1152 || audio.uncertainGranules > 2 * frames ||
      audio.leadingBytes + audio.gapBytes + audio.trailingBytes > size ||
      audio.problem != tagtool::Mp3Problem::None)
    std::abort();
  return 0;
}
