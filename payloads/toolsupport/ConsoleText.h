// Text output of the tools, and the texts of Windows error codes. File names and tag values hold
// any script (Cyrillic, Greek, CJK), so what reaches the user must not depend on the 8-bit code
// page a program happens to print in.
#pragma once

#include <windows.h>

#include <string>

namespace toolsupport {

class ConsoleText {
 public:
  // which: STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
  explicit ConsoleText(DWORD which);

  // A console gets the UTF-16 text itself. A redirected stream (a pipe, a log file) gets the
  // console's output code page, the bytes cmd.exe writes into the same stream; a process without
  // a console gets the ANSI code page (code page 0), again as cmd.exe does. "\n" becomes CR LF.
  // Uses the handle directly, so a console control handler can call it.
  void Write(const std::wstring& text);

 private:
  HANDLE handle_;
  bool console_;
};

// The text of a Windows error code, without the trailing line break and full stop.
std::wstring SystemErrorText(unsigned long code);

}  // namespace toolsupport
