/*
 * Tracks a pending target purely by which side files exist, so every call works out the state
 * again from the disk and nothing is kept in memory. PlacePending creates the side file and then
 * renames the result in; TakePending undoes that and hands the result back under a temporary name.
 * DiscardPending is TakePending plus deletion of that candidate, and PlacePending also uses it to
 * roll back.
 */
#include "PendingOutput.h"

#include "FileReplacement.h"
#include "Handles.h"

namespace toolsupport {
namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

std::wstring PreviousFileName(const std::wstring& target) { return target + L".quorvane-previous"; }

std::wstring UnverifiedMarkName(const std::wstring& target) { return target + L".quorvane-unverified"; }

Pending PendingState(const std::wstring& target) {
  // Checked first, so the kept file decides when both side files exist.
  if (Exists(PreviousFileName(target))) return Pending::Replaced;
  if (Exists(UnverifiedMarkName(target))) return Pending::New;
  return Pending::None;
}

DWORD PlacePending(const std::wstring& finished, const std::wstring& target) {
  // A target already pending skips this: with A kept and B pending, placing C overwrites B and A
  // stays the file to restore.
  if (PendingState(target) == Pending::None) {
    // The order matters for a process killed in between: the earlier file is set aside (or the
    // marker written) before the new file takes the target's name.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // A read-only file is not replaced, pending or not.
      if (attributes & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
      if (const DWORD error = PutInPlace(target, PreviousFileName(target), false)) return error;
    } else {
      winapi::WinHandle mark(CreateFileW(UnverifiedMarkName(target).c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!mark.IsValid()) return GetLastError();
    }
  }
  if (const DWORD error = PutInPlace(finished, target)) {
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
  if (Exists(target)) {
    const DWORD error =
        MakeBeside(target, [&](const std::wstring& name) { return PutInPlace(target, name, false); }, aside);
    if (error) return error;
  }
  if (state == Pending::Replaced) {
    if (const DWORD error = PutInPlace(PreviousFileName(target), target)) {
      // The kept file has not moved, so returning the result to its name makes the state Replaced
      // again.
      if (!aside.empty()) PutInPlace(aside, target, false);
      return error;
    }
  }
  // Removed last: a run killed before this still reads as New, and the next call clears the mark.
  RemoveFile(UnverifiedMarkName(target));
  candidate = aside;
  return 0;
}

DWORD DiscardPending(const std::wstring& target, std::wstring& done) {
  done.clear();
  // Read before TakePending, which removes the side files that tell the state.
  const Pending state = PendingState(target);
  std::wstring candidate;
  if (const DWORD error = TakePending(target, candidate)) return error;
  if (!candidate.empty()) {
    if (const DWORD error = RemoveFile(candidate)) return error;
    done = L"it was removed";
  }
  if (state == Pending::Replaced) done = L"the file it replaced was put back";
  return 0;
}

}  // namespace toolsupport
