/*
 * Decides whether an Ogg Vorbis file is a complete conversion of a source. The source is measured
 * first: MPEG audio is scanned for its decoded sample count, while for other formats the figures
 * from the tags have to do. Each candidate is then scanned whole and compared with that
 * measurement, by samples when they are exact and by duration otherwise.
 */
#include "Conversion.h"

#include "Mp3Audio.h"
#include "OggVorbisAudio.h"

#include "ConsoleText.h"
#include "FileSource.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace tagtool {
namespace {

// Copies char by char without decoding, which is right only for ASCII such as the parsers'
// messages.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Rounds to the nearest second: 5314050 samples at 44100 Hz are 120.5 s and give "2:01". Minutes
// are not split into hours, and a rate of 0 gives "0:00" instead of a division by zero.
std::wstring Duration(uint64_t samples, int rate) {
  const uint64_t seconds = rate > 0 ? (samples + rate / 2) / rate : 0;
  wchar_t text[48];
  swprintf(text, 48, L"%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
           static_cast<unsigned long long>(seconds % 60));
  return text;
}

// Milliseconds are samples at 1000 Hz; ms must not be negative, as the cast would make it huge.
std::wstring MinutesAndSeconds(int ms) { return Duration(static_cast<uint64_t>(ms), 1000); }

// Runs one of the stream parsers (ScanMp3Audio, ScanOggVorbis) over the file at path.
template <typename Audio>
bool ScanFile(const std::wstring& path, bool (*scan)(toolsupport::ByteSource&, Audio&, std::string&), Audio& audio,
              std::wstring& error) {
  // Read only; others may read it meanwhile, nobody may change it.
  toolsupport::FileSource file(path, FILE_SHARE_READ);
  if (!file.IsOpen()) {
    error = L"cannot open it: " + toolsupport::SystemErrorText(file.LastError());
    return false;
  }
  std::string why;
  if (scan(file, audio, why)) return true;
  error = Widen(why);
  return false;
}

}  // namespace

// Resets audio first, so nothing from an earlier source survives. On false, mp3 may be set while
// exact is still false.
bool ReadSourceAudio(const std::wstring& path, const FileTags& tags, SourceAudio& audio, std::wstring& error) {
  audio = SourceAudio();
  if (tags.format.compare(0, 3, L"MP3") == 0 || tags.format.compare(0, 4, L"MPEG") == 0) {
    audio.mp3 = true;
    Mp3Audio& mp3 = audio.mp3Audio;
    if (!ScanFile(path, ScanMp3Audio, mp3, error)) return false;
    audio.exact = true;
    audio.samples = mp3.decodedSamples;
    audio.sampleRate = mp3.sampleRate;
    audio.channels = mp3.channels;
    // Multiplies before dividing to keep the milliseconds: 441000 samples at 44100 Hz give 10000.
    // The division relies on a successful scan leaving a sample rate above 0.
    audio.lengthMs = static_cast<int>(mp3.decodedSamples * 1000 / static_cast<uint64_t>(mp3.sampleRate));
    return true;
  }
  audio.sampleRate = tags.sampleRate;
  audio.channels = tags.channels;
  audio.lengthMs = tags.lengthMs;
  return true;
}

bool CheckConversion(const SourceAudio& source, const std::wstring& path, const FileTags& target,
                     std::wstring& error) {
  OggVorbisAudio ogg;
  // Marks the count as unknown until the scan succeeds, so a failed scan cannot leave the previous
  // candidate's number behind.
  source.oggSamplesSeen = UINT64_MAX;
  if (!ScanFile(path, ScanOggVorbis, ogg, error)) return false;
  source.oggSamplesSeen = ogg.samples;
  if (source.exact) {
    // Comes before the sample comparison, since counts at different rates say nothing about
    // completeness.
    if (ogg.sampleRate != source.sampleRate || ogg.channels != source.channels) {
      error = L"its audio has " + std::to_wstring(ogg.sampleRate) + L" Hz and " + std::to_wstring(ogg.channels) +
              L" channel(s) but the source's " + std::to_wstring(source.sampleRate) + L" Hz and " +
              std::to_wstring(source.channels) + L", so it is no conversion of it";
      return false;
    }
    // Frames next to damage may lose whole granules in LAME's decoder (Mp3Audio.h).
    const bool agrees = source.mp3 ? source.mp3Audio.Decodes(ogg.samples) : ogg.samples == source.samples;
    if (!agrees) {
      error = L"its audio holds " + std::to_wstring(ogg.samples) + L" samples (" +
              Duration(ogg.samples, ogg.sampleRate) + L") but the whole source decodes to " +
              std::to_wstring(source.samples) + L" (" + Duration(source.samples, source.sampleRate) +
              L"), so it is no complete conversion of it";
      return false;
    }
    return true;
  }
  // Lengths from tags are estimates to a frame or so; a second or more missing means a decoder
  // that gave up part-way.
  const int tolerance = std::max(1000, source.lengthMs / 100);
  // Too long is refused like too short. A source of 300000 ms allows 3000 ms either way; one of
  // 60000 ms gets the 1000 ms minimum, not 600.
  if (std::abs(source.lengthMs - target.lengthMs) > tolerance) {
    error = L"its audio lasts " + MinutesAndSeconds(target.lengthMs) + L" but the source's " +
            MinutesAndSeconds(source.lengthMs) + L", so it is no complete conversion";
    return false;
  }
  return true;
}

}  // namespace tagtool
