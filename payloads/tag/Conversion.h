// Is an Ogg Vorbis file a complete conversion of its source? The answer is exact: the Ogg must
// hold, sample for sample, what LAME's decoder makes of the MP3. A source that is no MPEG audio
// has no conversion: the script decodes MP3 only, and a length within some tolerance would accept
// an unrelated Ogg file of about the same length.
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

// For an MP3 (MPEG audio, by its frames, whatever its name) what LAME's decoder makes of it. False
// with a message when the MP3 cannot be verified (audio.mp3Audio.problem says why), or when the
// source is no MPEG audio.
bool ReadSourceAudio(const std::wstring& path, const FileTags& tags, SourceAudio& audio, std::wstring& error);

// Checks that the Ogg Vorbis file at path is whole and holds what the source decodes to: false
// with a message otherwise.
bool CheckConversion(const SourceAudio& source, const std::wstring& path, std::wstring& error);

}  // namespace tagtool
