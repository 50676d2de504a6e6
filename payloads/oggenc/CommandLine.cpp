/*
 * Turns the argument vector into an Options, or prints the help or version and tells the caller to
 * stop. One pass sorts each argument into INPUT, a switch, or an option whose value may take up
 * the next argument too. Checks on the whole, and the output name derived from INPUT, wait until
 * that pass is over, because INPUT and options may come in any order. Errors leave as a
 * UsageError, and the Options may by then be partly filled.
 */
#include "CommandLine.h"

#include "ConsoleText.h"
#include "Messages.h"

#include <vorbis/codec.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#ifndef QUORVANE_VERSION
// Must be a narrow string literal, since VersionText passes it through Widen; a definition from
// the build takes precedence over this one.
#define QUORVANE_VERSION "dev"
#endif

namespace oggenc {

// A const at namespace scope is internal to its file by default; extern, here as in the header,
// lets other files print it. The text repeats values kept elsewhere, which must change together:
// the default 3 (Options), the range -1 to 10 (ParseQuality) and statuses 0 to 5 (ExitStatus).
extern const wchar_t kUsage[] =
    L"Usage: oggenc [options] INPUT\n"
    L"\n"
    L"Encodes a RIFF WAVE file into an Ogg Vorbis file.\n"
    L"INPUT is a WAV file, or - to read a WAV stream from standard input.\n"
    L"\n"
    L"Options:\n"
    L"  -o FILE, --output=FILE  write the Ogg Vorbis file FILE. Without -o the output is\n"
    L"                          INPUT with the extension .ogg; with - as INPUT, -o is required.\n"
    L"  -q N, --quality=N       quality from -1 (smallest) to 10 (best), decimals allowed;\n"
    L"                          default 3.\n"
    L"  --quiet                 print nothing but errors.\n"
    L"  -h, --help              show this help and exit.\n"
    L"  -V, --version           show the version and exit.\n"
    L"\n"
    L"Input: PCM with 8, 16, 24 or 32 bits per sample or 32-bit float, also as\n"
    L"WAVE_FORMAT_EXTENSIBLE; 1 to 8 channels, more than two in the standard WAV order\n"
    L"(they are stored in Vorbis order); any sample rate from 1 to 200000 Hz. A data size\n"
    L"of 0, 0x7FFFFFFF or 0xFFFFFFFF means: read to the end of the input, as for a stream.\n"
    L"Input that ends before the data size its header gives was cut, and is refused.\n"
    L"\n"
    L"Output is all or nothing: the file is written under a temporary name beside FILE and\n"
    L"renamed to FILE only when it is complete. On any failure or Ctrl+C, FILE is neither\n"
    L"created nor changed, and the temporary file is removed.\n"
    L"\n"
    L"Reading standard input for a FILE that is the Ogg of an MP3 beside it (FILE with\n"
    L".mp3), as quorv_ogg.bat does, oggenc first makes that MP3 read-only (with a hidden\n"
    L"note, MP3.quorvane-readonly), so that the script's del cannot remove it, and in the\n"
    L"end records the encoding in the folder's hidden quorvane.state, which\n"
    L"\"tag --fromfile MP3 FILE\" needs to accept it. A stream without a length (a\n"
    L"decoder's pipe) may have been cut short without a sign, so then its result is not\n"
    L"put under FILE's name: it waits beside FILE until tag has checked it. oggenc first\n"
    L"sets an existing FILE aside, before anything can fail (a read-only one too):\n"
    L"  FILE.<identity>.quorvane-previous  what FILE held; it goes back to FILE when tag\n"
    L"                                     refuses the new result, and is removed when\n"
    L"                                     tag accepts it;\n"
    L"  FILE.<identity>.quorvane-new       the new result; tag renames it to FILE when it\n"
    L"                                     accepts it, and removes it when it refuses it.\n"
    L"<identity> is 16 hexadecimal digits made of the file's volume, file ID (on NTFS),\n"
    L"size and time: a file of such a name that does not match is not oggenc's and is\n"
    L"never touched. A stream that gives its length is checked by oggenc itself and its\n"
    L"result goes to FILE directly, as does every stream for a FILE with no MP3 beside it;\n"
    L"a read-only FILE is never replaced that way (oggenc ends with status 3).\n"
    L"A FILE behind a junction or symbolic link below the current folder is left alone (it\n"
    L"lies in another folder; oggenc ends with status 3).\n"
    L"While it works, oggenc holds FILE.quorvane-busy (hidden, gone when oggenc ends); a\n"
    L"second run that finds it held leaves FILE alone. Temporary files that a killed run\n"
    L"left beside FILE (FILE.<number>.tmp) are removed.\n"
    L"\n"
    L"Names that a batch loop read through the console's code page: a name the console\n"
    L"could not spell arrives changed (\"Bjork\" for \"Bj\u00F6rk\", '?' for other letters). When\n"
    L"FILE's MP3 (FILE with .mp3) does not exist as named, FILE goes beside the one MP3\n"
    L"whose real name, folders included, turns into that name, under its real name; if\n"
    L"several do, or none does and FILE holds '?' or '*', nothing is written. An INPUT that\n"
    L"does not exist as named is the one file that turns into it. Paths longer than 259\n"
    L"characters, and folders such as \"Album.\", are opened as they are (\\\\?\\ form); a\n"
    L"name in which a folder's trailing dot was dropped (\"Album\\x\") finds that folder.\n"
    L"\n"
    L"Exit status: 0 success; 1 bad command line; 2 input missing, unreadable, not a WAV\n"
    L"or unsupported, cut, or without samples; 3 output cannot be written (or FILE is in\n"
    L"work by another run); 4 encoder error;\n"
    L"5 interrupted; 9 the processor lacks SSE2, which this program needs.\n";

namespace {

// Help and version are asked for, so they go to stdout like any requested output.
void WriteStdout(const std::wstring& text) { toolsupport::ConsoleText(STD_OUTPUT_HANDLE).Write(text); }

std::wstring VersionText() {
  return L"oggenc (Quorvane " + Widen(QUORVANE_VERSION) + L"), " + Widen(vorbis_version_string()) +
         L"\n";
}

// Accepts [+-]digits[.digits] (a comma works as the decimal point too) within -1 .. 10. Parsed
// by hand so that neither the locale nor forms like "1e1", "inf" or "0x5" slip through.
bool ParseQuality(const std::wstring& text, float& quality) {
  // A narrow copy for strtod. It only ever receives a sign, ASCII digits and a point, so the casts
  // from wchar_t lose nothing.
  std::string plain;
  size_t i = 0;
  // At most one sign is taken here; a second one, as in "--1", reaches the loop and is refused
  // there.
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) plain += static_cast<char>(text[i++]);
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      plain += static_cast<char>(c);
      ++digits;
    } else if ((c == L'.' || c == L',') && !point) {
      // A comma is stored as a point, so "2,5" becomes "2.5". The flag covers both characters, so
      // "1,2.3" is refused at its second mark.
      plain += '.';
      point = true;
    } else {
      return false;
    }
  }
  // Digits on both sides of the point count together: ".5" and "5." pass, while an empty text, "-"
  // or "." has none and fails.
  if (digits == 0 || digits > 20) return false;
  double value = std::strtod(plain.c_str(), nullptr);
  // Both ends are allowed: "-1" and "10" pass, "10.5" does not. The caller's quality is written
  // only after this test, so a refused text leaves it as it was.
  if (!(value >= -1.0 && value <= 10.0)) return false;
  quality = static_cast<float>(value);
  return true;
}

// A text shorter than the prefix compares unequal, so "-" does not start with "-o" and no length
// check is needed first.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

}  // namespace

bool ParseCommandLine(int argc, wchar_t** argv, Options& options) {
  bool optionsEnded = false;
  bool haveInput = false;
  // Gets an option's value from any of its spellings. The caller must already have matched arg to
  // one of them, because the last return cuts off the short name's length without looking. The
  // index comes by reference so that a value in the next argument is skipped by the main loop.
  auto valueOf = [&](int& i, const std::wstring& arg, const wchar_t* shortName,
                     const wchar_t* longName) -> std::wstring {
    std::wstring longEq = std::wstring(longName) + L"=";
    if (arg == shortName || arg == longName) {
      if (i + 1 >= argc) throw UsageError{L"option " + arg + L" needs a value"};
      // The next argument is taken whatever it looks like, which is what lets "-q -1" mean quality
      // -1.
      return argv[++i];
    }
    if (StartsWith(arg, longEq.c_str())) return arg.substr(longEq.size());
    return arg.substr(std::wcslen(shortName));  // the value glued on, as in -q0
  };

  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    // A lone "-" is an INPUT (standard input), not an option. An empty argument also counts as
    // INPUT and is refused after the loop; testing for it first keeps arg[0] meaningful. After
    // "--", even "-x.wav" is a file name.
    if (optionsEnded || arg == L"-" || arg.empty() || arg[0] != L'-') {
      if (haveInput) throw UsageError{L"only one INPUT may be given (also got " + Quoted(arg) + L")"};
      options.input = arg;
      haveInput = true;
    } else if (arg == L"--") {
      optionsEnded = true;
    } else if (arg == L"-h" || arg == L"--help") {
      WriteStdout(kUsage);
      // Ends the parse at once: later arguments are not examined and a missing INPUT is no error,
      // but a bad argument before this one has already thrown.
      return false;
    } else if (arg == L"-V" || arg == L"--version") {
      WriteStdout(VersionText());
      return false;
    } else if (arg == L"--quiet") {
      options.quiet = true;
    } else if (StartsWith(arg, L"-o") || arg == L"--output" || StartsWith(arg, L"--output=")) {
      options.output = valueOf(i, arg, L"-o", L"--output");
      // Refused here because an empty output means, further down, that the name is to be derived
      // from INPUT.
      if (options.output.empty()) throw UsageError{L"option -o needs a file name"};
    } else if (StartsWith(arg, L"-q") ||
               arg == L"--quality" || StartsWith(arg, L"--quality=")) {
      std::wstring value = valueOf(i, arg, L"-q", L"--quality");
      if (!ParseQuality(value, options.quality)) {
        throw UsageError{L"quality " + Quoted(value) + L" is not a number from -1 to 10"};
      }
      // Keeps the value as typed, so "2,5" stays "2,5" here while quality holds 2.5.
      options.qualityText = value;
    } else {
      throw UsageError{L"unknown option " + Quoted(arg)};
    }
  }
  // haveInput tells an INPUT that was never given from one given as "", which gets its own message
  // below.
  if (!haveInput) throw UsageError{L"no INPUT given"};
  if (options.input.empty()) throw UsageError{L"the INPUT name is empty"};
  if (options.output == L"-") {
    throw UsageError{L"the Ogg data cannot go to standard output; name a file with -o"};
  }
  if (options.output.empty()) {
    if (options.input == L"-") throw UsageError{L"reading standard input needs -o FILE"};
    // INPUT with its extension replaced by .ogg (or .ogg appended when it has none).
    size_t nameStart = options.input.find_last_of(L"\\/:");
    // The name starts after the last separator, or at 0 without one. The colon counts, so in
    // "C:song.wav" it starts at "song".
    nameStart = nameStart == std::wstring::npos ? 0 : nameStart + 1;
    size_t dot = options.input.find_last_of(L'.');
    std::wstring stem = options.input;
    // Only a dot inside the name, past its first character, starts an extension. In "a.b\song" the
    // dot is at 1 and the name at 4, so the result is "a.b\song.ogg"; ".wav" becomes ".wav.ogg".
    if (dot != std::wstring::npos && dot > nameStart) stem.resize(dot);
    options.output = stem + L".ogg";
  }
  return true;
}

}  // namespace oggenc
