// How oggenc's failures travel: every one as a Failure (or a UsageError) up to wmain, which
// prints it as one line and ends with its exit status.
#pragma once

#include <string>

namespace oggenc {

// Exit statuses, documented in the usage text.
enum ExitStatus : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitInput = 2,
  kExitOutput = 3,
  kExitEncoder = 4,
  kExitInterrupted = 5,
};

struct Failure {
  int status;
  std::wstring message;
};

// A bad command line: wmain prints the message followed by the usage text.
struct UsageError {
  std::wstring message;
};

inline std::wstring Quoted(const std::wstring& name) { return L"\"" + name + L"\""; }

// ASCII text (library versions, formatted numbers) as a wide string.
inline std::wstring Widen(const char* text) {
  std::wstring wide;
  for (; *text != '\0'; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  return wide;
}

}  // namespace oggenc
