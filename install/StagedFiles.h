// Files put into the music folder all or nothing: each is written and checked under a name of
// its own first, and only when all of them are whole do they take their real names, in the order
// they were staged (quorv_ogg.bat last, so a script never stands without its tools).
#pragma once

#include "Payloads.h"

#include <string>
#include <vector>

namespace quorvane {

class StagedFiles {
 public:
  // folder: the music folder, absolute, without a trailing backslash.
  explicit StagedFiles(const std::string& folder);
  // Removes what was staged and not committed; after a failed commit, the earlier files are back.
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // The names among these that could not be replaced: a folder of that name, or a file that
  // cannot be renamed (held open by another program). Nothing is changed.
  std::vector<std::string> Obstacles(const std::vector<const Payload*>& payloads) const;

  // Writes the payload under its staging name and reads it back whole; false when it is not.
  bool Stage(const Payload& payload);

  // Puts every staged file in place, an earlier file of that name taken aside first. On the first
  // failure everything is put back as it was and its name returned; empty on success, when the
  // earlier files are removed.
  std::string Commit();

 private:
  struct Entry {
    const Payload* payload;
    std::string final;
    std::string staged;
    std::string aside;
    bool tookAside = false;
    bool placed = false;
  };
  void RollBack();

  std::string folder_;
  std::vector<Entry> entries_;
  bool committed_ = false;
};

}  // namespace quorvane
