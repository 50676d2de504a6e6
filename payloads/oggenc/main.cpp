// oggenc: encodes one RIFF WAVE file, or a WAV stream on standard input, into Ogg Vorbis.
//
//   oggenc [options] INPUT        (INPUT "-" reads standard input; see CommandLine.cpp)
//
// The transcoding script deletes an MP3 as soon as an Ogg file of the same name exists, so this
// tool never lets a partial file appear under the target name: it encodes into a temporary file
// beside the target and renames that onto the target only after the last page is on disk
// (OutputFile). Any failure removes the temporary file and leaves the target as it was.
//
// In the script's form, a stream whose target is the Ogg of an MP3 beside it ("oggenc -o x.ogg -"
// with x.mp3 there), oggenc first protects that MP3 from the script's del, as lame.exe does when
// it runs first (LoopProtection.h), and records what it encoded from what PCM as its half of the
// proof of the conversion (ConversionProof.h).

#include "AnalysisPipeline.h"
#include "ConversionProof.h"
#include "CommandLine.h"
#include "ConsoleText.h"
#include "FileSource.h"
#include "FolderState.h"
#include "LoopProtection.h"
#include "NameMatch.h"
#include "Messages.h"
#include "OutputFile.h"
#include "OutputName.h"
#include "SongCase.h"
#include "SongLinks.h"
#include "PendingOutput.h"
#include "RunRecord.h"
#include "SongLock.h"
#include "TestSeam.h"
#include "VorbisEncoder.h"
#include "WavReader.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

using namespace oggenc;

namespace {

using toolsupport::SystemErrorText;

void WriteErrorLine(const std::wstring& text) { toolsupport::ConsoleText(STD_ERROR_HANDLE).Write(text + L"\n"); }

// The input, a named file or the standard input pipe. A read error ends the program with its
// message rather than looking like the end of the input.
class Input : public toolsupport::FileSource {
 public:
  Input(const std::wstring& name, const std::wstring& displayName)
      : FileSource(name, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE), displayName_(displayName) {}
  explicit Input(HANDLE standardInput) : FileSource(standardInput), displayName_(L"standard input") {}

  const std::wstring& DisplayName() const { return displayName_; }

  long long ReadAt(uint64_t offset, void* data, size_t size) override {
    const long long got = FileSource::ReadAt(offset, data, size);
    if (got < 0) throw Failure{kExitInput, L"cannot read " + displayName_ + L": " + SystemErrorText(LastError())};
    return got;
  }

 private:
  std::wstring displayName_;
};

std::unique_ptr<Input> OpenInput(const std::wstring& name) {
  if (name == L"-") {
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      throw Failure{kExitInput, L"there is no standard input to read"};
    }
    if (GetFileType(handle) == FILE_TYPE_CHAR) {
      throw Failure{kExitInput, L"standard input is a console; pipe WAV data into it or name a WAV file"};
    }
    return std::make_unique<Input>(handle);
  }
  const std::wstring displayName = Quoted(name);
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw Failure{kExitInput, L"cannot read " + displayName + L": it is a folder"};
  }
  auto input = std::make_unique<Input>(name, displayName);
  if (!input->IsOpen()) {
    throw Failure{kExitInput, L"cannot open " + displayName + L": " + SystemErrorText(input->LastError())};
  }
  return input;
}

// The same file under two names (or the same name): encoding onto it would replace the input.
bool IsSameFile(HANDLE input, const std::wstring& output) {
  winapi::WinHandle other(CreateFileW(output.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!other.IsValid()) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  return GetFileInformationByHandle(input, &a) && GetFileInformationByHandle(other.Get(), &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

std::wstring DescribeFormat(const WavFormat& format) {
  std::wstring text = std::to_wstring(format.channels) +
                      (format.channels == 1 ? L" channel, " : L" channels, ") +
                      std::to_wstring(format.rate) + L" Hz, ";
  text += format.isFloat ? L"32-bit float" : std::to_wstring(format.bitsPerSample) + L"-bit PCM";
  if (format.extensible) text += L" (extensible)";
  return text;
}

std::wstring Fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return Widen(buffer);
}

// libvorbis primes its start-of-stream extrapolation from however much audio is buffered when it
// first holds a long block, so the size of each write shapes the first packets. Writes of 1024
// frames give the very stream the reference encoder in our tests produces.
constexpr unsigned kFramesPerWrite = 1024;

// One analysis thread per processor this process can use; on one, none beside the main thread.
// The test build can ask for another number (more than the processors too), to check that the
// packets do not depend on it.
unsigned EncoderThreads() {
  const unsigned asked = toolsupport::NumberIfAsked(L"QUORVANE_TEST_THREADS");
  if (asked > 0) return asked;
  return UsableProcessors();
}

// Holds the target for this run (SongLock.h), so that another run of the script leaves it alone.
// Where no lock can be made, oggenc goes on without one: it only ever adds files beside the target,
// and setting the target aside (below) is what keeps its song safe.
void LockTarget(toolsupport::SongLock& lock, const std::wstring& target) {
  DWORD error = 0;  // the lock's own failure is not worth a line of its own
  switch (lock.Take(target, error)) {
    case toolsupport::SongLock::Outcome::Taken:
      return;
    case toolsupport::SongLock::Outcome::Busy:
      throw Failure{kExitOutput, Quoted(target) + L" is in work by another run; left alone"};
    case toolsupport::SongLock::Outcome::Foreign:
      WriteErrorLine(L"oggenc: a file that is not oggenc's is named " + Quoted(toolsupport::LockName(target)) +
                     L", so " + Quoted(target) + L" is not marked as in work");
      return;
    case toolsupport::SongLock::Outcome::Failed:
      // Nothing can be created beside the target (a missing folder, a read-only medium): writing
      // the output will fail too, and say why.
      return;
  }
}

// A stream's result can only wait beside the target for tag.exe (PendingOutput.h). What the
// target held is set aside first, before anything can fail: whatever happens to this run, no file
// that is not a confirmed conversion stands under the target's name afterwards. A read-only one
// too (a rename keeps its flag): should its MP3 be unprotected, it must not stand there either;
// tag.exe puts it back, and does not replace a read-only Ogg.
std::wstring SetTargetAside(const std::wstring& target) {
  std::wstring aside;
  if (const DWORD error = toolsupport::SetAside(target, aside)) {
    throw Failure{kExitOutput, L"cannot set " + Quoted(target) + L" aside: " + SystemErrorText(error) +
                                   L"; nothing was written"};
  }
  return aside;
}

// The MP3 of an Ogg's stem, beside it.
std::wstring CompanionMp3(const std::wstring& ogg) { return ogg.substr(0, nm_stem_length(ogg.c_str())) + L".mp3"; }

// The MP3 that a stream's target is the Ogg of, protected before anything else happens; its name
// as the script gave it (a pattern to del, perhaps), before it is resolved.
// Where a pattern's MP3s could not all be protected, the Oggs that the output pattern matches go
// aside (LoopProtection.h); what earlier runs set aside and no longer needs to be comes back first.
void ProtectCompanion(const Options& options) {
  if (options.input != L"-" || options.output.empty()) return;
  const std::wstring mp3 = CompanionMp3(options.output);
  for (const std::wstring& target : toolsupport::PutBackStranded(options.output))
    WriteErrorLine(L"oggenc: " + target + L": the earlier file set aside is back under its name");
  qv_run_song_begin(mp3.c_str(), L"oggenc");  // the progress line, when lame.exe did not write it
  qv_protect_loop_argument(mp3.c_str(), qv_say_protection, const_cast<wchar_t*>(L"oggenc"));
  toolsupport::StopIfAsked(L"protected");
}

std::string Digest(const qv_digest& digest) {
  char text[QV_DIGEST_TEXT];
  qv_digest_text(&digest, text);
  return text;
}

int Encode(const Options& options) {
  const bool namedFile = options.input != L"-";
  // The Ogg of the MP3 beside it: tag.exe decides whether it is that MP3's conversion.
  const bool forTag = !namedFile && options.besideMp3;
  DWORD targetAttributes = GetFileAttributesW(options.output.c_str());
  if (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw Failure{kExitOutput, L"cannot write " + Quoted(options.output) + L": it is a folder"};
  }
  // Read from a pipe, the Ogg is the script's: nothing is set aside, replaced or written through
  // a link (SongLinks.h), nor for a song that is one.
  if (!namedFile) {
    const std::wstring mp3 = CompanionMp3(options.output);
    // A read-only MP3 is protected already (by lame.exe, which left a link alone).
    const DWORD mp3Attributes = options.besideMp3 ? GetFileAttributesW(mp3.c_str()) : INVALID_FILE_ATTRIBUTES;
    const bool checkMp3 = mp3Attributes != INVALID_FILE_ATTRIBUTES && !(mp3Attributes & FILE_ATTRIBUTE_READONLY);
    for (const std::wstring& path : {options.output, mp3}) {
      if (path == options.output || checkMp3)
        if (const qv_link link = qv_linked(path.c_str()))
          throw Failure{kExitOutput, Quoted(path) + L": " + qv_link_reason(link) + L"; left alone"};
    }
  }
  // Only another case of the target's name stands there: on a folder where case matters that is
  // another song's Ogg, which the result would land on (SongCase.h).
  if (wchar_t other[MAX_PATH]; forTag && qv_case_variant(options.output.c_str(), other, MAX_PATH)) {
    throw Failure{kExitOutput, L"only " + Quoted(other) + L", a name that differs from " + Quoted(options.output) +
                                   L" by case alone, stands there; it is another song's, so nothing was written"};
  }
  toolsupport::SongLock lock;
  LockTarget(lock, options.output);
  // The user's read-only MP3 whose Ogg is made already: lame.exe decoded nothing, and the Ogg
  // stays as it is (tag.exe says so).
  if (forTag && qv_made_and_users_read_only(CompanionMp3(options.output).c_str(), nullptr, options.output.c_str()))
    return kExitOk;
  // Written directly, a read-only target would be replaced (Windows refuses the rename, Wine does
  // not): it is the user's to replace.
  if (!forTag && targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_READONLY)) {
    throw Failure{kExitOutput, Quoted(options.output) + L" is read-only, so it is not replaced"};
  }
  const std::wstring aside = forTag ? SetTargetAside(options.output) : std::wstring();

  std::unique_ptr<Input> input = OpenInput(options.input);
  toolsupport::StreamReader in(*input);
  WavFormat format;
  try {
    format = ReadWavHeader(in, input->DisplayName());
  } catch (const WavError& error) {
    throw Failure{kExitInput, error.message};
  }

  if (namedFile && IsSameFile(input->Handle(), options.output)) {
    throw Failure{kExitOutput, L"the output " + Quoted(options.output) + L" is the input file"};
  }

  VorbisEncoder encoder(format, options.quality, EncoderThreads());
  if (!options.quiet) {
    WriteErrorLine(L"Encoding " + input->DisplayName() + L" (" + DescribeFormat(format) + L") to " +
                   Quoted(options.output) + L" at quality " + options.qualityText);
  }

  OutputFile out(options.output, forTag);
  encoder.WriteHeaders(out);

  WavSamples samples(in, format, kFramesPerWrite);
  uint64_t frames = 0;
  size_t count = 0;
  qv_digest pcm;
  qv_digest_init(&pcm);
  while (samples.NextBlock(count)) {
    if (count == 0) continue;
    qv_digest_add(&pcm, samples.Bytes(), samples.ByteCount());
    samples.Decode(encoder.Buffer(static_cast<int>(count)));
    encoder.Wrote(static_cast<int>(count), out);
    frames += count;
  }
  if (samples.EndedEarly()) {
    throw Failure{kExitInput, L"the input ends " + std::to_wstring(samples.MissingBytes()) +
                                  L" bytes before the length its WAV header gives: " + input->DisplayName() +
                                  L" was cut, so nothing was written"};
  }
  if (frames == 0) throw Failure{kExitInput, L"no audio: " + input->DisplayName() + L" holds no samples"};
  encoder.Wrote(0, out);
  encoder.Finish(out);
  // A stream without a length cannot tell its end from a decoder that gave up part-way.
  // A named file is complete whatever its header says; only a stream without a length may have
  // been cut short without a sign.
  const bool waits = format.readToEnd && forTag;
  // A stream of audio that the script converted already, whose MP3 went meanwhile (another run
  // of the script accepted its conversion and deleted it while this one decoded it): the Ogg
  // that stands there is that conversion, tagged, and this one would replace it untagged.
  if (!namedFile && !forTag && GetFileAttributesW(options.output.c_str()) != INVALID_FILE_ATTRIBUTES &&
      qv_find_encoded_pcm(options.output.c_str(), Digest(pcm).c_str())) {
    throw Failure{kExitOutput, Quoted(options.output) + L" is the conversion of this audio already, made by "
                                   L"quorv_ogg.bat; it is left as it is, and nothing was written"};
  }
  if (forTag) {
    // Before the result appears, so that tag.exe never meets a result of ours without its record.
    toolsupport::StopIfAsked(L"encoded");
    if (const DWORD error = qv_record_encoded(options.output.c_str(), encoder.AudioDigest().c_str(),
                                              Digest(pcm).c_str(), frames)) {
      WriteErrorLine(L"oggenc: cannot record the encoding of " + Quoted(options.output) + L" in " QV_STATE_NAME
                     L" (" + SystemErrorText(error) + L"), so it cannot be confirmed as its MP3's conversion");
    }
    toolsupport::StopIfAsked(L"recorded");
  }
  out.Commit(waits);
  // Otherwise the result confirmed itself, and replaced what was set aside.
  if (!waits && !aside.empty()) DeleteFileW(aside.c_str());

  if (!options.quiet) {
    WriteErrorLine(L"Done: " + Fixed(static_cast<double>(frames) / format.rate, 2) +
                   L" s of audio, " + std::to_wstring(out.BytesWritten()) + L" bytes in " +
                   Quoted(options.output));
    if (waits) {
      WriteErrorLine(L"The input had no length, so the result waits as " + Quoted(out.PlacedName()) +
                     L" until tag --fromfile confirms it as " + Quoted(options.output) + L" (see --help)");
    }
  }
  return kExitOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Binary standard streams: nothing may translate line ends in WAV or Ogg data.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  HandleConsoleControl();

  try {
    Options options;
    if (!ParseCommandLine(argc, argv, options)) return kExitOk;
    ProtectCompanion(options);
    ResolveLoopNames(options);
    return Encode(options);
  } catch (const UsageError& error) {
    WriteErrorLine(L"oggenc: " + error.message);
    toolsupport::ConsoleText(STD_ERROR_HANDLE).Write(kUsage);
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
