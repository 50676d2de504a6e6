/*
 * Decides whether an Ogg file is the complete conversion of an MP3. ReadSourceAudio first walks
 * the MP3 and takes the digest of its bytes; CheckConversion then scans an Ogg and compares format
 * and length with that result. Only when these agree does CheckProof look up the records that tie
 * the MP3, the decoded PCM and the Ogg's audio together. A refusal leaves its kind in the mutable
 * fields of SourceAudio, which the next check overwrites, so they have to be read before another
 * Ogg is checked against the same source.
 */
#include "Conversion.h"

#include "Mp3Audio.h"
#include "OggVorbisAudio.h"

#include "ConsoleText.h"
#include "ConversionProof.h"
#include "FolderState.h"
#include "FileSource.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace tagtool {
namespace {

// Copies char by char without a code page, which is right for ASCII only; the scanners promise
// their messages in it.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Minutes and seconds, rounded to the nearest second: 9812250 samples at 44100 Hz are 222.5 s and
// give "3:43". Minutes run on past 59, and a rate of 0 gives "0:00".
std::wstring Duration(uint64_t samples, int rate) {
  const uint64_t seconds = rate > 0 ? (samples + rate / 2) / rate : 0;
  wchar_t text[48];
  swprintf(text, 48, L"%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
           static_cast<unsigned long long>(seconds % 60));
  return text;
}

// Runs one of the stream parsers (ScanMp3Audio, ScanOggVorbis) over the file at path.
template <typename Audio>
bool ScanFile(const std::wstring& path, bool (*scan)(toolsupport::ByteSource&, Audio&, std::string&), Audio& audio,
              std::wstring& error, unsigned long* openError = nullptr) {
  // Read only; others may read it meanwhile, nobody may change it.
  toolsupport::FileSource file(path, FILE_SHARE_READ);
  if (!file.IsOpen()) {
    error = L"cannot open it: " + toolsupport::SystemErrorText(file.LastError());
    // Written only when opening fails, so the caller can tell that from a failed scan, provided it
    // set the variable to 0 before.
    if (openError) *openError = file.LastError();
    return false;
  }
  std::string why;
  if (scan(file, audio, why)) return true;
  error = Widen(why);
  return false;
}

const wchar_t kNoRecord[] = L"no record of lame.exe's in " QV_STATE_NAME L" says that it decoded this MP3, as it is now, "
                            L"to its end (lame.exe did not run, was stopped, or could not write there)";

// The records of lame.exe and oggenc.exe must name this MP3, this Ogg's audio and one PCM between
// them (ConversionProof.h).
bool CheckProof(const SourceAudio& source, const OggVorbisAudio& ogg, const std::wstring& path, std::wstring& error) {
  qv_decoded decoded;
  DWORD code = 0;
  if (!qv_find_decoded(source.path.c_str(), source.digest.c_str(), &decoded, &code)) {
    // A code of 0 or "file not found" means that there is simply no record; any other code means
    // that the state could not be read, which is reported as a different fault.
    const bool unreadable = code && code != ERROR_FILE_NOT_FOUND;
    source.fault = unreadable ? ConversionFault::StateUnreadable : ConversionFault::NoDecodeRecord;
    source.faultCode = unreadable ? code : 0;
    error = code && code != ERROR_FILE_NOT_FOUND
                ? L"nothing proves that it is its conversion: " QV_STATE_NAME L" cannot be read (" +
                      toolsupport::SystemErrorText(code) + L")"
                : std::wstring(L"nothing proves that it is its conversion: ") + kNoRecord;
    return false;
  }
  // Stricter than Mp3Audio::Decodes, which allows for lost granules: the record holds the count
  // that was decoded, so the Ogg has to match it exactly.
  if (decoded.frames != ogg.samples || decoded.rate != ogg.sampleRate || decoded.channels != ogg.channels) {
    source.fault = ConversionFault::Length;
    error = L"its audio holds " + std::to_wstring(ogg.samples) + L" samples (" + Duration(ogg.samples, ogg.sampleRate) +
            L") but LAME decoded " + std::to_wstring(decoded.frames) + L" from the source, so it is no complete "
            L"conversion of it";
    return false;
  }
  // decoded.pcm is the link between the two records: the Ogg's audio must be recorded as encoded
  // from the very PCM that was decoded from this MP3.
  if (!qv_find_encoded(path.c_str(), ogg.audioDigest.c_str(), decoded.pcm, &code)) {
    source.fault = ConversionFault::NoEncodeRecord;
    error = L"nothing proves that it was encoded from the audio that LAME decodes from this MP3 (an Ogg file of "
            L"another song, or of another version of it, or oggenc.exe did not finish), so it is not taken for its "
            L"conversion";
    return false;
  }
  return true;
}

}  // namespace

bool ReadSourceAudio(const std::wstring& path, const FileTags& tags, SourceAudio& audio, std::wstring& error) {
  audio = SourceAudio();
  if (tags.format.compare(0, 3, L"MP3") == 0 || tags.format.compare(0, 4, L"MPEG") == 0) {
    // Set before the scan, so that after a failure the caller can still tell an MP3 that cannot be
    // verified from a source of another format.
    audio.mp3 = true;
    Mp3Audio& mp3 = audio.mp3Audio;
    // mp3 refers into audio, so what the walk found stays there for the caller even on failure,
    // while exact stays false and digest empty.
    if (!ScanFile(path, ScanMp3Audio, mp3, error)) return false;
    char digest[QV_DIGEST_TEXT];
    if (const DWORD code = qv_file_digest(path.c_str(), digest)) {
      error = L"cannot read it: " + toolsupport::SystemErrorText(code);
      return false;
    }
    audio.path = path;
    audio.digest = digest;
    audio.exact = true;
    audio.samples = mp3.decodedSamples;
    audio.sampleRate = mp3.sampleRate;
    audio.channels = mp3.channels;
    // Multiplying first keeps the milliseconds: 66150 samples at 44100 Hz give 1500, where
    // dividing first would give 1000.
    audio.lengthMs = static_cast<int>(mp3.decodedSamples * 1000 / static_cast<uint64_t>(mp3.sampleRate));
    return true;
  }
  // The script decodes MP3 only; whatever else stands beside such a file is no conversion of it.
  error = L"it is no MPEG audio but " + tags.format + L", so no Ogg file is its conversion";
  return false;
}

bool CheckConversion(const SourceAudio& source, const std::wstring& path, std::wstring& error) {
  OggVorbisAudio ogg;
  source.oggSamplesSeen = UINT64_MAX;
  source.faultCode = 0;
  // Assumed before the scan, so a scan that fails leaves the right fault behind; the next test
  // changes it to NotOpened if the file did not open.
  source.fault = ConversionFault::NotWhole;
  if (!ScanFile(path, ScanOggVorbis, ogg, error, &source.faultCode)) {
    if (source.faultCode) source.fault = ConversionFault::NotOpened;
    return false;
  }
  // Stored ahead of the comparisons, so a refusal for length can still report it, and the
  // gatekeeper can compare it with an earlier Ogg.
  source.oggSamplesSeen = ogg.samples;
  source.fault = ConversionFault::None;
  if (!source.exact) {
    source.fault = ConversionFault::NotMpeg;
    error = L"its source is no MPEG audio, so it is no conversion of it";
    return false;
  }
  // Comes before the length, because sample counts can be compared only at the same rate.
  if (ogg.sampleRate != source.sampleRate || ogg.channels != source.channels) {
    source.fault = ConversionFault::OtherAudio;
    error = L"its audio has " + std::to_wstring(ogg.sampleRate) + L" Hz and " + std::to_wstring(ogg.channels) +
            L" channel(s) but the source's " + std::to_wstring(source.sampleRate) + L" Hz and " +
            std::to_wstring(source.channels) + L", so it is no conversion of it";
    return false;
  }
  // Frames next to damage may lose whole granules in LAME's decoder (Mp3Audio.h).
  const bool agrees = source.mp3 ? source.mp3Audio.Decodes(ogg.samples) : ogg.samples == source.samples;
  // With decodedSamples 1152000 and uncertainGranules 2, an Ogg of 1152000, 1151424 or 1150848
  // samples agrees, and no other length does.
  if (!agrees) {
    source.fault = ConversionFault::Length;
    error = L"its audio holds " + std::to_wstring(ogg.samples) + L" samples (" +
            Duration(ogg.samples, ogg.sampleRate) + L") but the whole source decodes to " +
            std::to_wstring(source.samples) + L" (" + Duration(source.samples, source.sampleRate) +
            L"), so it is no complete conversion of it";
    return false;
  }
  // An equal length proves little, as another song can have the same one; the records decide.
  return CheckProof(source, ogg, path, error);
}

bool OggSamples(const std::wstring& path, uint64_t& samples) {
  OggVorbisAudio ogg;
  std::wstring error;
  // The message is dropped, and samples keeps its old value on failure, so it counts only after
  // true.
  if (!ScanFile(path, ScanOggVorbis, ogg, error)) return false;
  samples = ogg.samples;
  return true;
}

}  // namespace tagtool
