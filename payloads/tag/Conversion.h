// Is an Ogg Vorbis file a complete conversion of its source? For an MP3 the answer is exact: the
// Ogg must hold, sample for sample, what LAME's decoder makes of the whole, intact MP3. Other
// sources can only be compared by the length their tags report.
#pragma once

#include "FileTags.h"
#include "Mp3Audio.h"

#include <cstdint>
#include <string>

namespace tagtool {

struct SourceAudio {
  bool exact = false;    // samples is the decoder's exact output
  uint64_t samples = 0;  // per channel (for an MP3: see Mp3Audio::Decodes)
  int sampleRate = 0;
  int channels = 0;
  int lengthMs = 0;
  bool mp3 = false;      // the source was walked as an MP3: mp3Audio says what was found
  Mp3Audio mp3Audio;
  // The length of the Ogg file CheckConversion looked at last (UINT64_MAX: none was read), so
  // that a refusal can say how the two differ.
  mutable uint64_t oggSamplesSeen = UINT64_MAX;
};

// For an MP3 (MPEG audio, by its frames, whatever its name) what LAME's decoder makes of it; for
// another format the length from tags. False with a message when the MP3 cannot be verified
// (audio.mp3Audio.problem says why).
bool ReadSourceAudio(const std::wstring& path, const FileTags& tags, SourceAudio& audio, std::wstring& error);

// Checks that the Ogg Vorbis file at path is whole and as long as the source: false with a
// message otherwise.
bool CheckConversion(const SourceAudio& source, const std::wstring& path, const FileTags& target,
                     std::wstring& error);

}  // namespace tagtool
