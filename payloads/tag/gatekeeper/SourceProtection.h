// tag.exe's side of a song's protection from the script's del (SongProtection.h says how it works).
#pragma once

#include "SongProtection.h"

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
  bool UsersOwnFlag() const { return state_.users_own != 0; }

  // The Windows error of the last failure (0: none, or not one of Windows).
  unsigned long Code() const { return state_.code; }

  // Whether protecting failed because the source is a symbolic or hard link (SongLinks.h).
  bool Linked() const { return state_.failure == QV_FAILED_LINK; }

 private:
  std::wstring source_;
  qv_protection state_{};
};

}  // namespace tagtool
