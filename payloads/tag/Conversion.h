// Is an Ogg Vorbis file a complete conversion of its source? The answer is exact: the Ogg must
// hold, sample for sample, what LAME's decoder makes of the whole, intact MP3. A source that is no
// MPEG audio has no conversion: the script decodes MP3 only, and a length within some tolerance
// would accept an unrelated Ogg file of about the same length.
#pragma once

#include "FileTags.h"

#include <cstdint>
#include <string>

namespace tagtool {

struct SourceAudio {
  bool exact = false;    // samples is the decoder's exact output
  uint64_t samples = 0;  // per channel
  int sampleRate = 0;
  int channels = 0;
  int lengthMs = 0;
};

// For an MP3 (MPEG layer III, by its frames, whatever its name) the exact sample count. False with
// a message when the MP3 is damaged or cut, or when the source is no MPEG audio.
bool ReadSourceAudio(const std::wstring& path, const FileTags& tags, SourceAudio& audio, std::wstring& error);

// Checks that the Ogg Vorbis file at path is whole and holds exactly the source's samples: false
// with a message otherwise.
bool CheckConversion(const SourceAudio& source, const std::wstring& path, std::wstring& error);

}  // namespace tagtool
