// tag.exe's command line: its options, the usage text, and the parser.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tagtool {

enum ExitStatus { kSuccess = 0, kFileFailed = 1, kBadCommandLine = 2 };

extern const wchar_t kUsage[];

struct Options {
  bool simple = false;
  bool hideNames = false;
  bool hasSource = false;
  std::wstring source;
  // -t fields in the order given, keys upper-cased; all values of one key replace that field.
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> sets;
  std::vector<std::wstring> files;

  bool ChangesFiles() const { return hasSource || !sets.empty(); }
};

enum class Command { Run, Help, Version, Error };

// Fills options; on Command::Error, error says what is wrong.
Command ParseArguments(int argc, wchar_t** argv, Options& options, std::wstring& error);

}  // namespace tagtool
