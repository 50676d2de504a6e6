/*
 * Gives a file new content by building it under a process-specific name beside the target and then
 * renaming it over the target. MakeBeside walks through candidate names until the caller's
 * callback creates one, and PutInPlace does the rename. A recorded name is noted before its file
 * exists and must be passed to Released once that file is gone. RemoveLeftovers relies on those
 * notes: it derives the same stem, and deletes a file only if both its name and its record match.
 */
#include "FileReplacement.h"

#include "Temporaries.h"

#include <cstdlib>
#include <cwchar>
#include <new>

namespace toolsupport {
namespace {

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring NameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The range is half open, and an empty one fails, so a name with nothing between its dots or after
// its dash is refused.
bool IsDigits(const std::wstring& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (text[i] < L'0' || text[i] > L'9') return false;
  return true;
}

// NAME.<digits>.tmp or NAME.<digits>-<digits>.tmp, NAME compared without case as Windows does.
bool IsTemporaryOf(const std::wstring& candidate, const std::wstring& name) {
  // Six is the shortest possible tail: a dot, one digit and ".tmp". For the name "a.ogg", the
  // candidate "a.ogg.12-3.tmp" gives from 6, dash 8 and tail 10, so "12" and "3" are checked
  // separately.
  if (candidate.size() < name.size() + 6) return false;
  if (_wcsnicmp(candidate.c_str(), name.c_str(), name.size()) != 0) return false;
  if (candidate[name.size()] != L'.') return false;
  const size_t tail = candidate.size() - 4;
  if (_wcsicmp(candidate.c_str() + tail, L".tmp") != 0) return false;
  const size_t from = name.size() + 1;
  const size_t dash = candidate.find(L'-', from);
  if (dash == std::wstring::npos || dash > tail) return IsDigits(candidate, from, tail);
  return IsDigits(candidate, from, dash) && IsDigits(candidate, dash + 1, tail);
}

// How many names beside one target are tried before giving up.
constexpr unsigned kAttempts = 101;

}  // namespace

std::wstring SideStem(const std::wstring& target) {
  wchar_t* stem = qv_side_stem(target.c_str());
  if (stem == nullptr) throw std::bad_alloc();
  const std::wstring text = stem;
  std::free(stem);
  return text;
}

std::wstring TemporaryName(const std::wstring& target, unsigned attempt) {
  return SideStem(target) + L"." + std::to_wstring(GetCurrentProcessId()) +
         (attempt ? L"-" + std::to_wstring(attempt) : std::wstring()) + L".tmp";
}

DWORD MakeBeside(const std::wstring& target, const std::function<DWORD(const std::wstring&)>& make,
                 std::wstring& made, bool recorded) {
  made.clear();
  DWORD error = ERROR_FILE_EXISTS;
  // Attempt 0 has no suffix, so the names tried end in the bare process id, then -1 up to -100.
  for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
    const std::wstring name = TemporaryName(target, attempt);
    // Unrecorded (a state file that is not ours, say), it is only never removed as a leftover.
    if (recorded) qv_temporary_begin(name.c_str());
    error = make(name);
    if (error == 0) {
      made = name;
      return 0;
    }
    // Taken, or never made: either way not ours.
    if (recorded) qv_temporary_end(name.c_str());
    // Only a taken name is worth another attempt; any other error would most likely recur under
    // the next name too.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
  }
  return error;
}

void Released(const std::wstring& temporary) { qv_temporary_end(temporary.c_str()); }

// Without replace, an existing target makes the move fail and stays untouched. No copying is
// allowed, so finished must be on the target's volume.
DWORD PutInPlace(const std::wstring& finished, const std::wstring& target, bool replace) {
  const DWORD flags = (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH;
  return MoveFileExW(finished.c_str(), target.c_str(), flags) ? 0 : GetLastError();
}

DWORD RemoveFile(const std::wstring& path) {
  if (DeleteFileW(path.c_str())) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return 0;
  // DeleteFileW refuses read-only files with this error, so the flag is cleared and the deletion
  // tried once more.
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) && DeleteFileW(path.c_str()))
      return 0;
    error = GetLastError();
  }
  return error;
}

void RemoveLeftovers(const std::wstring& target) {
  // Work from the stem, not the target, because TemporaryName builds on it and it may be an alias.
  const std::wstring stem = SideStem(target);
  const std::wstring folder = FolderOf(stem);
  const std::wstring name = NameOf(stem);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((stem + L".*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // The pattern also matches short (8.3) names and longer extensions; only our own names count.
    if (!IsTemporaryOf(found.cFileName, name)) continue;
    const std::wstring path = folder + found.cFileName;
    // The record is released only after the deletion succeeds, so a file still held open remains
    // recorded for a later run.
    if (qv_temporary_is_ours(path.c_str()) && DeleteFileW(path.c_str())) Released(path);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace toolsupport
