/*
 * Changes a file by way of a temporary copy that takes its place in one rename. Create makes that
 * copy, or Adopt takes over an existing temporary file; both note the original's date and size in
 * before_. Once the caller has edited the copy, ReplaceOriginal flushes it, checks the original
 * against before_ and renames. path_ marks ownership throughout: while it is set, the destructor
 * deletes that file.
 */
#include "WorkingCopy.h"

#include "FileTags.h"
#include "PendingOutput.h"

namespace tagtool {
namespace {

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Only the last write time and the size count, so a changed attribute alone does not make the file
// a different one.
bool SameFile(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b) {
  return SameTime(a.ftLastWriteTime, b.ftLastWriteTime) && a.nFileSizeLow == b.nFileSizeLow &&
         a.nFileSizeHigh == b.nFileSizeHigh;
}

}  // namespace

// An empty path_ means no copy was made or the rename consumed it. The attributes are reset first
// because DeleteFileW refuses a read-only file.
WorkingCopy::~WorkingCopy() {
  if (path_.empty()) return;
  SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path_.c_str());
}

bool WorkingCopy::Create(const std::wstring& original, std::wstring& error) {
  original_ = original;
  // Taken before the copying starts, so that a write to the original during the copy also shows up
  // as a difference in ReplaceOriginal.
  if (!GetFileAttributesExW(original.c_str(), GetFileExInfoStandard, &before_)) {
    error = SystemErrorText(GetLastError());
    return false;
  }
  if (before_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = L"it is a folder, not a file";
    return false;
  }
  if (before_.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    error = L"the file is read-only";
    return false;
  }

  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring candidate = filesafety::TemporaryName(original, attempt);
    // TRUE makes the call fail on an existing name instead of overwriting it; the loop then tries
    // the next of up to 100 names.
    if (CopyFileW(original.c_str(), candidate.c_str(), TRUE)) {
      path_ = candidate;
      return true;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
    // The name was free, so whatever a failed copy left there is ours to remove.
    SetFileAttributesW(candidate.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(candidate.c_str());
    error = L"cannot make a working copy of it: " + SystemErrorText(code);
    return false;
  }
  error = L"cannot make a working copy of it: no free temporary name beside it";
  return false;
}

bool WorkingCopy::Adopt(const std::wstring& original, const std::wstring& path, std::wstring& error) {
  original_ = original;
  // Set before the read-only check, so even after a refusal the destructor deletes the adopted
  // file.
  path_ = path;
  originalExisted_ = GetFileAttributesExW(original.c_str(), GetFileExInfoStandard, &before_) != 0;
  if (originalExisted_ && (before_.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    error = L"the file is read-only";
    return false;
  }
  return true;
}

bool WorkingCopy::ReplaceOriginal(const FILETIME* modified, std::wstring& error) {
  // Data and date on disk before the rename, so that a crash or power cut afterwards leaves the
  // old file or the complete new one, never a mix.
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // Opened without sharing, so this fails while another handle still has the copy open for reading
  // or writing; the caller must close its own first.
  if (file == INVALID_HANDLE_VALUE) {
    error = L"cannot reopen the working copy: " + SystemErrorText(GetLastError());
    return false;
  }
  bool done = FlushFileBuffers(file) != 0;
  if (done && modified) done = SetFileTime(file, nullptr, nullptr, modified) != 0;
  // Saved at once, since CloseHandle may overwrite the last error.
  const DWORD code = GetLastError();
  CloseHandle(file);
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
  // An original that existed must be unchanged; one that was missing must still be missing.
  if (originalExisted_ ? !SameFile(before_, now) : exists) {
    error = L"another program changed it while its tags were being written";
    return false;
  }

  // Without the replace flag, a file that appears after the check above makes the rename fail
  // rather than being overwritten.
  if (!MoveFileExW(path_.c_str(), original_.c_str(),
                   (originalExisted_ ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH)) {
    error = L"cannot replace it: " + SystemErrorText(GetLastError());
    return false;
  }
  // The copy is now the original, so the destructor must no longer touch it. A false returned
  // below concerns the date alone; the new content is already in place.
  path_.clear();

  // A rename keeps the date on the file systems Windows uses; should one not, set it again.
  if (modified) {
    WIN32_FILE_ATTRIBUTE_DATA after{};
    if (GetFileAttributesExW(original_.c_str(), GetFileExInfoStandard, &after) &&
        SameTime(after.ftLastWriteTime, *modified))
      return true;
    HANDLE target = CreateFileW(original_.c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool dated = target != INVALID_HANDLE_VALUE && SetFileTime(target, nullptr, nullptr, modified);
    const DWORD dateError = GetLastError();
    if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
    if (!dated) {
      error = L"the tags were written, but the date could not be set: " + SystemErrorText(dateError);
      return false;
    }
  }
  return true;
}

}  // namespace tagtool
