/*
 * Finds out whether a path runs through a reparse point below the current folder. Both are made
 * absolute, the path must begin with the current folder, and the folders in between are then asked
 * for their attributes. If either cannot be obtained, the answer is false.
 */
#include "PathLinks.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace toolsupport {
namespace {

std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::vector<wchar_t> full(size + 1);
  const DWORD length = GetFullPathNameW(path.c_str(), size + 1, full.data(), nullptr);
  return length == 0 || length > size ? std::wstring() : std::wstring(full.data(), length);
}

std::wstring CurrentFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::wstring();
  std::vector<wchar_t> folder(size + 1);
  const DWORD length = GetCurrentDirectoryW(size + 1, folder.data());
  if (length == 0 || length > size) return std::wstring();
  std::wstring text(folder.data(), length);
  // The closing backslash keeps the prefix comparison from taking C:\Music2\a.mp3 for a path
  // inside C:\Music.
  if (!text.empty() && text.back() != L'\\') text += L'\\';
  return text;
}

}  // namespace

bool ReachedThroughLink(const std::wstring& path) {
  const std::wstring full = FullPath(path);
  const std::wstring base = CurrentFolder();
  if (full.empty() || base.empty() || full.size() <= base.size() ||
      _wcsnicmp(full.c_str(), base.c_str(), base.size()) != 0)
    return false;
  for (size_t slash = full.find(L'\\', base.size()); slash != std::wstring::npos;
       slash = full.find(L'\\', slash + 1)) {
    const DWORD attributes = GetFileAttributesW(full.substr(0, slash).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  }
  return false;
}

}  // namespace toolsupport
