// quorv_ogg.bat deletes x.mp3 as soon as x.ogg exists, with a plain "del", which refuses read-only
// files. tag.exe therefore makes the source read-only before it does anything else, and clears
// the flag only once it has accepted the conversion. A run that is killed, crashes or refuses
// leaves the song protected.
//
// A flag the user set is not tag.exe's to clear. So before it sets the flag, tag.exe writes a
// small hidden note beside the source, SOURCE.quorvane-readonly, that records the source's
// identity (FileIdentity.h); a later run clears only a flag whose note matches the file. The note
// comes first, so that a run killed in between leaves a note without a flag (harmless), never a
// flag that no later run would clear. A note of ours that no longer matches (the song was
// replaced) is stale and removed; a file of that name that is not our note is never touched, and
// then the source cannot be protected. (A note in a file works on every file system: FAT32 and
// exFAT, where music often lives, have no alternate data streams.)
#pragma once

#include <cstdint>
#include <string>

namespace tagtool {

std::wstring ProtectionNoteName(const std::wstring& source);

class SourceProtection {
 public:
  explicit SourceProtection(std::wstring source) : source_(std::move(source)) {}

  enum class Outcome {
    Protected,  // read-only, by our flag or the user's
    NoFile,     // no file of that name (missing, or a folder): nothing that del could remove
    Failed,     // a file that is not read-only; nothing of ours is left beside it
  };

  // Makes the source read-only, or finds it so; error says why it failed.
  Outcome Protect(std::wstring& error);

  // Clears the flag if tag.exe set it (in this run or an earlier one) and removes the note.
  // False with a message when that failed.
  bool Release(std::wstring& error);

  // Whether the flag is the user's own (it was there without a matching note of ours).
  bool UsersOwnFlag() const { return usersOwn_; }

 private:
  std::wstring source_;
  bool ours_ = false;
  bool usersOwn_ = false;
};

}  // namespace tagtool
