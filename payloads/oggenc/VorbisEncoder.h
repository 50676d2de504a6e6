// libvorbis's analysis, bit-rate management and Ogg framing, writing pages to an OutputFile.
#pragma once

#include "AnalysisPipeline.h"
#include "OutputFile.h"
#include "WavReader.h"

#include "SongDigest.h"

#include <vorbis/vorbisenc.h>

#include <memory>
#include <string>

namespace oggenc {

class VorbisEncoder {
 public:
  // Throws Failure when libvorbis has no setup for the format. With THREADS above 1 the blocks
  // are analyzed on that many worker threads (AnalysisPipeline.h); the packets are the same.
  VorbisEncoder(const WavFormat& format, float quality, unsigned threads);
  ~VorbisEncoder();
  VorbisEncoder(const VorbisEncoder&) = delete;
  VorbisEncoder& operator=(const VorbisEncoder&) = delete;

  // The three header packets; the first page holds only the first, and audio starts on a page
  // of its own, as the Vorbis mapping into Ogg requires.
  void WriteHeaders(OutputFile& out);

  float** Buffer(int frames) { return vorbis_analysis_buffer(&dsp_, frames); }

  // Hands over frames written into Buffer(); 0 marks the end of the audio.
  void Wrote(int frames, OutputFile& out);

  // After Wrote(0): everything up to the end-of-stream page is written.
  void Finish(OutputFile& out);

  // The digest of the stream's packets but the comment header, which tag.exe rewrites: the Ogg's
  // audio as the proof of its conversion names it (ConversionProof.h).
  std::string AudioDigest() const;

 private:
  void Emit(vorbis_block& block, OutputFile& out);
  void WritePage(OutputFile& out, const ogg_page& page);
  void AddToDigest(const ogg_packet& packet);

  vorbis_info info_;
  vorbis_comment comment_;
  vorbis_dsp_state dsp_;
  vorbis_block block_;
  ogg_stream_state stream_;
  std::unique_ptr<AnalysisPipeline> pipeline_;
  bool endOfStream_ = false;
  qv_digest audio_;
};

}  // namespace oggenc
