// The Ogg Vorbis stream of a file, page by page: is it whole, and how many samples does it hold?
// No windows.h here: the parser also builds natively.
#pragma once

#include "ByteSource.h"

#include <cstdint>
#include <string>

namespace tagtool {

struct OggVorbisAudio {
  int sampleRate = 0;
  int channels = 0;
  uint64_t samples = 0;  // per channel: the granule position of the last page
  uint64_t pages = 0;
  // The digest of every packet but the comment header (SongDigest.h), by which oggenc recorded
  // the stream it wrote (ConversionProof.h); tag.exe's rewriting of the comments keeps it.
  std::string audioDigest;
};

// Checks every page (capture pattern, version, checksum, one stream with consecutive page
// numbers, a first and a last page marked as such, nothing after it) and the Vorbis
// identification header. Returns false with a message (plain ASCII) otherwise.
bool ScanOggVorbis(toolsupport::ByteSource& source, OggVorbisAudio& audio, std::string& error);

}  // namespace tagtool
