// An Ogg file that the transcoding script makes from a decoder's pipe cannot be trusted by the
// encoder alone: a WAV stream on a pipe carries no length, so a decoder that gave up part-way
// looks like a short song. The encoder therefore puts its result in place as a *pending* one and
// keeps what the target held before; tag.exe, which sees both the MP3 and the Ogg, later either
// confirms the result (the earlier file goes) or discards it (the earlier file comes back).
//
// The state lives in files beside the target, so that it survives a killed process:
//   TARGET.quorvane-previous    the file TARGET held before a pending result replaced it;
//   TARGET.quorvane-unverified  (empty) TARGET is a pending result and had no predecessor.
// With neither present, TARGET is whatever the user had, or a confirmed result.
#pragma once

#include <windows.h>

#include <string>

namespace toolsupport {

std::wstring PreviousFileName(const std::wstring& target);
std::wstring UnverifiedMarkName(const std::wstring& target);

enum class Pending {
  None,      // TARGET is not pending (or does not exist)
  Replaced,  // TARGET is pending; its predecessor is kept as TARGET.quorvane-previous
  New,       // TARGET is pending (or missing) and had no predecessor
};
Pending PendingState(const std::wstring& target);

// Puts the finished file (a temporary file beside target) in place as a pending target. An
// existing target that is not itself pending is kept as the previous file first. Returns a
// Windows error code, 0 on success; on failure target is as it was.
DWORD PlacePending(const std::wstring& finished, const std::wstring& target);

// Before the pending target is checked, it is taken aside under a temporary name (returned in
// candidate; empty when there was nothing pending to take) and what the target held before goes
// back in place. From then on a killed checker leaves the earlier file where it was, and only a
// temporary file that the next run removes. Returns 0 or an error code; on failure the state
// is as it was.
DWORD TakePending(const std::wstring& target, std::wstring& candidate);

// The pending target was refused: the previous file goes back in place, or a target that had no
// predecessor is removed. Does nothing when target is not pending. Returns 0 or an error code;
// describes what it did in done ("" when nothing).
DWORD DiscardPending(const std::wstring& target, std::wstring& done);

}  // namespace toolsupport
