#include "VorbisEncoder.h"

#include "Messages.h"

#include <windows.h>

#include <cstdint>
#include <string>

#ifndef QUORVANE_VERSION
#define QUORVANE_VERSION "dev"
#endif

namespace oggenc {

VorbisEncoder::VorbisEncoder(const WavFormat& format, float quality, unsigned threads) {
  vorbis_info_init(&info_);
  // Quality -1 .. 10 is libvorbis's -0.1 .. 1.0, in VBR mode without bit-rate management.
  // A rate above LONG_MAX becomes negative here, which libvorbis refuses like any other rate
  // it has no setup for.
  int result = vorbis_encode_init_vbr(&info_, static_cast<long>(format.channels),
                                      static_cast<long>(format.rate), quality / 10.0f);
  // A constructor that throws gets no destructor call, so each failure path clears by hand what
  // was set up before it, newest first.
  if (result != 0) {
    vorbis_info_clear(&info_);
    throw Failure{kExitInput, L"unsupported WAV: the Vorbis encoder cannot take " +
                                  std::to_wstring(format.channels) + L" channels at " +
                                  std::to_wstring(format.rate) + L" Hz (libvorbis error " +
                                  std::to_wstring(result) + L")"};
  }
  vorbis_comment_init(&comment_);
  vorbis_comment_add_tag(&comment_, "ENCODER", "Quorvane oggenc " QUORVANE_VERSION);
  if (vorbis_analysis_init(&dsp_, &info_) != 0) {
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
    throw Failure{kExitEncoder, L"the Vorbis encoder failed to start"};
  }
  vorbis_block_init(&dsp_, &block_);
  if (threads > 1) {
    try {
      pipeline_ = std::make_unique<AnalysisPipeline>(dsp_, threads);
    } catch (...) {
      vorbis_block_clear(&block_);
      vorbis_dsp_clear(&dsp_);
      vorbis_comment_clear(&comment_);
      vorbis_info_clear(&info_);
      throw;
    }
  }
  // Chained streams need distinct serial numbers; a fresh one per file is what players expect.
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Mixing the process id with the counter makes it unlikely that runs started close together
  // share a serial number.
  ogg_stream_init(&stream_, static_cast<int>(GetCurrentProcessId() * 2654435761u ^
                                             static_cast<uint32_t>(now.QuadPart)));
}

VorbisEncoder::~VorbisEncoder() {
  pipeline_.reset();  // its workers stop before the dsp state goes
  ogg_stream_clear(&stream_);
  vorbis_block_clear(&block_);
  vorbis_dsp_clear(&dsp_);
  vorbis_comment_clear(&comment_);
  vorbis_info_clear(&info_);
}

void VorbisEncoder::WriteHeaders(OutputFile& out) {
  ogg_packet identification, comments, codebooks;
  if (vorbis_analysis_headerout(&dsp_, &comment_, &identification, &comments, &codebooks) != 0) {
    throw Failure{kExitEncoder, L"the Vorbis encoder could not make its headers"};
  }
  ogg_stream_packetin(&stream_, &identification);
  ogg_stream_packetin(&stream_, &comments);
  ogg_stream_packetin(&stream_, &codebooks);
  qv_digest_init(&audio_);
  AddToDigest(identification);
  AddToDigest(codebooks);
  ogg_page page;
  while (ogg_stream_flush(&stream_, &page) != 0) WritePage(out, page);
}

void VorbisEncoder::Wrote(int frames, OutputFile& out) {
  // More frames than Buffer made room for are refused. A count of 0 lets the last blocks come out
  // below.
  if (vorbis_analysis_wrote(&dsp_, frames) != 0) {
    throw Failure{kExitEncoder, L"the Vorbis encoder refused the audio data"};
  }
  if (pipeline_) {
    pipeline_->Pump(frames == 0, [this, &out](vorbis_block& block) { Emit(block, out); });
    return;
  }
  // 1 means a block is ready, 0 that more samples are needed, a negative value an error. Analysis
  // gets no packet to fill because Emit fetches it from the bit-rate calls.
  while (int ready = vorbis_analysis_blockout(&dsp_, &block_)) {
    if (ready < 0 || vorbis_analysis(&block_, nullptr) != 0) {
      throw Failure{kExitEncoder, L"the Vorbis encoder failed on the audio data"};
    }
    Emit(block_, out);
  }
}

void VorbisEncoder::Emit(vorbis_block& block, OutputFile& out) {
  if (vorbis_bitrate_addblock(&block) != 0) {
    throw Failure{kExitEncoder, L"the Vorbis encoder failed on the audio data"};
  }
  ogg_packet packet;
  while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
    AddToDigest(packet);
    if (ogg_stream_packetin(&stream_, &packet) != 0) {
      throw Failure{kExitEncoder, L"the Ogg framing failed"};
    }
    ogg_page page;
    while (ogg_stream_pageout(&stream_, &page) != 0) WritePage(out, page);
  }
}

// Emit may have written the last page already; then the loop finds nothing and endOfStream_ is
// set.
void VorbisEncoder::Finish(OutputFile& out) {
  ogg_page page;
  while (ogg_stream_flush(&stream_, &page) != 0) WritePage(out, page);
  if (!endOfStream_) throw Failure{kExitEncoder, L"the Vorbis encoder did not end the stream"};
}

// Each packet's bytes, then its length, so that no two different streams of packets give the
// same input (OggVorbisAudio.cpp reads them back the same way).
void VorbisEncoder::AddToDigest(const ogg_packet& packet) {
  qv_digest_add(&audio_, packet.packet, static_cast<size_t>(packet.bytes));
  qv_digest_add_number(&audio_, static_cast<uint64_t>(packet.bytes));
}

std::string VorbisEncoder::AudioDigest() const {
  char text[QV_DIGEST_TEXT];
  qv_digest_text(&audio_, text);
  return text;
}

void VorbisEncoder::WritePage(OutputFile& out, const ogg_page& page) {
  out.Write(page.header, static_cast<size_t>(page.header_len));
  out.Write(page.body, static_cast<size_t>(page.body_len));
  if (ogg_page_eos(&page)) endOfStream_ = true;
}

}  // namespace oggenc
