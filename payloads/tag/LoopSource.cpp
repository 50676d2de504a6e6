#include "LoopSource.h"

#include "LoopNames.h"
#include "NameMatch.h"
#include "SongReport.h"
#include "SourceProtection.h"

#include <windows.h>

#include <algorithm>

namespace tagtool {

namespace {

using toolsupport::ConsoleText;
using toolsupport::LoopName;
using toolsupport::OpenName;

bool IsReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// Protects one file as the gatekeeper protects a source; says so when the flag is new.
void ProtectFile(ConsoleText& err, const std::wstring& path, const std::wstring& why) {
  const std::wstring name = OpenName(path);
  const bool wasReadOnly = IsReadOnly(name);
  SourceProtection protection(name);
  std::wstring error;
  switch (protection.Protect(error)) {
    case SourceProtection::Outcome::Failed:
      err.Write(L"tag: " + path + L": " + error + L"; " + why + L", so it may be deleted\n");
      return;
    case SourceProtection::Outcome::NoFile:
      return;
    case SourceProtection::Outcome::Protected:
      break;
  }
  if (!wasReadOnly && IsReadOnly(name)) err.Write(L"tag: " + path + L": made read-only, " + why + L"\n");
}

// Every file that the pattern matches for "del", found the way del finds it.
void ProtectMatches(ConsoleText& err, const std::wstring& pattern) {
  const size_t slash = pattern.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : pattern.substr(0, slash + 1);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const std::wstring why = L"as \"" + pattern + L"\" is a pattern that the script's del would apply to it";
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ProtectFile(err, folder + found.cFileName, why);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// A song refused before the gatekeeper ran is told as the gatekeeper tells one it keeps.
void TellKept(ConsoleText& err, const std::wstring& source, const std::wstring& why) {
  SongOutcome outcome;
  outcome.source = source;
  outcome.fate = SongFate::Kept;
  outcome.error = why;
  TellSongOutcome(err, outcome);
}

bool SameStem(const std::wstring& a, const std::wstring& b) {
  const size_t n = nm_stem_length(a.c_str());
  return n == nm_stem_length(b.c_str()) &&
         CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), static_cast<int>(n), b.c_str(),
                        static_cast<int>(n)) == CSTR_EQUAL;
}

}  // namespace

bool LoopSource::Resolve(ConsoleText& err, std::wstring& source, std::vector<std::wstring>& files) {
  if (nm_has_wildcard(source.c_str())) ProtectMatches(err, source);

  const auto pattern = [](const std::wstring& file) { return nm_has_wildcard(file.c_str()) != 0; };
  const LoopName name = toolsupport::ResolveLoopName(source);
  if (!name.Resolved()) {
    for (const std::wstring& candidate : name.candidates)
      ProtectFile(err, candidate, L"as it is not clear which file is meant");
    err.Write(L"tag: " + name.refusal + L"; nothing was copied\n");
    // Without a pattern the gatekeeper still runs: it cannot read SOURCE, says so, and puts back
    // what oggenc left pending under each FILE. A pattern must never reach it, as it would
    // match other songs' files.
    if (!pattern(source) && std::none_of(files.begin(), files.end(), pattern)) return true;
    TellKept(err, source, name.refusal);
    return false;
  }
  foundUnderAnotherName_ = name.outcome == NM_FOUND;
  if (foundUnderAnotherName_)
    err.Write(L"tag: \"" + source + L"\" is taken for \"" + name.path + L"\" (the console changed its name)\n");

  // x.ogg beside x.mp3 takes the MP3's real name. It is never looked up on its own: while it does
  // not exist yet, another song's Ogg may have a name that turns into it. Any other FILE is
  // taken as it is.
  for (std::wstring& file : files) {
    if (foundUnderAnotherName_ && SameStem(file, source))
      file = name.path.substr(0, nm_stem_length(name.path.c_str())) + file.substr(nm_stem_length(file.c_str()));
    if (pattern(file)) {
      err.Write(L"tag: \"" + file + L"\" is a pattern, not a file name; nothing was copied\n");
      TellKept(err, source, L"\"" + file + L"\" is a pattern, not a file name");
      return false;
    }
    file = OpenName(file);
  }
  source = source_ = OpenName(name.path);
  files_ = files;
  return true;
}

int LoopSource::Finish(ConsoleText& err, int status) const {
  if (status != 0 || !foundUnderAnotherName_ || IsReadOnly(source_)) return status;
  const bool allThere = std::all_of(files_.begin(), files_.end(), [](const std::wstring& file) {
    return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
  });
  if (!allThere) return status;
  if (!DeleteFileW(source_.c_str())) {
    err.Write(L"tag: " + source_ + L": converted, but it could not be deleted (" +
              toolsupport::SystemErrorText(GetLastError()) + L"); it stays\n");
    return status;
  }
  err.Write(L"tag: " + source_ + L": deleted, as its Ogg is confirmed and the script's del cannot reach a name "
            L"that the console changed\n");
  return status;
}

}  // namespace tagtool
