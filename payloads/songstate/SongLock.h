// Two runs of the transcoding script in one folder (or one song reached twice, through a link)
// must not interleave their steps on one song. Each tool holds TARGET.quorvane-busy while it
// works on a target: a hidden file opened without sharing and deleted when closed, so that it
// goes with the process that held it, killed or not. A run that finds it held leaves the song
// alone. A file of that name that is not ours is never touched. tag.exe's report takes turns
// under a lock of the same kind (ReportFile.h), waiting while another run holds it.
#pragma once

#include "Handles.h"

#include <string>

namespace toolsupport {

std::wstring LockName(const std::wstring& target);

class SongLock {
 public:
  enum class Outcome {
    Taken,
    Busy,     // another live process holds it
    Foreign,  // a file of that name that is not ours stands there; it is left as it is
    Failed,   // error holds the Windows error code
  };

  Outcome Take(const std::wstring& target, DWORD& error);

 private:
  winapi::WinHandle file_;
};

}  // namespace toolsupport
