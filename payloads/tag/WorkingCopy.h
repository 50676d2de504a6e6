// tag.exe changes a file only through a complete copy of it: the copy beside the file is edited,
// flushed to disk and then renamed over the original in one step. Whatever goes wrong before that
// rename (a damaged file, a full disk, a crash, the file in use), the original stays as it was.
#pragma once

#include <windows.h>

#include <string>

namespace tagtool {

class WorkingCopy {
 public:
  WorkingCopy() = default;
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;
  // Removes the copy unless it has replaced the original.
  ~WorkingCopy();

  // Copies original to a new file in the same folder (a rename there is atomic), named after it
  // with ".<process id>.tmp" appended (see FileReplacement.h). Refuses read-only files.
  bool Create(const std::wstring& original, std::wstring& error);

  // Takes path, a temporary file of ours beside original (a pending result taken aside), as the
  // copy: it is edited in place and replaces original, which may be missing, when done.
  bool Adopt(const std::wstring& original, const std::wstring& path, std::wstring& error);

  const std::wstring& path() const { return path_; }

  // Flushes the copy to disk, gives it the modification time if one is given, and renames it over
  // the original. Refuses when the original changed since the copy was made, so nobody else's
  // change is overwritten.
  bool ReplaceOriginal(const FILETIME* modified, std::wstring& error);

 private:
  std::wstring original_;
  std::wstring path_;
  WIN32_FILE_ATTRIBUTE_DATA before_{};
  bool originalExisted_ = true;
};

}  // namespace tagtool
