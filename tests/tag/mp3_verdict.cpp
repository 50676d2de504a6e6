// Prints tag.exe's verdict on each MP3 file named, one line each, for decoder_agreement_test.py:
//   verified SAMPLES UNCERTAIN_GRANULES DAMAGED FRAMES LEADING GAPS TRAILING CUT JOINED
//   refused PROBLEM message...
// Built natively (native/), from the same walker and decoder replay that tag.exe runs.
#include "Mp3Audio.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) {
      std::printf("unreadable\n");
      continue;
    }
    toolsupport::MemorySource source(std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {}));
    tagtool::Mp3Audio a;
    std::string error;
    if (tagtool::ScanMp3Audio(source, a, error)) {
      std::printf("verified %llu %llu %d %llu %llu %llu %llu %d %llu\n", static_cast<unsigned long long>(a.decodedSamples),
                  static_cast<unsigned long long>(a.uncertainGranules), a.Damaged() ? 1 : 0,
                  static_cast<unsigned long long>(a.frames), static_cast<unsigned long long>(a.leadingBytes),
                  static_cast<unsigned long long>(a.gaps), static_cast<unsigned long long>(a.trailingBytes),
                  a.cutLastFrame ? 1 : 0, static_cast<unsigned long long>(a.joinedHeaders));
    } else {
      std::printf("refused %d %s\n", static_cast<int>(a.problem), error.c_str());
    }
  }
  return 0;
}
