// What LAME's decoder makes of an MP3 file: `lame --decode x.mp3 -`, as the transcoding script
// runs it, replayed byte for byte without decoding any sound. It follows LAME 3.100's front end
// (how it skips ID3v2 tags and hunts for the first frame header, its 100- and 1024-byte reads,
// when it gives up at the end of the file, the encoder delay and padding it cuts off) and its
// mpglib decoder (how it resynchronises after damage, which frames it decodes and how many
// samples each one gives), so that the count it predicts is the count lame.exe writes: LAME
// with our patch lame-decoder-whole-stream.patch (thirdparty/patches/).
// No windows.h here: the model also builds natively.
#pragma once

#include "ByteSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tagtool {

struct LameFrame {
  uint64_t offset = 0;  // of its header
  uint32_t size = 0;    // header included
  int samples = 0;      // per channel, what reached the output (0: decoded to nothing)
  bool uncertain = false;    // next to damage: 576 samples fewer per granule it may fail to decode
};

struct LameDecoding {
  bool opened = false;         // LAME found a stream and writes a WAV; otherwise it fails
  bool predictable = true;     // false: a case the model does not follow (see why)
  std::string why;             // plain ASCII, when !opened or !predictable
  int layer = 0;               // the layer LAME settled on at its first sync word
  int sampleRate = 0;
  int channels = 0;
  bool infoHeader = false;     // an Xing/Info header with a frame count opened the stream
  uint32_t announcedFrames = 0;
  long skipStart = 0;          // samples cut at the start (decoder and encoder delay)
  long skipEnd = 0;            // and at the end (encoder padding less the decoder delay)
  std::vector<LameFrame> frames;  // every frame it decoded, in order
  bool stoppedEarly = false;   // it stopped at an error or a change of format before the end
  uint64_t stopOffset = 0;
  uint64_t samples = 0;        // per channel, what it writes when every frame decodes whole
  // Granules (576 samples each) of damaged frames that may decode to nothing: LAME writes
  // samples - 576 * k for some k from 0 to this.
  uint64_t uncertainGranules = 0;
};

void PredictLameDecoding(toolsupport::ByteSource& source, LameDecoding& result);

}  // namespace tagtool
