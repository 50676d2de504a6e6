/*
 * Keeps a target's earlier file and its unconfirmed result beside it under names that say what
 * they are, so that a later run can find them again. FindSidecars decides which files count as
 * ours, and PlaceNewResult, PutBack and RemoveSidecars take the files they supersede, restore or
 * delete from its list. Setting aside is handed to the C functions qv_set_aside and
 * qv_set_aside_matches. PutBackStranded goes the other way, from the names in a folder to their
 * targets, and lets PutBack do the rename.
 */
#include "PendingOutput.h"

#include "SideIdentity.h"
#include "FileReplacement.h"
#include "SongLock.h"
#include "Temporaries.h"

#include <cstdlib>
#include <cwchar>

namespace toolsupport {
namespace {

const wchar_t* Suffix(Sidecar kind) {
  return kind == Sidecar::Previous ? L".quorvane-previous" : L".quorvane-new";
}

size_t NameStart(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? 0 : slash + 1;
}

// NAME.<16 hex digits>SUFFIX, NAME and SUFFIX compared without case as Windows does; the digits
// are given back.
bool MatchesName(const std::wstring& found, const std::wstring& name, const std::wstring& suffix,
                 uint64_t& identity) {
  // For x.ogg the digits start at 6, and with .quorvane-new the whole is 6 + 16 + 13 = 35
  // characters. The exact length is tested first, as it keeps the later indexing within found.
  const size_t digits = name.size() + 1;
  if (found.size() != digits + 16 + suffix.size()) return false;
  if (_wcsnicmp(found.c_str(), name.c_str(), name.size()) != 0 || found[name.size()] != L'.') return false;
  if (_wcsicmp(found.c_str() + digits + 16, suffix.c_str()) != 0) return false;
  return ParseIdentity(found.substr(digits, 16), identity);
}

}  // namespace

// FindSidecars searches by the same SideStem, so both must build names alike or files already on
// disk are no longer found.
std::wstring SidecarName(const std::wstring& target, Sidecar kind, uint64_t identity) {
  return SideStem(target) + L"." + IdentityText(identity) + Suffix(kind);
}

std::vector<std::wstring> FindSidecars(const std::wstring& target, Sidecar kind) {
  std::vector<std::wstring> found;
  const std::wstring stem = SideStem(target);
  const std::wstring folder = stem.substr(0, NameStart(stem));
  const std::wstring name = stem.substr(NameStart(stem));
  const std::wstring suffix = Suffix(kind);
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((stem + L".*" + suffix).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    uint64_t named = 0, actual = 0;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // The pattern also matches short (8.3) names and other names; only ours count.
    if (!MatchesName(entry.cFileName, name, suffix, named)) continue;
    const std::wstring path = folder + entry.cFileName;
    // Or, named before the folder was copied elsewhere, by the record of its content.
    if ((ReadIdentity(path, actual) == 0 && actual == named) || qv_aside_is_ours(path.c_str()))
      found.push_back(path);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

DWORD SetAside(const std::wstring& target, std::wstring& aside) {
  aside.clear();
  wchar_t* name = nullptr;
  const DWORD error = qv_set_aside(target.c_str(), &name);
  if (name) aside = name;
  free(name);
  return error;
}

DWORD PlaceNewResult(const std::wstring& finished, const std::wstring& target, std::wstring& placed) {
  placed.clear();
  // Listed before the rename, so the new file is not yet there to be listed, and deleted only
  // after it, so that a failure on the way leaves the earlier result.
  const std::vector<std::wstring> earlier = FindSidecars(target, Sidecar::NewResult);
  uint64_t identity = 0;
  if (const DWORD error = ReadIdentity(finished, identity)) return error;
  const std::wstring name = SidecarName(target, Sidecar::NewResult, identity);
  qv_aside_begin(name.c_str(), finished.c_str());
  if (const DWORD error = PutInPlace(finished, name, false)) return error;
  placed = name;
  for (const std::wstring& file : earlier)
    if (_wcsicmp(file.c_str(), name.c_str()) != 0) DeleteFileW(file.c_str());
  return 0;
}

// A return of 0 with restored empty means that nothing was moved, because the target exists or no
// earlier file does. Of several, the first that the search gave is used and the others stay.
DWORD PutBack(const std::wstring& target, std::wstring& restored) {
  restored.clear();
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
  const std::vector<std::wstring> previous = FindSidecars(target, Sidecar::Previous);
  if (previous.empty()) return 0;
  // Without replacing: a target that appeared meanwhile is somebody's and stays.
  if (const DWORD error = PutInPlace(previous.front(), target, false)) return error;
  restored = previous.front();
  return 0;
}

DWORD RemoveSidecars(const std::wstring& target, Sidecar kind) {
  DWORD first = 0;
  for (const std::wstring& file : FindSidecars(target, kind)) {
    if (!DeleteFileW(file.c_str()) && !first) first = GetLastError();
  }
  return first;
}

DWORD SetAsideMatches(const std::wstring& pattern, std::vector<std::wstring>& aside) {
  return qv_set_aside_matches(
      pattern.c_str(), [](void* list, const wchar_t* name) { static_cast<std::vector<std::wstring>*>(list)->push_back(name); },
      &aside);
}

std::vector<std::wstring> PutBackStranded(const std::wstring& inFolder) {
  std::vector<std::wstring> restored;
  const std::wstring folder = inFolder.substr(0, NameStart(inFolder));
  const std::wstring suffix = Suffix(Sidecar::Previous);
  std::vector<std::wstring> targets;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"*" + suffix).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return restored;
  do {
    const std::wstring name = entry.cFileName;
    // TARGET.<16 hex digits>.quorvane-previous; an alias of a long name does not say its target.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.size() <= 17 + suffix.size()) continue;
    // 17 is the dot and 16 digits: a name of 40 characters, less 18 for the suffix and 17, leaves
    // the 5 of x.ogg.
    const std::wstring target = name.substr(0, name.size() - suffix.size() - 17);
    uint64_t identity = 0;
    if (!MatchesName(name, target, suffix, identity)) continue;
    targets.push_back(folder + target);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  // The renames wait until the search is closed, so they cannot disturb it. A target listed twice
  // is put back once, as the second time it exists.
  for (const std::wstring& target : targets) {
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    const size_t dot = target.find_last_of(L'.');
    // A dot before the name belongs to a folder, as in a.b\song, and gives no stem to look for an
    // MP3 by.
    if (dot == std::wstring::npos || dot < NameStart(target)) continue;
    const DWORD mp3 = GetFileAttributesW((target.substr(0, dot) + L".mp3").c_str());
    if (mp3 != INVALID_FILE_ATTRIBUTES && !(mp3 & FILE_ATTRIBUTE_READONLY)) continue;
    SongLock lock;
    DWORD error = 0;
    // Only Busy holds back; after another outcome PutBack goes on, as it tests the target again
    // and does not replace it.
    if (lock.Take(target, error) == SongLock::Outcome::Busy) continue;
    std::wstring back;
    if (PutBack(target, back) == 0 && !back.empty()) restored.push_back(target);
  }
  return restored;
}

}  // namespace toolsupport
