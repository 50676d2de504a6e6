// Is an Ogg Vorbis file a complete conversion of its source? The answer is exact: the Ogg must
// have been encoded from exactly the PCM that LAME decoded from exactly this MP3, as the records
// of lame.exe and oggenc.exe prove (ConversionProof.h), and hold all of it. A source that is no
// MPEG audio has no conversion: the script decodes MP3 only. The frame walk (Mp3Audio.h) comes
// first: what it finds says what is wrong with a song that has no whole conversion.
#pragma once

#include "FileTags.h"
#include "Mp3Audio.h"

#include <cstdint>
#include <string>

namespace tagtool {

// Why CheckConversion refused an Ogg, for the words the user gets.
enum class ConversionFault {
  None,
  NotOpened,        // the Ogg cannot be opened
  NotWhole,         // it is no whole Ogg Vorbis stream
  NotMpeg,          // the source is no MPEG audio
  OtherAudio,       // another rate or channel count
  Length,           // another length than LAME decodes
  NoDecodeRecord,   // no record of lame.exe's decoding
  StateUnreadable,  // the folder's state file cannot be read (faultCode)
  NoEncodeRecord,   // no record of oggenc.exe's encoding of that PCM
};

struct SourceAudio {
  bool exact = false;    // samples is the decoder's exact output
  uint64_t samples = 0;  // per channel (for an MP3: see Mp3Audio::Decodes)
  int sampleRate = 0;
  int channels = 0;
  int lengthMs = 0;
  bool mp3 = false;      // the source was walked as an MP3: mp3Audio says what was found
  Mp3Audio mp3Audio;
  std::wstring path;     // the MP3 as it was read, and the digest of its bytes (empty: unread)
  std::string digest;
  // The length of the Ogg file CheckConversion looked at last (UINT64_MAX: none was read), so
  // that a refusal can say how the two differ.
  mutable uint64_t oggSamplesSeen = UINT64_MAX;
  mutable ConversionFault fault = ConversionFault::None;  // of CheckConversion's last refusal
  mutable unsigned long faultCode = 0;                      // a Windows error, where one caused it
};

// For an MP3 (MPEG audio, by its frames, whatever its name) what LAME's decoder makes of it. False
// with a message when the MP3 cannot be verified (audio.mp3Audio.problem says why), or when the
// source is no MPEG audio.
bool ReadSourceAudio(const std::wstring& path, const FileTags& tags, SourceAudio& audio, std::wstring& error);

// Checks that the Ogg Vorbis file at path is whole and holds what the source decodes to: false
// with a message otherwise.
bool CheckConversion(const SourceAudio& source, const std::wstring& path, std::wstring& error);

// The samples per channel of the whole Ogg Vorbis stream at path; false when it is none.
bool OggSamples(const std::wstring& path, uint64_t& samples);

}  // namespace tagtool
