/*
 * Edits to a file are made on a copy beside it, which then takes the file's place. Create notes
 * the destination's state and makes the copy; the caller edits the file at path() and closes it;
 * ReplaceOriginal compares the destination with the noted state and renames. path_ tells who owns
 * the copy: while it is set, the destructor removes that file.
 */
#include "WorkingCopy.h"

#include "ConsoleText.h"
#include "FileReplacement.h"
#include "Handles.h"

namespace tagtool {
namespace {

using toolsupport::SystemErrorText;

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Compares last write time and size only; the contents are not read.
bool SameFile(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b) {
  return SameTime(a.ftLastWriteTime, b.ftLastWriteTime) && a.nFileSizeLow == b.nFileSizeLow &&
         a.nFileSizeHigh == b.nFileSizeHigh;
}

}  // namespace

// The record is released only when the removal worked, so a copy that could not be deleted stays
// recorded.
WorkingCopy::~WorkingCopy() {
  if (!path_.empty() && toolsupport::RemoveFile(path_) == 0 && recorded_) toolsupport::Released(path_);
}

bool WorkingCopy::Create(const std::wstring& from, const std::wstring& destination, std::wstring& error) {
  original_ = destination;
  // Taken before the copying starts, so that a change made during the copy shows up in
  // ReplaceOriginal too.
  originalExisted_ = GetFileAttributesExW(destination.c_str(), GetFileExInfoStandard, &before_) != 0;
  // A missing destination is an error only when it is also the source; otherwise a new file is to
  // appear there.
  if (!originalExisted_ && from == destination) {
    error = SystemErrorText(GetLastError());
    return false;
  }
  if (originalExisted_ && (before_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = L"it is a folder, not a file";
    return false;
  }
  if (originalExisted_ && (before_.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    error = L"the file is read-only";
    return false;
  }

  const DWORD code = toolsupport::MakeBeside(destination, [&](const std::wstring& candidate) -> DWORD {
    // TRUE makes the call fail when the candidate exists, so a file already there is not
    // overwritten.
    if (CopyFileW(from.c_str(), candidate.c_str(), TRUE)) return 0;
    // Kept at once, because removing the partial copy can change the thread's last error.
    const DWORD copyError = GetLastError();
    // The name was free, so whatever a failed copy left there is ours to remove.
    if (copyError != ERROR_FILE_EXISTS && copyError != ERROR_ALREADY_EXISTS) toolsupport::RemoveFile(candidate);
    return copyError;
  }, path_, recorded_);
  if (code == 0) return true;
  error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
              ? L"cannot make a working copy of it: no free temporary name beside it"
              : L"cannot make a working copy of it: " + SystemErrorText(code);
  return false;
}

bool WorkingCopy::ReplaceOriginal(const FILETIME* modified, std::wstring& error) {
  // Data and date on disk before the rename, so that a crash or power cut afterwards leaves the
  // old file or the complete new one, never a mix.
  winapi::WinHandle file(
      CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    error = L"cannot reopen the working copy: " + SystemErrorText(GetLastError());
    return false;
  }
  bool done = FlushFileBuffers(file.Get()) != 0;
  if (done && modified) done = SetFileTime(file.Get(), nullptr, nullptr, modified) != 0;
  // Read before Close, which could overwrite it; it means something only when done is false.
  const DWORD code = GetLastError();
  // The handle shares nothing, so it must be closed before the copy can be renamed.
  file.Close();
  if (!done) {
    error = L"cannot finish the working copy: " + SystemErrorText(code);
    return false;
  }

  WIN32_FILE_ATTRIBUTE_DATA now{};
  const bool exists = GetFileAttributesExW(original_.c_str(), GetFileExInfoStandard, &now) != 0;
  if (originalExisted_ && !exists) {
    error = L"it disappeared while its tags were being written: " + SystemErrorText(GetLastError());
    return false;
  }
  // A destination that existed must still match before_; one that was missing must still be
  // missing.
  if (originalExisted_ ? !SameFile(before_, now) : exists) {
    error = L"another program changed it while its tags were being written";
    return false;
  }

  if (const DWORD code = toolsupport::PutInPlace(path_, original_, originalExisted_)) {
    error = L"cannot replace it: " + SystemErrorText(code);
    return false;
  }
  if (recorded_) toolsupport::Released(path_);
  // Past this point the file is the destination, and the empty path keeps the destructor from
  // deleting anything.
  path_.clear();

  // A rename keeps the date on the file systems Windows uses; should one not, set it again.
  if (modified) {
    WIN32_FILE_ATTRIBUTE_DATA after{};
    if (GetFileAttributesExW(original_.c_str(), GetFileExInfoStandard, &after) &&
        SameTime(after.ftLastWriteTime, *modified))
      return true;
    winapi::WinHandle target(CreateFileW(original_.c_str(), FILE_WRITE_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const bool dated = target.IsValid() && SetFileTime(target.Get(), nullptr, nullptr, modified);
    const DWORD dateError = GetLastError();
    if (!dated) {
      // False here does not mean the original is untouched: the new file is already in place, only
      // its date is wrong.
      error = L"the tags were written, but the date could not be set: " + SystemErrorText(dateError);
      return false;
    }
  }
  return true;
}

}  // namespace tagtool
