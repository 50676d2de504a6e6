// Files of our tools' names in the Windows folder that belong to other programs. install.bat
// copies over whatever stands under those names, so each such file is renamed out of its way
// first (with the user's consent), and gets its name back when the installation fails. After a
// successful installation it stays beside ours under the name it was given, which the completion
// message tells.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace quorvane {

struct ForeignFile {
  std::string tool;       // lame.exe
  std::string asideName;  // lame.exe.quorvane-foreign, in the same folder
};

// The name the n-th kept file of a tool's name gets (n from 1): NAME.quorvane-foreign, then
// NAME.2.quorvane-foreign and so on, so a file kept by an earlier installation is never replaced.
// Not ending in .exe, it is never what a search along PATH finds.
std::string ForeignAsideName(const std::string& tool, int n);

class ForeignToolsAside {
 public:
  // windows: the Windows folder, without a trailing backslash.
  explicit ForeignToolsAside(const std::string& windows);
  // Puts back what is still aside, unless Keep() was called: no way out leaves a file renamed.
  ~ForeignToolsAside();
  ForeignToolsAside(const ForeignToolsAside&) = delete;
  ForeignToolsAside& operator=(const ForeignToolsAside&) = delete;

  // The tools' names under which something stands that is not ours (a file, or a folder), each
  // with the name it would be kept under. Changes nothing.
  std::vector<ForeignFile> Find() const;

  // Renames each of these to the first free name of its series. On a failure it stops and
  // returns the system's error code with the tool's name; what it renamed so far stays aside
  // until PutBack. 0 on success.
  DWORD SetAside(const std::vector<ForeignFile>& found, std::string* failedTool);

  // The files renamed so far, under the names they really got.
  const std::vector<ForeignFile>& Aside() const { return aside_; }

  // Gives every renamed file its name back. A copy of ours that this installation left under
  // that name is removed first; anything else there is left alone, and so is the file aside.
  // Returns those that are still aside.
  std::vector<ForeignFile> PutBack();

  // The installation succeeded: the files stay aside.
  void Keep() { aside_.clear(); }

 private:
  std::string PathOf(const std::string& name) const { return windows_ + "\\" + name; }

  std::string windows_;
  std::vector<ForeignFile> aside_;
};

}  // namespace quorvane
