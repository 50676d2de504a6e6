#include "Installation.h"

#include "ForeignTools.h"
#include "InstallMessages.h"
#include "Payloads.h"
#include "Processor.h"
#include "ScriptFolder.h"
#include "ScriptProcess.h"
#include "StagedFiles.h"
#include "Verification.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// install.bat copies about 1.5 MB; a minute leaves room for a slow disk or a virus scanner.
const DWORD kScriptTimeLimitMs = 60 * 1000;

std::string CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryA(0, nullptr);
  std::string folder(size, '\0');
  const DWORD length = GetCurrentDirectoryA(size, &folder[0]);
  folder.resize(length < size ? length : 0);
  return folder;
}

// Puts the process's current folder back on every way out, so that after a failed attempt a
// relative folder text means the same thing when the user clicks Install again.
class CurrentDirectoryGuard {
 public:
  CurrentDirectoryGuard() : saved_(CurrentDirectory()) {}
  ~CurrentDirectoryGuard() {
    if (!saved_.empty()) SetCurrentDirectoryA(saved_.c_str());
  }
  CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
  CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

 private:
  std::string saved_;
};

// Fails the installation: the message, then whether anything had to be taken back.
[[noreturn]] void Fail(const std::string& message, const char* outcome) {
  throw InstallError(message + " " + outcome);
}

// The folder GetTempPathA reports, with its trailing backslash; it must fit 255 characters.
std::string TempFolder() {
  char buffer[256];
  const DWORD length = GetTempPathA(255, buffer);
  if (length == 0 || length >= 255) Fail(messages::TempFolderUnknown(), messages::kNothingChanged);
  return std::string(buffer, length);
}

// The current folder's name ends in a backslash only at a drive's root (C:\), which then
// becomes C: to be followed by \name.
std::string WithoutTrailingBackslash(std::string folder) {
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}

// Checks that every name can take its payload, writes all of them under staging names, and
// fails (with nothing changed) unless all are whole.
void Stage(StagedFiles& staged, const std::vector<const Payload*>& payloads, const std::string& target) {
  const std::vector<std::string> blocked = staged.Obstacles(payloads);
  if (!blocked.empty()) Fail(messages::NotWritten(blocked, target), messages::kNothingChanged);
  std::vector<std::string> failed;
  for (const Payload* payload : payloads) {
    if (!staged.Stage(*payload)) failed.push_back(payload->name);
  }
  if (!failed.empty()) Fail(messages::NotWritten(failed, target), messages::kNothingChanged);
}

void InstallPortable(const std::string& target) {
  StagedFiles staged(WithoutTrailingBackslash(target));
  Stage(staged, {&FindPayload("lame.exe"), &FindPayload("oggenc.exe"), &FindPayload("tag.exe"),
                 &FindPayload("quorv_ogg.bat")},
        target);
  const std::string failed = staged.Commit();
  if (!failed.empty()) Fail(messages::NotWritten({failed}, target), messages::kNothingChanged);
}

// cmd runs a tool from the folder the script is started in before it looks along the search
// path, so a lame.exe, oggenc.exe or tag.exe in the music folder is what quorv_ogg.bat would run.
// Ours (an earlier Portable installation) are brought up to date with the rest; a foreign one
// stops the installation before anything is written.
std::vector<const Payload*> ToolsToReplaceInTarget(const std::string& target) {
  std::vector<const Payload*> ours;
  std::vector<std::string> foreign;
  for (const char* tool : kToolNames) {
    switch (OriginOf(WithoutTrailingBackslash(target) + "\\" + tool)) {
      case ToolOrigin::Absent: break;
      case ToolOrigin::Ours: ours.push_back(&FindPayload(tool)); break;
      case ToolOrigin::Foreign: foreign.push_back(tool); break;
    }
  }
  if (!foreign.empty()) Fail(messages::ForeignTools(foreign, target), messages::kNothingChanged);
  return ours;
}

// A failure once files of other programs were renamed aside in the Windows folder: they get their
// names back first, and the message says so, or where one stayed when it could not.
[[noreturn]] void FailPuttingBack(ForeignToolsAside& foreign, const std::string& windows, const std::string& message,
                                  const char* outcome) {
  const std::vector<ForeignFile> moved = foreign.Aside();
  const std::vector<ForeignFile> left = foreign.PutBack();
  if (moved.empty()) Fail(message, outcome);
  std::vector<ForeignFile> back;
  for (const ForeignFile& file : moved) {
    bool stayed = false;
    for (const ForeignFile& other : left) stayed = stayed || other.tool == file.tool;
    if (!stayed) back.push_back(file);
  }
  // "Nothing changed" is no longer true of a file that is still under another name.
  std::string text = message + " " + (left.empty() || outcome != messages::kNothingChanged ? outcome : messages::kCancelled);
  if (!back.empty()) text += " " + messages::ForeignPutBack(back);
  if (!left.empty()) text += " " + messages::ForeignNotPutBack(left, WithoutTrailingBackslash(windows));
  throw InstallError(text);
}

// Returns false when the user chose not to have files of other programs renamed (nothing done).
// `note` receives what the completion message must add: where those files are now.
bool InstallStandard(const std::string& target, HWND owner, const InstallationHost& host, std::string* note) {
  const std::string windows = host.WindowsFolder();
  if (windows.empty()) Fail(messages::WindowsFolderUnknown(), messages::kNothingChanged);
  const std::string temp = TempFolder();
  std::vector<const Payload*> forTarget = ToolsToReplaceInTarget(target);
  forTarget.push_back(&FindPayload("quorv_ogg.bat"));

  // install.bat copies over whatever stands under a tool's name in the Windows folder, and
  // another program may rely on what is there: its file is renamed out of the way, and only once
  // the user has agreed, before anything is written.
  ForeignToolsAside foreign(WithoutTrailingBackslash(windows));
  const std::vector<ForeignFile> found = foreign.Find();
  if (!found.empty() &&
      !host.Confirm(owner, messages::ForeignQuestion(found, windows).c_str(), messages::ForeignCaption(found).c_str())) {
    return false;
  }

  // The music folder's part first, under staging names, so that a failure there comes before the
  // elevated script has run.
  StagedFiles staged(WithoutTrailingBackslash(target));
  Stage(staged, forTarget, target);

  {
    std::unique_ptr<ScriptFolder> made;
    try {
      made.reset(new ScriptFolder(temp));
    } catch (const InstallError& error) {
      Fail(error.what(), messages::kNothingChanged);
    }
    ScriptFolder& folder = *made;
    std::vector<std::string> tempFailed;
    for (const char* name : {"lame.exe", "oggenc.exe", "tag.exe", "install.bat"}) {
      if (!folder.Write(FindPayload(name))) tempFailed.push_back(name);
    }
    if (!tempFailed.empty()) Fail(messages::NotWrittenToTemp(tempFailed, folder.Path()), messages::kNothingChanged);

    // The last step before the script: from here on every failure gives the renamed files their
    // names back.
    std::string notSetAside;
    const DWORD asideError = foreign.SetAside(found, &notSetAside);
    if (asideError != 0) {
      FailPuttingBack(foreign, windows, messages::ForeignNotSetAside(notSetAside, windows, asideError),
                      messages::kNothingChanged);
    }
    WindowsFolderTools tools(windows);

    DWORD startError = 0;
    winapi::WinHandle script(StartInstallScript(folder.Path(), windows, startError));
    if (!script.IsValid()) {
      FailPuttingBack(foreign, windows, messages::ScriptNotStarted(folder.Path(), startError), messages::kNothingChanged);
    }
    const DWORD timeLimit = host.ScriptTimeLimit();
    const bool ended = host.WaitForScript(owner, script.Get(), timeLimit);
    if (!ended) {
      // A script past its time is stopped: the installation reports failure, so nothing of it may
      // go on copying after the message. What it left half-copied is removed below.
      TerminateProcess(script.Get(), 1);
      WaitForSingleObject(script.Get(), 10 * 1000);
    }
    folder.Release();

    const std::vector<messages::NotCopied> notCopied = tools.Check(!ended);
    if (!notCopied.empty()) {
      tools.RemoveAdded();
      std::vector<std::string> names;
      for (const messages::NotCopied& tool : notCopied) names.push_back(tool.tool);
      FailPuttingBack(foreign, windows,
                      ended ? messages::NotCopiedByCause(notCopied, windows) : messages::TimedOut(names, timeLimit, windows),
                      messages::kAddedFilesRemoved);
    }

    const std::string failed = staged.Commit();
    if (!failed.empty()) {
      tools.RemoveAdded();
      FailPuttingBack(foreign, windows, messages::NotWritten({failed}, target), messages::kAddedFilesRemoved);
    }
  }
  if (!foreign.Aside().empty()) *note = messages::ForeignKept(foreign.Aside(), WithoutTrailingBackslash(windows));
  foreign.Keep();
  return true;
}

}  // namespace

bool InstallationHost::ProcessorHasSse2() const { return quorvane_has_sse2(quorvane_cpuid) != 0; }

bool InstallationHost::Confirm(HWND owner, const char* text, const char* caption) const {
  return MessageBoxA(owner, text, caption, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

void InstallationHost::ShowMessage(HWND owner, const char* text, const char* caption, UINT type) const {
  MessageBoxA(owner, text, caption, type);
}

// Posted, not sent: the caller is usually a handler of that very window, which must be able to
// return before the window goes away.
void InstallationHost::Close(HWND owner) const {
  if (owner != nullptr) PostMessageA(owner, WM_CLOSE, 0, 0);
}

std::string InstallationHost::WindowsFolder() const { return SystemWindowsFolder(); }

bool InstallationHost::WaitForScript(HWND, HANDLE process, DWORD milliseconds) const {
  return WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
}

DWORD InstallationHost::ScriptTimeLimit() const { return kScriptTimeLimitMs; }

bool PerformInstallation(const std::string& targetFolder, InstallMode mode, HWND owner, const InstallationHost& host) {
  if (!host.ProcessorHasSse2() && !host.Confirm(owner, messages::kNoSse2Text, messages::kNoSse2Caption)) return false;
  ForceDirectories(targetFolder);
  if (!DirectoryExists(targetFolder)) throw InstallError(messages::FolderNotCreated(targetFolder));
  CurrentDirectoryGuard restoreCurrentDirectory;
  if (!SetCurrentDirectoryA(targetFolder.c_str())) throw InstallError(messages::FolderNotEntered(targetFolder));
  const std::string target = CurrentDirectory();
  std::string note;
  if (mode == InstallMode::Portable) {
    InstallPortable(target);
  } else if (!InstallStandard(target, owner, host, &note)) {
    return false;
  }
  std::string text = messages::kCompletionText;
  if (!note.empty()) text += "\n\n" + note;
  host.ShowMessage(owner, text.c_str(), messages::kCompletionCaption, MB_ICONINFORMATION);
  host.Close(owner);
  return true;
}

}  // namespace quorvane
