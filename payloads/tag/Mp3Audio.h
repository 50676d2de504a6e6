// The MPEG audio stream of an MP3 file, walked frame by frame: is it whole, and how many samples
// does LAME's decoder (lame.exe --decode, which the transcoding script runs) put out for it?
// tag.exe compares that count with the Ogg file's, sample for sample, before it lets the script
// delete the MP3. No windows.h here: the parser also builds natively.
#pragma once

#include "ByteSource.h"

#include <cstdint>
#include <string>

namespace tagtool {

struct Mp3Audio {
  int version = 0;         // 1, 2, or 25 for MPEG-2.5
  int layer = 0;
  int sampleRate = 0;
  int channels = 0;
  uint64_t firstFrame = 0; // offset of the first frame header
  uint64_t audioEnd = 0;   // where the frames end (the trailing tags start)
  uint64_t frames = 0;     // every frame, an Xing/Info frame included
  bool infoFrame = false;  // the first frame is an Xing/Info header, not audio
  long encoderDelay = -1;  // from the LAME extension of that header; -1 when unknown
  long encoderPadding = -1;
  uint64_t decodedSamples = 0;  // per channel, what lame --decode writes
};

// Walks the frames between the leading ID3v2 tag(s) and the trailing tags (APEv2, Lyrics3v2,
// ID3v1). The stream must be whole: the first frame right after the tags (or zero fill), every
// frame complete and followed directly by the next, all of one MPEG version, layer, sample rate
// and channel count, and as many as an Xing/Info header announces.
// Returns false with a message (plain ASCII) otherwise.
bool ScanMp3Audio(toolsupport::ByteSource& source, Mp3Audio& audio, std::string& error);

}  // namespace tagtool
