/*
 * Sends wide text to a standard handle in one of two encodings, chosen once at construction, and
 * turns Windows error codes into text. Write first expands the line breaks, then either passes
 * UTF-16 to the console in slices or converts the whole text to bytes and writes them until none
 * are left. A failed write ends the output quietly, as nothing is returned to the caller.
 */
#include "ConsoleText.h"

#include <algorithm>
#include <cwctype>

namespace toolsupport {

ConsoleText::ConsoleText(DWORD which) : handle_(GetStdHandle(which)), console_(false) {
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console, so a pipe or a file leaves console_ false.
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
      // If the last of 8192 units is a high surrogate, 8191 are sent and the pair opens the next
      // slice. In the final slice count stays as it is, so it cannot drop to 0 and stall the loop.
      if (at + count < lines.size() && IS_HIGH_SURROGATE(lines[at + count - 1])) --count;
      DWORD written = 0;
      if (!WriteConsoleW(handle_, lines.data() + at, static_cast<DWORD>(count), &written, nullptr)) return;
      at += count;
    }
    return;
  }

  // 0 when no console is attached, which WideCharToMultiByte reads as CP_ACP.
  const UINT codePage = GetConsoleOutputCP();
  // This call only measures. The length is passed explicitly, so no terminating null is counted or
  // written.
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

std::wstring SystemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (std::iswspace(text.back()) || text.back() == L'.')) text.pop_back();
  if (text.empty()) text = L"Windows error " + std::to_wstring(code);
  return text;
}

}  // namespace toolsupport
