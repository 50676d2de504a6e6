#include "ConsoleText.h"

#include <algorithm>

namespace tagtool {

ConsoleText::ConsoleText(DWORD which) : handle_(GetStdHandle(which)), console_(false) {
  DWORD mode = 0;
  console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
}

void ConsoleText::Write(const std::wstring& text) {
  if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE || text.empty()) return;

  std::wstring lines;
  lines.reserve(text.size() + text.size() / 16);
  for (wchar_t c : text) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }

  if (console_) {
    // WriteConsoleW takes a limited amount per call on old consoles; write in slices.
    // A slice never ends between the two halves of a surrogate pair.
    for (size_t at = 0; at < lines.size();) {
      size_t count = std::min<size_t>(8192, lines.size() - at);
      if (at + count < lines.size() && IS_HIGH_SURROGATE(lines[at + count - 1])) --count;
      DWORD written = 0;
      if (!WriteConsoleW(handle_, lines.data() + at, static_cast<DWORD>(count), &written, nullptr)) return;
      at += count;
    }
    return;
  }

  // 0 when no console is attached, which WideCharToMultiByte reads as CP_ACP.
  const UINT codePage = GetConsoleOutputCP();
  const int size = WideCharToMultiByte(codePage, 0, lines.data(), static_cast<int>(lines.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return;
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, lines.data(), static_cast<int>(lines.size()), &bytes[0], size,
                      nullptr, nullptr);
  const char* at = bytes.data();
  DWORD left = static_cast<DWORD>(bytes.size());
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(handle_, at, left, &written, nullptr) || written == 0) return;
    at += written;
    left -= written;
  }
}

}  // namespace tagtool
