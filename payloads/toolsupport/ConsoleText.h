// Text output of the tools, and the texts of Windows error codes (SongConsole.h says how).
#pragma once

#include <windows.h>

#include <string>

namespace toolsupport {

class ConsoleText {
 public:
  // which: STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
  explicit ConsoleText(DWORD which);

  // See qv_console_write.
  void Write(const std::wstring& text);

 private:
  DWORD which_;
};

// The text of a Windows error code, without the trailing line break and full stop.
std::wstring SystemErrorText(unsigned long code);

}  // namespace toolsupport
