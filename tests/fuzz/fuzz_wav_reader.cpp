// libFuzzer target: oggenc's WAV reader, from the header to the last sample, as the encoder
// takes them. Every decoded sample must be a finite number, and an integer sample must lie in
// -1 .. 1.
#include "WavReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  toolsupport::MemorySource source(std::vector<uint8_t>(data, data + size));
  toolsupport::StreamReader in(source);
  oggenc::WavFormat format;
  try {
    format = oggenc::ReadWavHeader(in, L"input");
  } catch (const oggenc::WavError&) {
    return 0;
  }
  if (format.channels < 1 || format.channels > oggenc::kMaxChannels || format.bytesPerSample < 1 ||
      format.bytesPerSample > 4)
    std::abort();  // the reader must refuse what the decoder cannot take
  constexpr size_t kFrames = 256;
  std::vector<std::vector<float>> planes(format.channels, std::vector<float>(kFrames));
  std::vector<float*> pointers;
  for (auto& plane : planes) pointers.push_back(plane.data());
  oggenc::WavSamples samples(in, format, kFrames);
  size_t count = 0;
  while (samples.NextBlock(count)) {
    if (count > kFrames) std::abort();
    samples.Decode(pointers.data());
    for (const auto& plane : planes)
      for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(plane[i]) || (!format.isFloat && std::fabs(plane[i]) > 1.0f)) std::abort();
  }
  return 0;
}
