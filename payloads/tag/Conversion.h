// Is an Ogg Vorbis file a complete conversion of its source? For an MP3 the answer is exact: the
// Ogg must hold, sample for sample, what LAME's decoder makes of the whole, intact MP3. Other
// sources can only be compared by the length their tags report.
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

// For an MP3 (MPEG layer III, by its frames, whatever its name) the exact sample count; for
// another format the length from tags. False with a message when the MP3 is damaged or cut.
bool ReadSourceAudio(const std::wstring& path, const FileTags& tags, SourceAudio& audio, std::wstring& error);

// Checks that the Ogg Vorbis file at path is whole and as long as the source: false with a
// message otherwise.
bool CheckConversion(const SourceAudio& source, const std::wstring& path, const FileTags& target,
                     std::wstring& error);

}  // namespace tagtool
