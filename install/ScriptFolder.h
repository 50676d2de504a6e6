// The folder in which install.bat and the tools wait for the elevated script.
#pragma once

#include "Payloads.h"
#include "Verification.h"

#include "Handles.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvane {

// The installer usually runs elevated, while the temporary folder is writable by every process of
// the user: whatever lies there when the elevated script starts is what runs, and what lands in
// the Windows folder. So:
// - a new folder whose random name nobody can have made beforehand (an existing one is never
//   taken over); when elevated, only administrators and SYSTEM may change what is inside it;
// - opened without following a reparse point and checked to be that very directory, then held
//   open so that nobody can rename, delete or swap it;
// - each file created anew without following a reparse point, then held open for reading only,
//   sharing no writing and no deleting, and checked byte for byte through that very handle, so
//   what the script reads is what was checked;
// - afterwards each file deleted through a handle of its own while the folder is still held, and
//   the folder only once it is found to be still the one made here. Nothing outside it is touched.
class ScriptFolder {
 public:
  // Throws InstallError when the folder cannot be made or is not what was made.
  explicit ScriptFolder(const std::string& temp);
  ~ScriptFolder();
  ScriptFolder(const ScriptFolder&) = delete;
  ScriptFolder& operator=(const ScriptFolder&) = delete;

  // The folder, with a trailing backslash.
  std::string Path() const { return path_ + "\\"; }

  // Writes the payload as a new file and keeps it held; false when it could not be written whole.
  bool Write(const Payload& payload);

  // Lets go of the files, once the script has ended.
  void Release() { held_.clear(); }

  // Whether the process runs elevated, so that the folder is made for administrators alone.
  static bool Elevated();

 private:
  struct Written {
    std::string name;
    FileIdentity identity;
  };
  void RemoveFiles();
  void RemoveFolder();

  std::string path_;
  FileIdentity identity_;
  std::unique_ptr<winapi::WinHandle> folder_;
  std::vector<std::unique_ptr<winapi::WinHandle>> held_;
  std::vector<Written> written_;
};

}  // namespace quorvane
