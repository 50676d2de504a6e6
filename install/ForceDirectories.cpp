#include "ForceDirectories.h"

#include "InstallError.h"

#include <windows.h>

#include <vector>

namespace quorvane {
namespace {

// The text up to and including its last backslash or colon; empty when it has neither.
std::string ExtractFilePath(const std::string& path) {
  const std::size_t delimiter = path.find_last_of("\\:");
  return delimiter == std::string::npos ? std::string() : path.substr(0, delimiter + 1);
}

}  // namespace

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(const std::string& folder) {
  if (folder.empty()) throw InstallError("Unable to create directory");
  // From the folder up to the first parent that counts as done, then created downwards; each
  // level drops one trailing backslash of its own text.
  std::vector<std::string> missing;
  std::string dir = folder;
  for (;;) {
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    if (dir.size() < 3 || DirectoryExists(dir)) break;
    const std::string parent = ExtractFilePath(dir);
    if (parent == dir) break;
    missing.push_back(dir);
    // A relative text's first folder has the current folder as its parent, which exists.
    if (parent.empty()) break;
    dir = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryA(it->c_str(), nullptr)) return false;
  }
  return true;
}

}  // namespace quorvane
