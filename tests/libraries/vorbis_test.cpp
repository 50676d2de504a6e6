// libvorbisenc encodes a second of a tone, and libvorbisfile reads that many samples back.
#include "tone_ogg.h"

#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A read position over a borrowed vector, which must outlive it; pos never passes the vector's
// size.
struct MemoryStream {
  const std::vector<unsigned char>* bytes;
  size_t pos;
};

// Follows fread's contract: the request is cut to what is left, and at the end it returns 0, which
// vorbisfile takes as end of file.
size_t ReadMemory(void* dst, size_t size, size_t count, void* source) {
  auto* s = static_cast<MemoryStream*>(source);
  const size_t n = std::min(size * count, s->bytes->size() - s->pos);
  std::memcpy(dst, s->bytes->data() + s->pos, n);
  s->pos += n;
  return size ? n / size : 0;
}

}  // namespace

TEST(LibVorbis, EncodedSecondDecodesToThatManySamplesOfTheTone) {
  const int rate = 44100;
  const std::vector<unsigned char> ogg = bench::EncodeTone(rate, 1);
  ASSERT_GT(ogg.size(), 1000u);
  ASSERT_EQ(std::memcmp(ogg.data(), "OggS", 4), 0);

  MemoryStream stream{&ogg, 0};
  OggVorbis_File vf;
  // Without a seek callback the stream is read strictly forwards, and without a close callback
  // ov_clear leaves the source alone.
  ov_callbacks callbacks = {ReadMemory, nullptr, nullptr, nullptr};
  ASSERT_EQ(ov_open_callbacks(&stream, &vf, nullptr, 0, callbacks), 0);
  const vorbis_info* vi = ov_info(&vf, -1);
  EXPECT_EQ(vi->channels, 2);
  EXPECT_EQ(vi->rate, rate);

  // previous lives outside the loop so that a crossing between two decoded chunks is counted too.
  long samples = 0, crossings = 0;
  float previous = 0;
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    // The count is per channel and may be under 4096; 0 means the end.
    const long n = ov_read_float(&vf, &pcm, 4096, &section);
    ASSERT_GE(n, 0) << "decode error";
    if (n == 0) break;
    for (long i = 0; i < n; ++i) {
      if ((previous < 0) != (pcm[0][i] < 0)) ++crossings;
      previous = pcm[0][i];
    }
    samples += n;
  }
  ov_clear(&vf);

  // Exact although Vorbis works in blocks: the last page's granule position tells the decoder
  // where to cut the padding.
  EXPECT_EQ(samples, rate);
  // A 440 Hz sine crosses zero 880 times a second.
  EXPECT_NEAR(crossings, 880, 10);
}
