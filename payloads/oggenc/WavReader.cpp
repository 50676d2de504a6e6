#include "WavReader.h"

#include "Messages.h"

#include <cstdio>

namespace oggenc {
namespace {

using toolsupport::Le16;
using toolsupport::Le32;

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatFloat = 0x0003;
constexpr uint16_t kFormatExtensible = 0xFFFE;

std::wstring Hex16(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%04X", value & 0xFFFFu);
  return Widen(buffer);
}

WavFormat ParseFmtChunk(const uint8_t* chunk, uint32_t size) {
  auto bad = [](const std::wstring& why) { return WavError{L"unsupported WAV: " + why}; };
  WavFormat format;
  uint16_t tag = Le16(chunk);
  format.channels = Le16(chunk + 2);
  format.rate = Le32(chunk + 4);
  unsigned blockAlign = Le16(chunk + 12);
  format.bitsPerSample = Le16(chunk + 14);

  if (tag == kFormatExtensible) {
    // WAVEFORMATEXTENSIBLE: cbSize, valid bits, channel mask, then the sub-format GUID whose
    // first two bytes are the plain format tag and whose rest is fixed.
    static const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (size < 40 || Le16(chunk + 16) < 22) {
      throw WavError{L"bad WAV header: the WAVE_FORMAT_EXTENSIBLE fmt chunk is too short"};
    }
    if (std::memcmp(chunk + 26, kGuidTail, sizeof kGuidTail) != 0) {
      throw bad(L"WAVE_FORMAT_EXTENSIBLE with an unknown sub-format");
    }
    tag = Le16(chunk + 24);
    format.extensible = true;
  }
  if (tag != kFormatPcm && tag != kFormatFloat) {
    throw bad(L"format tag " + Hex16(tag) + L" (only PCM and IEEE float can be read)");
  }
  format.isFloat = tag == kFormatFloat;
  if (format.channels == 0) throw WavError{L"bad WAV header: zero channels"};
  if (format.channels > kMaxChannels) {
    throw bad(std::to_wstring(format.channels) + L" channels (1 to 8 can be encoded)");
  }
  // Which other rates work is libvorbis's to say (VorbisEncoder).
  if (format.rate == 0) throw WavError{L"bad WAV header: a sample rate of 0 Hz"};
  if (format.bitsPerSample == 0) throw WavError{L"bad WAV header: 0 bits per sample"};
  format.bytesPerSample = (format.bitsPerSample + 7) / 8;
  if (format.isFloat && format.bitsPerSample != 32) {
    throw bad(std::to_wstring(format.bitsPerSample) + L"-bit float (only 32-bit float)");
  }
  if (!format.isFloat && format.bytesPerSample > 4) {
    throw bad(std::to_wstring(format.bitsPerSample) + L"-bit PCM (8 to 32 bits can be read)");
  }
  if (blockAlign != format.bytesPerSample * format.channels) {
    throw WavError{L"bad WAV header: block align " + std::to_wstring(blockAlign) +
                                  L" does not fit " + std::to_wstring(format.channels) +
                                  L" channels of " + std::to_wstring(format.bitsPerSample) +
                                  L" bits"};
  }
  return format;
}

// A chunk of odd size is followed by a zero pad byte, which many writers leave out. A chunk ID
// never starts with a zero byte, so the next byte tells which it is.
void SkipPadByte(toolsupport::StreamReader& in, uint32_t chunkSize) {
  uint8_t next = 1;
  if ((chunkSize & 1) && in.Peek(next) && next == 0) in.Skip(1);
}

}  // namespace

WavFormat ReadWavHeader(toolsupport::StreamReader& in, const std::wstring& displayName) {
  uint8_t riff[12];
  size_t got = in.Read(riff, sizeof riff);
  if (got == 0) throw WavError{L"no WAV data: " + displayName + L" is empty"};
  if (got < sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    throw WavError{displayName + L" is not a WAV file (no RIFF WAVE header)"};
  }
  bool haveFormat = false;
  WavFormat format;
  for (;;) {
    uint8_t header[8];
    if (in.Read(header, sizeof header) < sizeof header) {
      throw WavError{haveFormat ? L"bad WAV header: the input ends before a data chunk"
                                           : L"bad WAV header: the input ends before a fmt chunk"};
    }
    uint32_t size = Le32(header + 4);
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (haveFormat) throw WavError{L"bad WAV header: more than one fmt chunk"};
      // A fmt chunk is 16 to 40 bytes; a larger size is a broken header, not a reason to
      // allocate whatever it claims.
      if (size < 16 || size > 1024) {
        throw WavError{L"bad WAV header: a fmt chunk of " + std::to_wstring(size) +
                                      L" bytes"};
      }
      std::vector<uint8_t> chunk(size);
      if (in.Read(chunk.data(), chunk.size()) < chunk.size()) {
        throw WavError{L"bad WAV header: the input ends inside the fmt chunk"};
      }
      SkipPadByte(in, size);
      format = ParseFmtChunk(chunk.data(), size);
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!haveFormat) throw WavError{L"bad WAV header: the data chunk comes before the fmt chunk"};
      // Streaming writers cannot know the size and put a placeholder there.
      format.readToEnd = size == 0 || size == 0x7FFFFFFFu || size == 0xFFFFFFFFu;
      format.dataBytes = size;
      return format;
    } else {
      // Any other chunk (LIST, fact, cue, ...) is skipped, with its pad byte when odd.
      if (in.Skip(size) < size) {
        throw WavError{L"bad WAV header: the input ends inside a chunk before the data"};
      }
      SkipPadByte(in, size);
    }
  }
}

}  // namespace oggenc
