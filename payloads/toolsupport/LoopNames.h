// The tools' side of the name matching (payloads/names/): the file that a name from
// quorv_ogg.bat's loop stands for, and the name to open it by.
#pragma once

#include "NameMatch.h"

#include <string>
#include <vector>

namespace toolsupport {

struct LoopName {
  nm_outcome outcome = NM_NONE;
  std::wstring path;                     // EXACT, FOUND: the file's path
  std::vector<std::wstring> candidates;  // NONE, SEVERAL: the files that stand for the name
  std::wstring refusal;                  // NONE, SEVERAL: what to tell the user

  bool Resolved() const { return outcome == NM_EXACT || outcome == NM_FOUND; }
};

// The existing file that argument stands for; with companionExtension (".mp3"), the file to
// make beside that companion (see nm_resolve_companion).
LoopName ResolveLoopName(const std::wstring& argument, const wchar_t* companionExtension = nullptr);

// The name to open path by: the \\?\ form where the plain one would not reach it (longer than
// 259 characters, or a folder such as "Album." that Windows would take for "Album").
std::wstring OpenName(const std::wstring& path);

}  // namespace toolsupport
