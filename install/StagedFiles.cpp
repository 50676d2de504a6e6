#include "StagedFiles.h"

#include "Handles.h"
#include "Payloads.h"
#include "Verification.h"

#include <windows.h>

namespace quorvane {
namespace {

// Beside the real names, so that each rename stays within the folder. Neither ends in .mp3, so a
// transcoding script running meanwhile passes them by.
const char kStagedSuffix[] = ".quorvane-new";
const char kAsideSuffix[] = ".quorvane-old";

}  // namespace

StagedFiles::StagedFiles(const std::string& folder) : folder_(folder) {}

StagedFiles::~StagedFiles() {
  if (!committed_) RollBack();
}

std::vector<std::string> StagedFiles::Obstacles(const std::vector<const Payload*>& payloads) const {
  std::vector<std::string> blocked;
  for (const Payload* payload : payloads) {
    const std::string path = folder_ + "\\" + payload->name;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    // What the rename below needs: the right to delete the name, shared with nobody who forbids it.
    winapi::WinHandle probe(CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || !probe.IsValid()) blocked.push_back(payload->name);
  }
  return blocked;
}

bool StagedFiles::Stage(const Payload& payload) {
  Entry entry{&payload, folder_ + "\\" + payload.name, folder_ + "\\" + payload.name + kStagedSuffix,
              folder_ + "\\" + payload.name + kAsideSuffix};
  // A staging file left by an installation that was killed is ours to replace.
  SetFileAttributesA(entry.staged.c_str(), FILE_ATTRIBUTE_NORMAL);
  entries_.push_back(entry);
  return WritePayloadAs(payload, entry.staged.c_str()) && HoldsPayload(entry.staged, payload);
}

std::string StagedFiles::Commit() {
  for (Entry& entry : entries_) {
    if (GetFileAttributesA(entry.final.c_str()) != INVALID_FILE_ATTRIBUTES) {
      DeleteFileA(entry.aside.c_str());
      if (!MoveFileExA(entry.final.c_str(), entry.aside.c_str(), 0)) {
        RollBack();
        return entry.payload->name;
      }
      entry.tookAside = true;
    }
    if (!MoveFileExA(entry.staged.c_str(), entry.final.c_str(), MOVEFILE_WRITE_THROUGH)) {
      RollBack();
      return entry.payload->name;
    }
    entry.placed = true;
    // Read back under its real name: the rename moved a name, and the name is what the script runs.
    if (!HoldsPayload(entry.final, *entry.payload)) {
      RollBack();
      return entry.payload->name;
    }
  }
  committed_ = true;
  // An earlier lame.exe that is running cannot be deleted; it is left under its aside name.
  for (const Entry& entry : entries_) {
    if (entry.tookAside) DeleteFileA(entry.aside.c_str());
  }
  return std::string();
}

void StagedFiles::RollBack() {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->placed) DeleteFileA(it->final.c_str());
    if (it->tookAside) MoveFileExA(it->aside.c_str(), it->final.c_str(), 0);
    DeleteFileA(it->staged.c_str());
    it->placed = false;
    it->tookAside = false;
  }
}

}  // namespace quorvane
