/*
 * Keeps a newly placed file provisional, so that the file it replaced can still come back. The
 * state lives in the folder itself and outlasts the process: an earlier file set aside, or an
 * empty marker beside the target, means that the target is pending. PlacePending leaves that trace
 * and moves the finished file in. TakePending undoes this and hands the new file back under a
 * temporary name, and DiscardPending goes on to delete it. Results are Windows error codes, 0 for
 * success.
 */
#include "PendingOutput.h"

#include <cwchar>

namespace filesafety {
namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Deletes a file that may carry the read-only attribute; success when it is gone.
DWORD Remove(const std::wstring& path) {
  if (DeleteFileW(path.c_str())) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return 0;
  // Windows refuses to delete a read-only file with this error, so the attribute is cleared and
  // the delete tried once more. Without that attribute there is no second try.
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) && DeleteFileW(path.c_str()))
      return 0;
    error = GetLastError();
  }
  return error;
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring NameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool IsDigits(const std::wstring& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (text[i] < L'0' || text[i] > L'9') return false;
  return true;
}

// NAME.<digits>.tmp or NAME.<digits>-<digits>.tmp, NAME compared without case as Windows does.
bool IsTemporaryOf(const std::wstring& candidate, const std::wstring& name) {
  if (candidate.size() < name.size() + 6) return false;
  if (_wcsnicmp(candidate.c_str(), name.c_str(), name.size()) != 0) return false;
  if (candidate[name.size()] != L'.') return false;
  const size_t tail = candidate.size() - 4;
  if (_wcsicmp(candidate.c_str() + tail, L".tmp") != 0) return false;
  const size_t from = name.size() + 1;
  // For the name "a.mp3", the candidate "a.mp3.120-2.tmp" has from = 6, dash = 9 and tail = 11, so
  // "120" and "2" are tested as digits.
  const size_t dash = candidate.find(L'-', from);
  if (dash == std::wstring::npos || dash > tail) return IsDigits(candidate, from, tail);
  return IsDigits(candidate, from, dash) && IsDigits(candidate, dash + 1, tail);
}

}  // namespace

std::wstring PreviousFileName(const std::wstring& target) { return target + L".quorvane-previous"; }

std::wstring UnverifiedMarkName(const std::wstring& target) { return target + L".quorvane-unverified"; }

std::wstring TemporaryName(const std::wstring& target, unsigned attempt) {
  // Process 120 gets "a.mp3.120.tmp" at attempt 0 and "a.mp3.120-1.tmp" at attempt 1.
  // IsTemporaryOf parses this form, so the two must change together.
  return target + L"." + std::to_wstring(GetCurrentProcessId()) +
         (attempt ? L"-" + std::to_wstring(attempt) : std::wstring()) + L".tmp";
}

Pending PendingState(const std::wstring& target) {
  // The set-aside file is looked for first: where the marker exists too, there is still an earlier
  // file to put back.
  if (Exists(PreviousFileName(target))) return Pending::Replaced;
  if (Exists(UnverifiedMarkName(target))) return Pending::New;
  return Pending::None;
}

DWORD PlacePending(const std::wstring& finished, const std::wstring& target) {
  // Skipped when something is already pending: the move below then overwrites the unsettled file,
  // and the file set aside first stays the one to go back to.
  if (PendingState(target) == Pending::None) {
    // The order matters for a process killed in between: the earlier file is set aside (or the
    // marker written) before the new file takes the target's name.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // A read-only file is not replaced, pending or not.
      if (attributes & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
      if (!MoveFileExW(target.c_str(), PreviousFileName(target).c_str(), MOVEFILE_WRITE_THROUGH))
        return GetLastError();
    } else {
      HANDLE mark = CreateFileW(UnverifiedMarkName(target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (mark == INVALID_HANDLE_VALUE) return GetLastError();
      CloseHandle(mark);
    }
  }
  // Without MOVEFILE_COPY_ALLOWED a move across volumes fails, so the finished file has to lie on
  // the target's volume.
  if (!MoveFileExW(finished.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    std::wstring ignored;
    DiscardPending(target, ignored);  // puts the earlier file back where it was
    return error;
  }
  return 0;
}

DWORD TakePending(const std::wstring& target, std::wstring& candidate) {
  candidate.clear();
  const Pending state = PendingState(target);
  if (state == Pending::None) return 0;
  std::wstring aside;
  // The target may be missing if a process ended between setting aside and placing. The candidate
  // then stays empty and only the earlier state is restored.
  if (Exists(target)) {
    for (unsigned attempt = 0;; ++attempt) {
      aside = TemporaryName(target, attempt);
      // No MOVEFILE_REPLACE_EXISTING here: a temporary name already in use must fail and lead to
      // the next attempt, not overwrite that file.
      if (MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) break;
      const DWORD error = GetLastError();
      if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) || attempt >= 100) return error;
    }
  }
  if (state == Pending::Replaced &&
      !MoveFileExW(PreviousFileName(target).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    if (!aside.empty()) MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    return error;
  }
  Remove(UnverifiedMarkName(target));
  candidate = aside;
  return 0;
}

DWORD DiscardPending(const std::wstring& target, std::wstring& done) {
  done.clear();
  // Read before TakePending, which removes the traces this answer rests on.
  const Pending state = PendingState(target);
  std::wstring candidate;
  if (const DWORD error = TakePending(target, candidate)) return error;
  if (!candidate.empty()) {
    // The target is already settled here. A failed delete leaves the new file under its temporary
    // name, in the form RemoveLeftovers looks for.
    if (const DWORD error = Remove(candidate)) return error;
    done = L"it was removed";
  }
  if (state == Pending::Replaced) done = L"the file it replaced was put back";
  return 0;
}

// The process number in a name is not compared, so files of other processes go too. A file that
// cannot be deleted is passed over.
void RemoveLeftovers(const std::wstring& target) {
  const std::wstring folder = FolderOf(target);
  const std::wstring name = NameOf(target);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((target + L".*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // The pattern also matches short (8.3) names and longer extensions; only our own names count.
    if (IsTemporaryOf(found.cFileName, name)) DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace filesafety
