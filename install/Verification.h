// Checking what the installation wrote, and taking away what it must not leave behind.
#pragma once

#include "InstallMessages.h"
#include "Payloads.h"

#include <windows.h>

#include <string>
#include <vector>

namespace quorvane {

// Whether the open file holds exactly the payload's bytes, read from its start.
bool HoldsPayload(HANDLE file, const Payload& payload);
bool HoldsPayload(const std::string& path, const Payload& payload);

// Which file a handle holds: the same volume and index is the same file, whatever its name now.
struct FileIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  DWORD attributes = 0;
  bool SameFileAs(const FileIdentity& other) const {
    return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
  }
  bool IsPlainFile() const { return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0; }
  bool IsPlainDirectory() const {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  }
};
bool IdentityOf(HANDLE file, FileIdentity* identity);

// A file of a tool's name in the music folder, told apart by its version resource: ours carry the
// product name Quorvane there.
enum class ToolOrigin { Absent, Ours, Foreign };
ToolOrigin OriginOf(const std::string& path);

// The three tools in the Windows folder, as they were before install.bat ran, to tell afterwards
// which of them this installation put there or changed.
class WindowsFolderTools {
 public:
  explicit WindowsFolderTools(const std::string& windows);
  // The tools that are not there exactly as carried, each with the cause that kept it out
  // (timedOut: the script was stopped). A file that differs from its payload is removed if this
  // run changed it: nothing half-copied may stay on everybody's search path.
  std::vector<messages::NotCopied> Check(bool timedOut);
  // After a later step failed: removes the tools that were not there before this run. A tool
  // that was there and now holds our bytes stays: other music folders' scripts may use it.
  void RemoveAdded();

 private:
  struct State {
    bool exists = false;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
  };
  static State StateOf(const std::string& path);
  static bool Same(const State& a, const State& b);

  std::string windows_;
  State before_[3];
};

extern const char* const kToolNames[3];

}  // namespace quorvane
