#include "ForeignTools.h"

#include "Handles.h"
#include "Payloads.h"
#include "Verification.h"

namespace quorvane {
namespace {

const char kForeignSuffix[] = ".quorvane-foreign";

// More than any machine will collect; the series only guarantees that nothing kept is replaced.
const int kMostKept = 1000;

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool SharingRefused(const std::string& path, DWORD access) {
  winapi::WinHandle file(CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.IsValid()) return false;
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// A file that a program holds open for itself, sharing neither reading nor writing, can be
// neither told apart nor renamed, and install.bat's copy cannot write it either: it is left where
// it is, and the check after the script reports it as in use. (A file only read by another
// program, or a running program, can be read here; whether it can be renamed is then tried.)
bool HeldWithoutSharing(const std::string& path) {
  return SharingRefused(path, GENERIC_READ) && SharingRefused(path, GENERIC_WRITE);
}

}  // namespace

std::string ForeignAsideName(const std::string& tool, int n) {
  return n <= 1 ? tool + kForeignSuffix : tool + "." + std::to_string(n) + kForeignSuffix;
}

ForeignToolsAside::ForeignToolsAside(const std::string& windows) : windows_(windows) {}

ForeignToolsAside::~ForeignToolsAside() {
  if (!aside_.empty()) PutBack();
}

std::vector<ForeignFile> ForeignToolsAside::Find() const {
  std::vector<ForeignFile> found;
  for (const char* tool : kToolNames) {
    const std::string path = PathOf(tool);
    if (!Exists(path) || HeldWithoutSharing(path) || OriginOf(path) == ToolOrigin::Ours) continue;
    int n = 1;
    while (n < kMostKept && Exists(PathOf(ForeignAsideName(tool, n)))) ++n;
    found.push_back({tool, ForeignAsideName(tool, n)});
  }
  return found;
}

DWORD ForeignToolsAside::SetAside(const std::vector<ForeignFile>& found, std::string* failedTool) {
  for (const ForeignFile& file : found) {
    const std::string path = PathOf(file.tool);
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int n = 1; n <= kMostKept; ++n) {
      const std::string name = ForeignAsideName(file.tool, n);
      // Never over an existing name: a rename that would replace something fails instead.
      if (MoveFileExA(path.c_str(), PathOf(name).c_str(), MOVEFILE_WRITE_THROUGH)) {
        aside_.push_back({file.tool, name});
        error = 0;
        break;
      }
      error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
    }
    // Gone meanwhile: there is nothing left to keep.
    if (error != 0 && !Exists(path)) error = 0;
    if (error != 0) {
      *failedTool = file.tool;
      return error;
    }
  }
  return 0;
}

std::vector<ForeignFile> ForeignToolsAside::PutBack() {
  std::vector<ForeignFile> left;
  for (auto it = aside_.rbegin(); it != aside_.rend(); ++it) {
    const std::string path = PathOf(it->tool);
    bool back = false;
    // A copy of ours can stay busy for a moment after the script (a virus scanner looking at the
    // new program): up to two seconds.
    for (int attempt = 0; attempt < 40; ++attempt) {
      if (MoveFileExA(PathOf(it->asideName).c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        back = true;
        break;
      }
      const DWORD attributes = GetFileAttributesA(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        // The name was free when the file went aside, so a copy of ours there is this run's.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || !HoldsPayload(path, FindPayload(it->tool.c_str()))) break;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
      Sleep(50);
    }
    if (!back) left.insert(left.begin(), *it);
  }
  aside_.clear();
  return left;
}

}  // namespace quorvane
