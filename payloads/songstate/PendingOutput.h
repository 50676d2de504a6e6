// The transcoding script deletes x.mp3 as soon as a file named x.ogg exists, so nothing that is
// not a confirmed conversion may stand under that name. An Ogg file that oggenc makes from a
// decoder's pipe cannot be confirmed by the encoder: a WAV stream on a pipe carries no length,
// and a decoder that gave up part-way looks like a short song. So oggenc leaves such a result
// beside the target, and tag.exe, which sees the MP3 too, promotes it to the target's name only
// when it accepts it as a complete conversion.
//
// Files beside TARGET, each named with the identity (SideIdentity.h) of the file it names, and
// taken for ours only when that matches, or when the folder's record of its content does
// (Temporaries.h: the folder was copied to another drive, say); a file of the user's with such a
// name is never touched:
//   TARGET.<identity>.quorvane-new       a result waiting for tag.exe;
//   TARGET.<identity>.quorvane-previous  what TARGET held before, set aside while no confirmed
//                                        result exists; it goes back under TARGET when the new
//                                        one is refused, and is removed when it is accepted.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace toolsupport {

enum class Sidecar { Previous, NewResult };

std::wstring SidecarName(const std::wstring& target, Sidecar kind, uint64_t identity);

// Our sidecars of one kind beside target, as paths; files whose identity does not match their
// name are not ours and are not listed.
std::vector<std::wstring> FindSidecars(const std::wstring& target, Sidecar kind);

// Renames target to its Previous name (aside). 0 with aside empty when there is no target.
// Returns 0 or a Windows error code; on failure target is as it was.
DWORD SetAside(const std::wstring& target, std::wstring& aside);

// Renames finished (a complete temporary file beside target) to its NewResult name (placed), then
// removes the earlier results of ours that it supersedes. Returns 0 or a Windows error code; on
// failure finished is as it was.
DWORD PlaceNewResult(const std::wstring& finished, const std::wstring& target, std::wstring& placed);

// With no target, renames our Previous file back to target (restored; empty when there was
// none). Returns 0 or a Windows error code.
DWORD PutBack(const std::wstring& target, std::wstring& restored);

// The files that pattern (a name with wildcards, as the script's "if EXIST" applies it) matches,
// each set aside (SetAside): while an MP3 that the script's del would match is not protected,
// no Ogg may make "if EXIST" true, not even another song's. Each file set aside is added to
// aside; returns 0 or the first error code (that file stays as it was).
DWORD SetAsideMatches(const std::wstring& pattern, std::vector<std::wstring>& aside);

// Puts back each earlier file set aside beside the files of folder (given as a file in it) whose
// target is absent and whose MP3 (the target's stem with ".mp3") is absent or read-only: with no
// MP3 that the script's del could remove, nothing needs it away (a pattern's Oggs, set aside
// for a song that could not be protected; an earlier file whose run was stopped). A target in
// work by another run is left to it. Returns the targets put back.
std::vector<std::wstring> PutBackStranded(const std::wstring& inFolder);

// Removes our sidecars of one kind; a read-only one (the user's flag, set aside with it) stays.
// Returns 0 or the first error code.
DWORD RemoveSidecars(const std::wstring& target, Sidecar kind);

}  // namespace toolsupport
