// tag.exe changes a file only through a complete copy of it: the copy beside the file is edited,
// flushed to disk and then renamed over the original in one step. Whatever goes wrong before that
// rename (a damaged file, a full disk, a crash, the file in use), the original stays as it was.
#pragma once

#include <windows.h>

#include <string>

namespace tagtool {

class WorkingCopy {
 public:
  // recorded: the copy is recorded as ours in the folder's state while it exists, so that a later
  // run may remove it if this one is killed (FileReplacement.h); the script's form does so.
  explicit WorkingCopy(bool recorded = false) : recorded_(recorded) {}
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;
  // Removes the copy unless it has replaced the original.
  ~WorkingCopy();

  // Copies from to a new file in the folder of destination (a rename there is atomic), named
  // after destination with ".<process id>.tmp" appended (see FileReplacement.h); the copy is to
  // replace destination, which may be from itself, or missing. Refuses a read-only destination.
  bool Create(const std::wstring& from, const std::wstring& destination, std::wstring& error);

  const std::wstring& path() const { return path_; }

  // Flushes the copy to disk, gives it the modification time if one is given, and renames it over
  // the destination. Refuses when the destination changed (or appeared) since the copy was made,
  // so nobody else's change is overwritten.
  bool ReplaceOriginal(const FILETIME* modified, std::wstring& error);

 private:
  std::wstring original_;
  std::wstring path_;
  WIN32_FILE_ATTRIBUTE_DATA before_{};
  bool originalExisted_ = true;
  bool recorded_ = false;
};

}  // namespace tagtool
