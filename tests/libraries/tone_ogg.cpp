/*
 * Synthesises a sine tone, encodes it with libvorbis and collects the resulting Ogg stream in
 * memory, with a separate helper to put such bytes on disk. Samples pass through the analysis
 * state into blocks, then packets, then pages, whose headers and bodies are appended to one
 * vector. The three header packets must go in before any audio. If the encoder refuses the
 * settings, the result is an empty vector.
 */
#include "tone_ogg.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <ctime>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

namespace bench {

std::vector<unsigned char> EncodeTone(int rate, int seconds) {
  std::vector<unsigned char> out;
  auto append = [&out](const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };

  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 2, rate, 0.3f) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);

  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  // Flushing forces the headers out even if they leave a page part full, so audio starts on a
  // fresh page, as Vorbis in Ogg requires.
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) append(page);

  // Feed the tone in chunks, then a zero-length write that marks the end of the stream.
  const int total = rate * seconds, chunk = 1024;
  int done = 0;
  for (;;) {
    // At 44100 samples this gives 43 chunks of 1024, one of 68, then 0.
    const int n = std::min(chunk, total - done);
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&vd, n);
      for (int i = 0; i < n; ++i) {
        // The phase comes from the position in the whole tone, not in the chunk, so the wave has
        // no jump at chunk borders.
        const float s = 0.5f * std::sin(2.0 * kPi * 440.0 * (done + i) / rate);
        buffer[0][i] = s;
        buffer[1][i] = s;
      }
      done += n;
    }
    vorbis_analysis_wrote(&vd, n);
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) append(page);
      }
    }
    // Checked only after draining, because the zero-length write releases the last blocks.
    if (n == 0) break;
  }
  while (ogg_stream_flush(&os, &page) != 0) append(page);

  // Torn down in reverse order of setup, since the block refers to the analysis state and that to
  // vi.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; its result counts
  // because buffered bytes may fail only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace bench
