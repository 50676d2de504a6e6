#include "Conversion.h"

#include "Mp3Audio.h"
#include "OggVorbisAudio.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace tagtool {
namespace {

// A file opened for reading only; others may read it meanwhile, nobody may change it.
class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::wstring& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {
    LARGE_INTEGER size{};
    if (handle_ != INVALID_HANDLE_VALUE && GetFileSizeEx(handle_, &size)) size_ = static_cast<uint64_t>(size.QuadPart);
  }
  ~FileSource() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  uint64_t Size() const override { return size_; }
  long long ReadAt(uint64_t offset, void* data, size_t size) override {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!ReadFile(handle_, data, want, &got, &where)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
  }

 private:
  HANDLE handle_;
  uint64_t size_ = 0;
};

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring Duration(uint64_t samples, int rate) {
  const uint64_t seconds = rate > 0 ? (samples + rate / 2) / rate : 0;
  wchar_t text[48];
  swprintf(text, 48, L"%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
           static_cast<unsigned long long>(seconds % 60));
  return text;
}

std::wstring MinutesAndSeconds(int ms) { return Duration(static_cast<uint64_t>(ms), 1000); }

// Runs one of the stream parsers (ScanMp3Audio, ScanOggVorbis) over the file at path.
template <typename Audio>
bool ScanFile(const std::wstring& path, bool (*scan)(ByteSource&, Audio&, std::string&), Audio& audio,
              std::wstring& error) {
  FileSource file(path);
  if (!file.IsOpen()) {
    error = L"cannot open it: " + SystemErrorText(GetLastError());
    return false;
  }
  std::string why;
  if (scan(file, audio, why)) return true;
  error = Widen(why);
  return false;
}

}  // namespace

bool ReadSourceAudio(const std::wstring& path, const FileTags& tags, SourceAudio& audio, std::wstring& error) {
  audio = SourceAudio();
  if (tags.format.compare(0, 3, L"MP3") == 0 || tags.format.compare(0, 4, L"MPEG") == 0) {
    Mp3Audio mp3;
    if (!ScanFile(path, ScanMp3Audio, mp3, error)) return false;
    audio.exact = true;
    audio.samples = mp3.decodedSamples;
    audio.sampleRate = mp3.sampleRate;
    audio.channels = mp3.channels;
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
  if (!ScanFile(path, ScanOggVorbis, ogg, error)) return false;
  if (source.exact) {
    if (ogg.sampleRate != source.sampleRate || ogg.channels != source.channels) {
      error = L"its audio has " + std::to_wstring(ogg.sampleRate) + L" Hz and " + std::to_wstring(ogg.channels) +
              L" channel(s) but the source's " + std::to_wstring(source.sampleRate) + L" Hz and " +
              std::to_wstring(source.channels) + L", so it is no conversion of it";
      return false;
    }
    if (ogg.samples != source.samples) {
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
  if (std::abs(source.lengthMs - target.lengthMs) > tolerance) {
    error = L"its audio lasts " + MinutesAndSeconds(target.lengthMs) + L" but the source's " +
            MinutesAndSeconds(source.lengthMs) + L", so it is no complete conversion";
    return false;
  }
  return true;
}

}  // namespace tagtool
