/*
 * Thin layer over the qv_ console functions: passes on wide text with its length, and returns
 * error texts as strings.
 */
#include "ConsoleText.h"

#include "SongConsole.h"

namespace toolsupport {

ConsoleText::ConsoleText(DWORD which) : which_(which) {}

void ConsoleText::Write(const std::wstring& text) { qv_console_write(which_, text.data(), text.size()); }

std::wstring SystemErrorText(unsigned long code) {
  wchar_t text[512];
  qv_error_text(code, text, 512);
  return text;
}

}  // namespace toolsupport
