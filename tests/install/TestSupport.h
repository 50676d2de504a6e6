// Small helpers for the installation tests: throwaway folders, file contents, process state that
// a test changes and must put back (environment, current folder), and the files the catalogue
// was built from.
#pragma once

#include "Installation.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_install {

// The file a payload was built from: the tools as the build left them, the scripts' texts as
// written out in the test.
std::string BuiltContent(const std::string& payloadName);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// The file's bytes; fails the test (and returns "") when it cannot be read.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
void MakeDirectory(const std::string& path);
// The folder and its missing parents (an absolute path).
void MakeDirectories(const std::string& path);
// Names in the folder, sorted, without . and ..; empty when the folder is missing.
std::vector<std::string> ListFolder(const std::string& folder);
std::string CurrentDirectory();

// Adds a line to the test session's log of Wine's start-up failures that were run again
// (retries.log in the folder wine.sh hands on as QUORVANE_WINE_RUNS), which the test command
// prints at its end.
void LogWineRetry(const std::string& line);

// A fresh folder below the temporary folder the test program started with; removed with all
// its content at the end.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  const std::string& Path() const { return path_; }
  // Path() + "\" + relative.
  std::string operator/(const std::string& relative) const { return path_ + "\\" + relative; }

 private:
  std::string path_;
};

// Sets (or, with unset, removes) an environment variable of this process for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value, bool unset = false);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_;
};

// Makes a folder current for one scope.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& folder);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::string old_;
};

// Keeps a file open with no sharing at all, so nobody else can open it meanwhile.
class LockedFile {
 public:
  explicit LockedFile(const std::string& path);
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

 private:
  HANDLE handle_;
};

// Records what the installation asked of the host, in order, instead of showing it. The
// processor has SSE2 unless a test says otherwise; a question is answered with `answer`. The
// Windows folder is `windowsFolder`, or the system's when that is empty. It waits
// for install.bat as the real host does, with the time limit given here, and runs
// whileScriptRuns just after the script has started and afterScriptEnded once the wait is over.
class RecordingHost : public quorvane::InstallationHost {
 public:
  struct Call {
    std::string what;  // "question", "message" or "close"
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
  };
  bool ProcessorHasSse2() const override { return sse2; }
  bool Confirm(HWND owner, const char* text, const char* caption) const override {
    calls.push_back({"question", owner, text, caption, 0});
    return answer;
  }
  void ShowMessage(HWND owner, const char* text, const char* caption, UINT type) const override {
    calls.push_back({"message", owner, text, caption, type});
  }
  void Close(HWND owner) const override { calls.push_back({"close", owner, "", "", 0}); }
  bool WaitForScript(HWND owner, HANDLE process, DWORD milliseconds) const override {
    if (whileScriptRuns) whileScriptRuns();
    const bool ended = quorvane::InstallationHost::WaitForScript(owner, process, milliseconds);
    if (afterScriptEnded) afterScriptEnded();
    return ended;
  }
  DWORD ScriptTimeLimit() const override { return timeLimit; }
  std::string WindowsFolder() const override {
    return windowsFolder.empty() ? quorvane::InstallationHost::WindowsFolder() : windowsFolder;
  }
  mutable std::vector<Call> calls;
  bool sse2 = true;
  bool answer = false;
  std::function<void()> whileScriptRuns;
  std::function<void()> afterScriptEnded;
  DWORD timeLimit = 60 * 1000;
  std::string windowsFolder;
};

}  // namespace testing_install
