// quorv_ogg.bat deletes x.mp3 as soon as x.ogg exists, with a plain "del", which refuses read-only
// files. tag.exe therefore makes the source read-only before it does anything else, and clears
// the flag only once it has accepted the conversion. A run that is killed, crashes or refuses
// leaves the song protected.
//
// A flag the user set is not tag.exe's to clear. So when tag.exe sets it, it notes that in a
// small hidden file beside the source, SOURCE.quorvane-readonly, and a later run clears only a
// flag with that note. (A note in a file works on every file system: FAT32 and exFAT, where
// music often lives, have no alternate data streams.)
#pragma once

#include <string>

namespace tagtool {

class SourceProtection {
 public:
  explicit SourceProtection(std::wstring source) : source_(std::move(source)) {}

  // Makes the source read-only. False with a message when that failed; a note that could not be
  // written is reported in warning (the flag then stays until the user clears it).
  bool Protect(std::wstring& error, std::wstring& warning);

  // Clears the flag if tag.exe set it (in this run or an earlier one) and removes the note.
  // False with a message when that failed.
  bool Release(std::wstring& error);

  // Whether the flag is the user's own (it was there without a note of ours).
  bool UsersOwnFlag() const { return usersOwn_; }

 private:
  std::wstring NoteName() const;
  std::wstring source_;
  bool usersOwn_ = false;
};

}  // namespace tagtool
