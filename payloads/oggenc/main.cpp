// oggenc: encodes one RIFF WAVE file, or a WAV stream on standard input, into Ogg Vorbis.
//
//   oggenc [options] INPUT        (INPUT "-" reads standard input; see kUsage below)
//
// The transcoding script deletes an MP3 as soon as an Ogg file of the same name exists, so this
// tool never lets a partial file appear under the target name: it encodes into a temporary file
// beside the target and renames that onto the target only after the last page is on disk. Any
// failure removes the temporary file and leaves the target as it was.

#include <windows.h>

#include "PendingOutput.h"

#include <fcntl.h>
#include <io.h>

#include <vorbis/vorbisenc.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef QUORVANE_VERSION
#define QUORVANE_VERSION "dev"
#endif

namespace {

// Exit statuses, documented in kUsage.
enum ExitStatus : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitInput = 2,
  kExitOutput = 3,
  kExitEncoder = 4,
  kExitInterrupted = 5,
};

// Every failure travels as one of these up to wmain, which prints it as one line.
struct Failure {
  int status;
  std::wstring message;
};

// A bad command line: wmain prints the message followed by the usage text.
struct UsageError {
  std::wstring message;
};

// ---------------------------------------------------------------------------------------------
// Messages on stderr

// Writes text to a standard handle: through the console's wide interface when it is a console (so
// every file name shows as it is), otherwise in the console's code page, as Windows console tools
// do. Uses the handle directly so the console control handler can call it too.
void WriteText(DWORD which, const std::wstring& text) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 0) codePage = GetACP();
  int length = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
  if (length <= 0) return;
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0], length,
                      nullptr, nullptr);
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void WriteError(const std::wstring& text) { WriteText(STD_ERROR_HANDLE, text); }

void WriteErrorLine(const std::wstring& text) { WriteError(text + L"\r\n"); }

// Text of a Windows error code, without the trailing line end FormatMessage adds.
std::wstring SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message;
  if (length > 0 && text != nullptr) message.assign(text, length);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  if (message.empty()) message = L"Windows error " + std::to_wstring(code);
  return message;
}

std::wstring Quoted(const std::wstring& name) { return L"\"" + name + L"\""; }

std::wstring Widen(const char* text) {
  std::wstring wide;
  for (; *text != '\0'; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  return wide;
}

std::wstring Fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return Widen(buffer);
}

// ---------------------------------------------------------------------------------------------
// Command line

struct Options {
  std::wstring input;           // a file name, or "-" for standard input
  std::wstring output;          // empty: derived from the input name
  float quality = 3.0f;         // -1 .. 10
  std::wstring qualityText = L"3";
  bool quiet = false;
};

const wchar_t kUsage[] =
    L"Usage: oggenc [options] INPUT\r\n"
    L"\r\n"
    L"Encodes a RIFF WAVE file into an Ogg Vorbis file.\r\n"
    L"INPUT is a WAV file, or - to read a WAV stream from standard input.\r\n"
    L"\r\n"
    L"Options:\r\n"
    L"  -o FILE, --output=FILE  write the Ogg Vorbis file FILE. Without -o the output is\r\n"
    L"                          INPUT with the extension .ogg; with - as INPUT, -o is required.\r\n"
    L"  -q N, --quality=N       quality from -1 (smallest) to 10 (best), decimals allowed;\r\n"
    L"                          default 3.\r\n"
    L"  --quiet                 print nothing but errors.\r\n"
    L"  -h, --help              show this help and exit.\r\n"
    L"  -V, --version           show the version and exit.\r\n"
    L"\r\n"
    L"Input: PCM with 8, 16, 24 or 32 bits per sample or 32-bit float, also as\r\n"
    L"WAVE_FORMAT_EXTENSIBLE; 1 to 8 channels, more than two in the standard WAV order\r\n"
    L"(they are stored in Vorbis order); any sample rate from 1 to 200000 Hz. A data size\r\n"
    L"of 0, 0x7FFFFFFF or 0xFFFFFFFF, or one beyond the end of the input, means: read to\r\n"
    L"the end of the input, as for a stream.\r\n"
    L"\r\n"
    L"Output is all or nothing: the file is written under a temporary name beside FILE and\r\n"
    L"renamed to FILE only when it is complete. On any failure or Ctrl+C, FILE is neither\r\n"
    L"created nor changed, and the temporary file is removed.\r\n"
    L"\r\n"
    L"A stream without a length (a decoder's pipe) may have been cut short without a sign,\r\n"
    L"so its result is pending: FILE gets the new file, and a FILE that existed is kept as\r\n"
    L"FILE.quorvane-previous (or FILE.quorvane-unverified marks that there was none) until\r\n"
    L"\"tag --fromfile SOURCE FILE\" checks FILE against SOURCE and confirms it (the kept\r\n"
    L"file goes) or refuses it (the kept file comes back). A pending FILE is replaced again\r\n"
    L"without touching the kept file. Temporary files that a killed run left beside FILE\r\n"
    L"(FILE.<number>.tmp) are removed.\r\n"
    L"\r\n"
    L"Exit status: 0 success; 1 bad command line; 2 input missing, unreadable, not a WAV\r\n"
    L"or unsupported, or without samples; 3 output cannot be written; 4 encoder error;\r\n"
    L"5 interrupted; 9 the processor lacks SSE2, which this program needs.\r\n";

// Help and version are asked for, so they go to stdout like any requested output.
void WriteStdout(const std::wstring& text) { WriteText(STD_OUTPUT_HANDLE, text); }

std::wstring VersionText() {
  return L"oggenc (Quorvane " + Widen(QUORVANE_VERSION) + L"), " + Widen(vorbis_version_string()) +
         L"\r\n";
}

// Accepts [+-]digits[.digits] (a comma works as the decimal point too) within -1 .. 10. Parsed
// by hand so that neither the locale nor forms like "1e1", "inf" or "0x5" slip through.
bool ParseQuality(const std::wstring& text, float& quality) {
  std::string plain;
  size_t i = 0;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) plain += static_cast<char>(text[i++]);
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      plain += static_cast<char>(c);
      ++digits;
    } else if ((c == L'.' || c == L',') && !point) {
      plain += '.';
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 20) return false;
  double value = std::strtod(plain.c_str(), nullptr);
  if (!(value >= -1.0 && value <= 10.0)) return false;
  quality = static_cast<float>(value);
  return true;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// Returns false when help or version was printed and the program is done.
bool ParseCommandLine(int argc, wchar_t** argv, Options& options) {
  bool optionsEnded = false;
  bool haveInput = false;
  auto valueOf = [&](int& i, const std::wstring& arg, const wchar_t* shortName,
                     const wchar_t* longName) -> std::wstring {
    std::wstring longEq = std::wstring(longName) + L"=";
    if (arg == shortName || arg == longName) {
      if (i + 1 >= argc) throw UsageError{L"option " + arg + L" needs a value"};
      return argv[++i];
    }
    if (StartsWith(arg, longEq.c_str())) return arg.substr(longEq.size());
    return arg.substr(std::wcslen(shortName));  // the value glued on, as in -q0
  };

  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (optionsEnded || arg == L"-" || arg.empty() || arg[0] != L'-') {
      if (haveInput) throw UsageError{L"only one INPUT may be given (also got " + Quoted(arg) + L")"};
      options.input = arg;
      haveInput = true;
    } else if (arg == L"--") {
      optionsEnded = true;
    } else if (arg == L"-h" || arg == L"--help") {
      WriteStdout(kUsage);
      return false;
    } else if (arg == L"-V" || arg == L"--version") {
      WriteStdout(VersionText());
      return false;
    } else if (arg == L"--quiet") {
      options.quiet = true;
    } else if (StartsWith(arg, L"-o") || arg == L"--output" || StartsWith(arg, L"--output=")) {
      options.output = valueOf(i, arg, L"-o", L"--output");
      if (options.output.empty()) throw UsageError{L"option -o needs a file name"};
    } else if (StartsWith(arg, L"-q") ||
               arg == L"--quality" || StartsWith(arg, L"--quality=")) {
      std::wstring value = valueOf(i, arg, L"-q", L"--quality");
      if (!ParseQuality(value, options.quality)) {
        throw UsageError{L"quality " + Quoted(value) + L" is not a number from -1 to 10"};
      }
      options.qualityText = value;
    } else {
      throw UsageError{L"unknown option " + Quoted(arg)};
    }
  }
  if (!haveInput) throw UsageError{L"no INPUT given"};
  if (options.input.empty()) throw UsageError{L"the INPUT name is empty"};
  if (options.output == L"-") {
    throw UsageError{L"the Ogg data cannot go to standard output; name a file with -o"};
  }
  if (options.output.empty()) {
    if (options.input == L"-") throw UsageError{L"reading standard input needs -o FILE"};
    // INPUT with its extension replaced by .ogg (or .ogg appended when it has none).
    size_t nameStart = options.input.find_last_of(L"\\/:");
    nameStart = nameStart == std::wstring::npos ? 0 : nameStart + 1;
    size_t dot = options.input.find_last_of(L'.');
    std::wstring stem = options.input;
    if (dot != std::wstring::npos && dot > nameStart) stem.resize(dot);
    options.output = stem + L".ogg";
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Input

// Sequential reader over a file or the standard input pipe. A pipe cannot seek, so skipping
// means reading and discarding.
class InputStream {
 public:
  explicit InputStream(const std::wstring& name) : buffer_(64 * 1024) {
    if (name == L"-") {
      displayName_ = L"standard input";
      handle_ = GetStdHandle(STD_INPUT_HANDLE);
      if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
        throw Failure{kExitInput, L"there is no standard input to read"};
      }
      if (GetFileType(handle_) == FILE_TYPE_CHAR) {
        throw Failure{kExitInput,
                      L"standard input is a console; pipe WAV data into it or name a WAV file"};
      }
      return;
    }
    displayName_ = Quoted(name);
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      throw Failure{kExitInput, L"cannot read " + displayName_ + L": it is a folder"};
    }
    handle_ = CreateFileW(name.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      throw Failure{kExitInput, L"cannot open " + displayName_ + L": " + SystemMessage(error)};
    }
    owned_ = true;
  }
  ~InputStream() {
    if (owned_) CloseHandle(handle_);
  }
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  HANDLE Handle() const { return handle_; }
  bool IsFile() const { return owned_; }
  const std::wstring& DisplayName() const { return displayName_; }
  uint64_t Position() const { return position_; }

  // Reads up to size bytes; fewer only at the end of the input.
  size_t Read(void* destination, size_t size) {
    auto* out = static_cast<uint8_t*>(destination);
    size_t done = 0;
    while (done < size) {
      if (begin_ == end_ && !Fill()) break;
      size_t part = end_ - begin_;
      if (part > size - done) part = size - done;
      std::memcpy(out + done, buffer_.data() + begin_, part);
      begin_ += part;
      done += part;
    }
    position_ += done;
    return done;
  }

  // The next byte without taking it; false at the end of the input.
  bool Peek(uint8_t& byte) {
    if (begin_ == end_ && !Fill()) return false;
    byte = buffer_[begin_];
    return true;
  }

  // Skips up to count bytes; returns how many were there.
  uint64_t Skip(uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
      if (begin_ == end_ && !Fill()) break;
      uint64_t part = end_ - begin_;
      if (part > count - done) part = count - done;
      begin_ += static_cast<size_t>(part);
      done += part;
    }
    position_ += done;
    return done;
  }

 private:
  bool Fill() {
    if (atEnd_) return false;
    DWORD got = 0;
    if (!ReadFile(handle_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, nullptr)) {
      DWORD error = GetLastError();
      // The writer of a pipe closing its end is the normal end of a stream.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
        atEnd_ = true;
        return false;
      }
      throw Failure{kExitInput, L"cannot read " + displayName_ + L": " + SystemMessage(error)};
    }
    if (got == 0) {
      atEnd_ = true;
      return false;
    }
    begin_ = 0;
    end_ = got;
    return true;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool owned_ = false;
  std::wstring displayName_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool atEnd_ = false;
  uint64_t position_ = 0;
};

// What the WAV header says about the samples that follow it.
struct WavFormat {
  unsigned channels = 0;
  unsigned long rate = 0;
  unsigned bitsPerSample = 0;   // as declared; the container may be wider
  unsigned bytesPerSample = 0;  // container size: 1, 2, 3 or 4
  bool isFloat = false;
  bool extensible = false;
  uint64_t dataBytes = 0;       // meaningful unless readToEnd
  bool readToEnd = false;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatFloat = 0x0003;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr unsigned kMaxChannels = 8;

std::wstring Hex16(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%04X", value & 0xFFFFu);
  return Widen(buffer);
}

WavFormat ParseFmtChunk(const uint8_t* chunk, uint32_t size) {
  auto bad = [](const std::wstring& why) { return Failure{kExitInput, L"unsupported WAV: " + why}; };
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
      throw Failure{kExitInput, L"bad WAV header: the WAVE_FORMAT_EXTENSIBLE fmt chunk is too short"};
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
  if (format.channels == 0) throw Failure{kExitInput, L"bad WAV header: zero channels"};
  if (format.channels > kMaxChannels) {
    throw bad(std::to_wstring(format.channels) + L" channels (1 to 8 can be encoded)");
  }
  // Which other rates work is libvorbis's to say (VorbisEncoder).
  if (format.rate == 0) throw Failure{kExitInput, L"bad WAV header: a sample rate of 0 Hz"};
  if (format.bitsPerSample == 0) throw Failure{kExitInput, L"bad WAV header: 0 bits per sample"};
  format.bytesPerSample = (format.bitsPerSample + 7) / 8;
  if (format.isFloat && format.bitsPerSample != 32) {
    throw bad(std::to_wstring(format.bitsPerSample) + L"-bit float (only 32-bit float)");
  }
  if (!format.isFloat && format.bytesPerSample > 4) {
    throw bad(std::to_wstring(format.bitsPerSample) + L"-bit PCM (8 to 32 bits can be read)");
  }
  if (blockAlign != format.bytesPerSample * format.channels) {
    throw Failure{kExitInput, L"bad WAV header: block align " + std::to_wstring(blockAlign) +
                                  L" does not fit " + std::to_wstring(format.channels) +
                                  L" channels of " + std::to_wstring(format.bitsPerSample) +
                                  L" bits"};
  }
  return format;
}

// A chunk of odd size is followed by a zero pad byte, which many writers leave out. A chunk ID
// never starts with a zero byte, so the next byte tells which it is.
void SkipPadByte(InputStream& in, uint32_t chunkSize) {
  uint8_t next = 1;
  if ((chunkSize & 1) && in.Peek(next) && next == 0) in.Skip(1);
}

// Walks the RIFF chunks up to the data chunk and leaves the stream at its first sample.
WavFormat ReadWavHeader(InputStream& in) {
  uint8_t riff[12];
  size_t got = in.Read(riff, sizeof riff);
  if (got == 0) throw Failure{kExitInput, L"no WAV data: " + in.DisplayName() + L" is empty"};
  if (got < sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    throw Failure{kExitInput, in.DisplayName() + L" is not a WAV file (no RIFF WAVE header)"};
  }
  bool haveFormat = false;
  WavFormat format;
  for (;;) {
    uint8_t header[8];
    if (in.Read(header, sizeof header) < sizeof header) {
      throw Failure{kExitInput, haveFormat ? L"bad WAV header: the input ends before a data chunk"
                                           : L"bad WAV header: the input ends before a fmt chunk"};
    }
    uint32_t size = Le32(header + 4);
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (haveFormat) throw Failure{kExitInput, L"bad WAV header: more than one fmt chunk"};
      // A fmt chunk is 16 to 40 bytes; a larger size is a broken header, not a reason to
      // allocate whatever it claims.
      if (size < 16 || size > 1024) {
        throw Failure{kExitInput, L"bad WAV header: a fmt chunk of " + std::to_wstring(size) +
                                      L" bytes"};
      }
      std::vector<uint8_t> chunk(size);
      if (in.Read(chunk.data(), chunk.size()) < chunk.size()) {
        throw Failure{kExitInput, L"bad WAV header: the input ends inside the fmt chunk"};
      }
      SkipPadByte(in, size);
      format = ParseFmtChunk(chunk.data(), size);
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!haveFormat) throw Failure{kExitInput, L"bad WAV header: the data chunk comes before the fmt chunk"};
      // Streaming writers cannot know the size and put a placeholder there.
      format.readToEnd = size == 0 || size == 0x7FFFFFFFu || size == 0xFFFFFFFFu;
      format.dataBytes = size;
      return format;
    } else {
      // Any other chunk (LIST, fact, cue, ...) is skipped, with its pad byte when odd.
      if (in.Skip(size) < size) {
        throw Failure{kExitInput, L"bad WAV header: the input ends inside a chunk before the data"};
      }
      SkipPadByte(in, size);
    }
  }
}

// WAV channel order, when it has more than two channels, is FL FR FC LFE BL BR SL SR (as far as
// present); Vorbis orders them FL FC FR, then the sides and backs, LFE last. kVorbisOrder[n][i]
// is the WAV channel that becomes Vorbis channel i for an n-channel stream.
constexpr unsigned kVorbisOrder[kMaxChannels + 1][kMaxChannels] = {
    {},
    {0},
    {0, 1},
    {0, 2, 1},                 // L C R
    {0, 1, 2, 3},              // FL FR RL RR
    {0, 2, 1, 3, 4},           // FL C FR RL RR
    {0, 2, 1, 4, 5, 3},        // FL C FR RL RR LFE
    {0, 2, 1, 5, 6, 4, 3},     // FL C FR SL SR RC LFE
    {0, 2, 1, 6, 7, 4, 5, 3},  // FL C FR SL SR RL RR LFE
};

// Reads one sample of the WAV's format as a float in -1 .. 1. The integer scalings are powers of
// two, so the only rounding is the one from the integer to float, as in any other encoder.
inline float DecodeSample(const uint8_t* p, const WavFormat& format) {
  switch (format.bytesPerSample) {
    case 1:
      return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 2:
      return static_cast<int16_t>(Le16(p)) / 32768.0f;
    case 3: {
      int32_t value = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                           static_cast<uint32_t>(p[1]) << 16 |
                                           static_cast<uint32_t>(p[2]) << 24) >> 8;
      return value / 8388608.0f;
    }
    default: {
      uint32_t bits = Le32(p);
      if (!format.isFloat) return static_cast<int32_t>(bits) / 2147483648.0f;
      float value;
      std::memcpy(&value, &bits, sizeof value);
      // NaN and infinity are not audio and would derail the psychoacoustic model.
      if (!std::isfinite(value)) return 0.0f;
      return value;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Output

std::atomic<bool> g_interrupted{false};
CRITICAL_SECTION g_outputLock;

class OutputFile;
OutputFile* g_activeOutput = nullptr;  // guarded by g_outputLock

class OutputLock {
 public:
  OutputLock() { EnterCriticalSection(&g_outputLock); }
  ~OutputLock() { LeaveCriticalSection(&g_outputLock); }
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
};

// The temporary file beside the target. Commit() renames it onto the target; until then the
// target is untouched, and the destructor (or the console control handler) deletes it.
class OutputFile {
 public:
  explicit OutputFile(const std::wstring& target) : target_(target) {
    // Same folder as the target, so the final rename never crosses volumes; named after the
    // target, so the next run for it can remove what a killed run left.
    filesafety::RemoveLeftovers(target_);
    OutputLock lock;
    for (unsigned attempt = 0;; ++attempt) {
      temp_ = filesafety::TemporaryName(target_, attempt);
      handle_ = CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) break;
      DWORD error = GetLastError();
      if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
      temp_.clear();
      throw Failure{kExitOutput, L"cannot create a file beside " + Quoted(target_) + L": " +
                                     SystemMessage(error)};
    }
    g_activeOutput = this;
  }

  ~OutputFile() {
    OutputLock lock;
    Discard();
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Pages go straight to the file, so a full disk shows at the first page that does not fit.
  void Write(const void* data, size_t size) {
    OutputLock lock;
    auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
      DWORD part = 0;
      DWORD want = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
      if (!WriteFile(handle_, bytes, want, &part, nullptr)) Fail(GetLastError());
      if (part == 0) Fail(ERROR_DISK_FULL);
      bytes += part;
      size -= part;
      written_ += part;
    }
  }

  // Everything is written: make it durable, close it and only then put it under the target name,
  // as a pending result when the input's completeness could not be known.
  void Commit(bool pending) {
    OutputLock lock;
    if (!FlushFileBuffers(handle_)) Fail(GetLastError());
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) Fail(GetLastError());
    if (g_interrupted) throw Failure{kExitInterrupted, L"interrupted; " + Quoted(target_) + L" was not written"};
    const DWORD error =
        pending ? filesafety::PlacePending(temp_, target_)
                : (MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? 0
                       : GetLastError());
    if (error) {
      throw Failure{kExitOutput, L"cannot put the new file in place as " + Quoted(target_) + L": " +
                                     SystemMessage(error)};
    }
    committed_ = true;
    g_activeOutput = nullptr;
  }

  uint64_t BytesWritten() const { return written_; }

  // Closes and deletes the temporary file unless it became the target. Caller holds the lock.
  void Discard() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
    }
    if (!committed_ && !temp_.empty()) DeleteFileW(temp_.c_str());
    temp_.clear();
    if (g_activeOutput == this) g_activeOutput = nullptr;
  }

 private:
  [[noreturn]] void Fail(DWORD error) {
    throw Failure{kExitOutput, L"cannot write " + Quoted(target_) + L": " + SystemMessage(error)};
  }

  std::wstring target_;
  std::wstring temp_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  uint64_t written_ = 0;
  bool committed_ = false;
};

// Ctrl+C, Ctrl+Break, or the console window closing: the temporary file goes, and the process
// ends at once. Holding the output lock keeps this from cutting into a write or the rename.
// Windows calls this on a thread of its own, and no C++ exception may unwind into it.
BOOL WINAPI OnConsoleControl(DWORD) {
  g_interrupted = true;
  EnterCriticalSection(&g_outputLock);
  bool hadOutput = g_activeOutput != nullptr;
  try {
    if (hadOutput) g_activeOutput->Discard();
    WriteErrorLine(hadOutput ? L"oggenc: interrupted; no output was written" : L"oggenc: interrupted");
  } catch (...) {
    // Out of memory for the message: ending at once matters more.
  }
  TerminateProcess(GetCurrentProcess(), kExitInterrupted);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Encoding

// libvorbis's analysis, bit-rate management and Ogg framing, writing pages to an OutputFile.
class VorbisEncoder {
 public:
  VorbisEncoder(const WavFormat& format, float quality) {
    vorbis_info_init(&info_);
    // Quality -1 .. 10 is libvorbis's -0.1 .. 1.0, in VBR mode without bit-rate management.
    // A rate above LONG_MAX becomes negative here, which libvorbis refuses like any other rate
    // it has no setup for.
    int result = vorbis_encode_init_vbr(&info_, static_cast<long>(format.channels),
                                        static_cast<long>(format.rate), quality / 10.0f);
    if (result != 0) {
      vorbis_info_clear(&info_);
      throw Failure{kExitInput, L"unsupported WAV: the Vorbis encoder cannot take " +
                                    std::to_wstring(format.channels) + L" channels at " +
                                    std::to_wstring(format.rate) + L" Hz (libvorbis error " +
                                    std::to_wstring(result) + L")"};
    }
    vorbis_comment_init(&comment_);
    vorbis_comment_add_tag(&comment_, "ENCODER", "Quorvane oggenc " QUORVANE_VERSION);
    if (vorbis_analysis_init(&dsp_, &info_) != 0) {
      vorbis_comment_clear(&comment_);
      vorbis_info_clear(&info_);
      throw Failure{kExitEncoder, L"the Vorbis encoder failed to start"};
    }
    vorbis_block_init(&dsp_, &block_);
    // Chained streams need distinct serial numbers; a fresh one per file is what players expect.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    ogg_stream_init(&stream_, static_cast<int>(GetCurrentProcessId() * 2654435761u ^
                                               static_cast<uint32_t>(now.QuadPart)));
  }

  ~VorbisEncoder() {
    ogg_stream_clear(&stream_);
    vorbis_block_clear(&block_);
    vorbis_dsp_clear(&dsp_);
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
  }
  VorbisEncoder(const VorbisEncoder&) = delete;
  VorbisEncoder& operator=(const VorbisEncoder&) = delete;

  // The three header packets; the first page holds only the first, and audio starts on a page
  // of its own, as the Vorbis mapping into Ogg requires.
  void WriteHeaders(OutputFile& out) {
    ogg_packet identification, comments, codebooks;
    if (vorbis_analysis_headerout(&dsp_, &comment_, &identification, &comments, &codebooks) != 0) {
      throw Failure{kExitEncoder, L"the Vorbis encoder could not make its headers"};
    }
    ogg_stream_packetin(&stream_, &identification);
    ogg_stream_packetin(&stream_, &comments);
    ogg_stream_packetin(&stream_, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&stream_, &page) != 0) WritePage(out, page);
  }

  float** Buffer(int frames) { return vorbis_analysis_buffer(&dsp_, frames); }

  // Hands over frames written into Buffer(); 0 marks the end of the audio.
  void Wrote(int frames, OutputFile& out) {
    if (vorbis_analysis_wrote(&dsp_, frames) != 0) {
      throw Failure{kExitEncoder, L"the Vorbis encoder refused the audio data"};
    }
    while (int ready = vorbis_analysis_blockout(&dsp_, &block_)) {
      if (ready < 0 || vorbis_analysis(&block_, nullptr) != 0 ||
          vorbis_bitrate_addblock(&block_) != 0) {
        throw Failure{kExitEncoder, L"the Vorbis encoder failed on the audio data"};
      }
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
        if (ogg_stream_packetin(&stream_, &packet) != 0) {
          throw Failure{kExitEncoder, L"the Ogg framing failed"};
        }
        ogg_page page;
        while (ogg_stream_pageout(&stream_, &page) != 0) WritePage(out, page);
      }
    }
  }

  // After Wrote(0): everything up to the end-of-stream page is written.
  void Finish(OutputFile& out) {
    ogg_page page;
    while (ogg_stream_flush(&stream_, &page) != 0) WritePage(out, page);
    if (!endOfStream_) throw Failure{kExitEncoder, L"the Vorbis encoder did not end the stream"};
  }

 private:
  void WritePage(OutputFile& out, const ogg_page& page) {
    out.Write(page.header, static_cast<size_t>(page.header_len));
    out.Write(page.body, static_cast<size_t>(page.body_len));
    if (ogg_page_eos(&page)) endOfStream_ = true;
  }

  vorbis_info info_;
  vorbis_comment comment_;
  vorbis_dsp_state dsp_;
  vorbis_block block_;
  ogg_stream_state stream_;
  bool endOfStream_ = false;
};

// The same file under two names (or the same name): encoding onto it would replace the input.
bool IsSameFile(HANDLE input, const std::wstring& output) {
  HANDLE other = CreateFileW(output.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = GetFileInformationByHandle(input, &a) && GetFileInformationByHandle(other, &b) &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
              a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(other);
  return same;
}

std::wstring DescribeFormat(const WavFormat& format) {
  std::wstring text = std::to_wstring(format.channels) +
                      (format.channels == 1 ? L" channel, " : L" channels, ") +
                      std::to_wstring(format.rate) + L" Hz, ";
  text += format.isFloat ? L"32-bit float" : std::to_wstring(format.bitsPerSample) + L"-bit PCM";
  if (format.extensible) text += L" (extensible)";
  return text;
}

// libvorbis primes its start-of-stream extrapolation from however much audio is buffered when it
// first holds a long block, so the size of each write shapes the first packets. Writes of 1024
// frames give the very stream the reference encoder in our tests produces.
constexpr unsigned kFramesPerWrite = 1024;

int Encode(const Options& options) {
  InputStream in(options.input);
  WavFormat format = ReadWavHeader(in);

  DWORD targetAttributes = GetFileAttributesW(options.output.c_str());
  if (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw Failure{kExitOutput, L"cannot write " + Quoted(options.output) + L": it is a folder"};
  }
  if (in.IsFile() && IsSameFile(in.Handle(), options.output)) {
    throw Failure{kExitOutput, L"the output " + Quoted(options.output) + L" is the input file"};
  }

  VorbisEncoder encoder(format, options.quality);
  if (!options.quiet) {
    WriteErrorLine(L"Encoding " + in.DisplayName() + L" (" + DescribeFormat(format) + L") to " +
                   Quoted(options.output) + L" at quality " + options.qualityText);
  }

  OutputFile out(options.output);
  encoder.WriteHeaders(out);

  const unsigned channels = format.channels;
  const size_t frameBytes = static_cast<size_t>(format.bytesPerSample) * channels;
  const unsigned* order = kVorbisOrder[channels];
  std::vector<uint8_t> data(kFramesPerWrite * frameBytes);
  uint64_t remaining = format.dataBytes;
  uint64_t frames = 0;
  for (;;) {
    size_t want = data.size();
    if (!format.readToEnd && remaining < want) want = static_cast<size_t>(remaining);
    size_t got = want ? in.Read(data.data(), want) : 0;
    remaining -= got;
    // A trailing partial frame (a cut stream or an odd data size) carries no whole sample.
    size_t count = got / frameBytes;
    if (count > 0) {
      float** planes = encoder.Buffer(static_cast<int>(count));
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* frame = data.data() + i * frameBytes;
        for (unsigned c = 0; c < channels; ++c) {
          planes[c][i] = DecodeSample(frame + order[c] * format.bytesPerSample, format);
        }
      }
      encoder.Wrote(static_cast<int>(count), out);
      frames += count;
    }
    // Short only at the end of the input, or of the data chunk.
    if (got < data.size()) break;
  }
  if (frames == 0) throw Failure{kExitInput, L"no audio: " + in.DisplayName() + L" holds no samples"};
  encoder.Wrote(0, out);
  encoder.Finish(out);
  // A stream without a length cannot tell its end from a decoder that gave up part-way.
  out.Commit(format.readToEnd);

  if (!options.quiet) {
    WriteErrorLine(L"Done: " + Fixed(static_cast<double>(frames) / format.rate, 2) +
                   L" s of audio, " + std::to_wstring(out.BytesWritten()) + L" bytes in " +
                   Quoted(options.output));
    if (format.readToEnd) {
      WriteErrorLine(L"The input had no length, so " + Quoted(options.output) +
                     L" is pending until tag --fromfile confirms it (see --help)");
    }
  }
  return kExitOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Binary standard streams: nothing may translate line ends in WAV or Ogg data.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  InitializeCriticalSection(&g_outputLock);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);

  try {
    Options options;
    if (!ParseCommandLine(argc, argv, options)) return kExitOk;
    return Encode(options);
  } catch (const UsageError& error) {
    WriteErrorLine(L"oggenc: " + error.message);
    WriteError(kUsage);
    return kExitUsage;
  } catch (const Failure& failure) {
    WriteErrorLine(L"oggenc: " + failure.message);
    return failure.status;
  } catch (const std::bad_alloc&) {
    WriteErrorLine(L"oggenc: out of memory");
    return kExitEncoder;
  } catch (...) {
    // Unwinding has removed the temporary file, so the target is as it was.
    WriteErrorLine(L"oggenc: internal error; nothing was written");
    return kExitEncoder;
  }
}
