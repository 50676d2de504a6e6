// The one action of the installer: put the transcoding script and its tools in place.
#pragma once

#include "ForceDirectories.h"
#include "InstallError.h"

#include <windows.h>

#include <string>

namespace quorvane {

enum class InstallMode { Standard, Portable };

// What the installation asks of the program and the machine it runs in: the processor, the
// question about it, the Windows folder, the wait for install.bat, and at its successful end the
// message and the close. The default asks the processor and the system, shows the texts with
// MessageBoxA, waits for the script without handling any message and posts WM_CLOSE to the
// owner. The program's window passes one that keeps the window alive while it waits; tests pass
// their own to see what was shown, to act while install.bat runs, or to give it less time.
class InstallationHost {
 public:
  virtual ~InstallationHost() = default;
  virtual bool ProcessorHasSse2() const;
  // Whether the user answered Yes to a Yes/No question (No is the default button).
  virtual bool Confirm(HWND owner, const char* text, const char* caption) const;
  virtual void ShowMessage(HWND owner, const char* text, const char* caption, UINT type) const;
  virtual void Close(HWND owner) const;
  // The folder install.bat copies into and the installation checks afterwards: the system's own
  // (GetSystemWindowsDirectoryA), never an environment variable. Empty when it cannot be told.
  virtual std::string WindowsFolder() const;
  // Waits until `process` has ended (true) or `milliseconds` have passed (false).
  virtual bool WaitForScript(HWND owner, HANDLE process, DWORD milliseconds) const;
  // How long install.bat may take before the installation gives up on it.
  virtual DWORD ScriptTimeLimit() const;
};

// Installs into targetFolder (CP1251, used as typed), all or nothing: quorv_ogg.bat is put in
// place last, once every tool is where the script will look for it and checked byte for byte.
// On success it has shown the completion message, owned by `owner`, and asked `owner` to close.
// On failure it has removed what it added, throws InstallError and shows nothing. Either way the
// process's current folder is as it was before.
// On a processor without SSE2, where lame.exe and oggenc.exe cannot run, it first asks whether
// to install anyway (the files may be meant for another computer). In the Standard type, when
// files of other programs stand under the tools' names in the Windows folder, it asks whether
// they may be renamed aside (see ForeignTools.h). On "No" to either it returns false having done
// nothing else; true once installed.
bool PerformInstallation(const std::string& targetFolder, InstallMode mode, HWND owner,
                         const InstallationHost& host);

}  // namespace quorvane
