// oggenc's command line: its options, the usage text and the parser.
#pragma once

#include <string>

namespace oggenc {

struct Options {
  std::wstring input;           // a file name, or "-" for standard input
  std::wstring output;          // empty: derived from the input name
  float quality = 3.0f;         // -1 .. 10
  std::wstring qualityText = L"3";
  bool quiet = false;
  bool besideMp3 = false;       // the output is the Ogg of an MP3 beside it (ResolveLoopNames)
};

extern const wchar_t kUsage[];

// Fills options from the arguments; throws UsageError for a bad command line. Returns false when
// help or version was printed and the program is done.
bool ParseCommandLine(int argc, wchar_t** argv, Options& options);

}  // namespace oggenc
