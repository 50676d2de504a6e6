#include "LoopSource.h"

#include "CommandLine.h"

#include "LoopNames.h"
#include "NameMatch.h"
#include "PendingOutput.h"
#include "SongReport.h"
#include "LoopProtection.h"
#include "RunSummary.h"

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

// What tag.exe says of the files that the script's name may stand for (LoopProtection.h); of the
// song itself the gatekeeper speaks.
void TellProtection(void*, const wchar_t* path, qv_loop_reason reason, qv_protect_outcome outcome,
                    const qv_protection* state) {
  if (reason != QV_AS_SONG) qv_say_protection(const_cast<wchar_t*>(L"tag"), path, reason, outcome, state);
}

// A song refused before the gatekeeper ran is told as the gatekeeper tells one it keeps.
void TellKept(ConsoleText& err, const std::wstring& source, const Reason& why) {
  SongOutcome outcome;
  outcome.source = source;
  outcome.fate = SongFate::Kept;
  outcome.reason = why;
  TellSongOutcome(err, outcome);
}

// The folder part of a path, with its separator.
std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool SameStem(const std::wstring& a, const std::wstring& b) {
  const size_t n = nm_stem_length(a.c_str());
  return n == nm_stem_length(b.c_str()) &&
         CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), static_cast<int>(n), b.c_str(),
                        static_cast<int>(n)) == CSTR_EQUAL;
}

}  // namespace

bool LoopSource::Resolve(ConsoleText& err, std::wstring& source, std::vector<std::wstring>& files) {
  givenSource_ = source;
  givenFiles_ = files;
  BeginSongInRun(source);  // the progress line, when lame.exe and oggenc.exe did not write it
  qv_protect_loop_argument(source.c_str(), TellProtection, nullptr);

  const auto pattern = [](const std::wstring& file) { return nm_has_wildcard(file.c_str()) != 0; };
  const LoopName name = toolsupport::ResolveLoopName(source);
  if (!name.Resolved()) {
    err.Write(L"tag: " + name.refusal + L"; nothing was copied\n");
    // Without a pattern the gatekeeper still runs: it cannot read SOURCE, says so, and puts back
    // what oggenc left pending under each FILE. A pattern must never reach it, as it would
    // match other songs' files.
    if (!pattern(source) && std::none_of(files.begin(), files.end(), pattern)) return true;
    TellKept(err, source, {Why::NameUnclear});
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
      TellKept(err, source, {Why::Pattern, file});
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

void LoopSource::PutBackStranded(ConsoleText& err, const std::vector<std::wstring>& files) {
  std::vector<std::wstring> folders;
  for (const std::wstring& file : files) {
    const std::wstring folder = FolderOf(file);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    for (const std::wstring& target : toolsupport::PutBackStranded(OpenName(file)))
      err.Write(L"tag: " + target + L": the earlier file set aside is back under its name\n");
  }
}

int LoopSource::GuardPatterns(ConsoleText& err, int status) const {
  // Nothing that del may match needs an Ogg away any more: what the tools set aside for it (at
  // the start of this song, when its MP3 could not be protected) comes back now, not only when
  // some later song of this folder runs (there may be none).
  if (!nm_has_wildcard(givenSource_.c_str())) {
    PutBackStranded(err, givenFiles_);
    return status;
  }
  std::wstring unprotected;
  WIN32_FIND_DATAW entry;
  const std::wstring folder = FolderOf(givenSource_);
  HANDLE search = FindFirstFileW(OpenName(givenSource_).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    PutBackStranded(err, givenFiles_);
    return status;
  }
  do {
    if (!(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) unprotected = folder + entry.cFileName;
  } while (unprotected.empty() && FindNextFileW(search, &entry));
  FindClose(search);
  if (unprotected.empty()) {
    PutBackStranded(err, givenFiles_);
    return status;
  }
  for (const std::wstring& file : givenFiles_) {
    if (!nm_has_wildcard(file.c_str())) continue;
    std::vector<std::wstring> aside;
    const DWORD error = toolsupport::SetAsideMatches(OpenName(file), aside);
    for (const std::wstring& name : aside)
      err.Write(L"tag: " + name + L": set aside, so that the script's del does not remove " + unprotected +
                L", which could not be protected; the next run puts it back\n");
    if (error) {
      err.Write(L"tag: \"" + file + L"\": a file it matches could not be set aside (" +
                toolsupport::SystemErrorText(error) + L"): the script's del may remove " + unprotected + L"\n");
      return kFileFailed;
    }
  }
  return status;
}

}  // namespace tagtool
