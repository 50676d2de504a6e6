#include "SourceProtection.h"

#include "ConsoleText.h"
#include "Handles.h"

#include <windows.h>

namespace tagtool {

std::wstring SourceProtection::NoteName() const { return source_ + L".quorvane-readonly"; }

bool SourceProtection::Protect(std::wstring& error, std::wstring& warning) {
  const DWORD attributes = GetFileAttributesW(source_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;  // nothing to keep
  const std::wstring note = NoteName();
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    usersOwn_ = GetFileAttributesW(note.c_str()) == INVALID_FILE_ATTRIBUTES;
    return true;
  }
  // The flag first, the note second: a run killed in between leaves a song that is protected
  // (its flag then looks like the user's), never one that is not.
  if (!SetFileAttributesW(source_.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) {
    error = L"cannot make it read-only: " + toolsupport::SystemErrorText(GetLastError());
    return false;
  }
  winapi::WinHandle file(
      CreateFileW(note.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!file.IsValid()) {
    warning = L"made read-only, but the note that tag.exe did so could not be written (" +
              toolsupport::SystemErrorText(GetLastError()) + L"); clear the flag by hand once the song is converted";
    usersOwn_ = true;
    return true;
  }
  static const char kText[] = "tag.exe made the file beside this one read-only until its conversion is confirmed.\r\n";
  DWORD written = 0;
  WriteFile(file.Get(), kText, sizeof kText - 1, &written, nullptr);
  return true;
}

bool SourceProtection::Release(std::wstring& error) {
  if (usersOwn_) return true;
  const std::wstring note = NoteName();
  const DWORD attributes = GetFileAttributesW(source_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !SetFileAttributesW(source_.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    error = L"cannot clear its read-only flag: " + toolsupport::SystemErrorText(GetLastError());
    return false;
  }
  SetFileAttributesW(note.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!DeleteFileW(note.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    error = L"cannot remove " + note + L": " + toolsupport::SystemErrorText(GetLastError());
    return false;
  }
  return true;
}

}  // namespace tagtool
