// The one action of the installer: put the transcoding script and its tools in place.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

namespace quorvane {

enum class InstallMode { Standard, Portable };

// Every failure the user must hear about. what() is the text for the error box, in CP1251.
class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Installs into targetFolder (CP1251, used as typed). On success it has shown the completion
// message, owned by `owner`, and asked `owner` to close (WM_CLOSE is posted, so the window
// closes once the caller's handler has returned). On failure it throws InstallError and shows
// nothing. Either way the process's current folder is as it was before.
// On a processor without SSE2, where lame.exe and oggenc.exe cannot run, it first asks whether
// to install anyway (the files may be meant for another computer); on "No" it returns having
// done nothing else.
void PerformInstallation(const std::string& targetFolder, InstallMode mode, HWND owner);

// What the installation asks of the program and the machine it runs in: the processor, the
// question above, the wait for install.bat, and at its successful end the message and the close. The default asks
// the processor itself, shows the texts with MessageBoxA, waits with the owner's window kept
// alive and posts WM_CLOSE to the owner; tests pass their own to see what was shown, to act
// while install.bat runs, or to give it less time.
class InstallationHost {
 public:
  virtual ~InstallationHost() = default;
  virtual bool ProcessorHasSse2() const;
  // Whether the user answered Yes to a Yes/No question (No is the default button).
  virtual bool Confirm(HWND owner, const char* text, const char* caption) const;
  virtual void ShowMessage(HWND owner, const char* text, const char* caption, UINT type) const;
  virtual void Close(HWND owner) const;
  // Waits until `process` has ended (true) or `milliseconds` have passed (false). Meanwhile it
  // handles the thread's messages, so the window keeps painting and Windows never calls it "not
  // responding"; the owner is disabled, so no click reaches it, and the wait cursor is shown.
  virtual bool WaitForScript(HWND owner, HANDLE process, DWORD milliseconds) const;
  // How long install.bat may take before the installation gives up on it.
  virtual DWORD ScriptTimeLimit() const;
};
void PerformInstallation(const std::string& targetFolder, InstallMode mode, HWND owner,
                         const InstallationHost& host);

// Creates the folder and every missing parent. An empty text throws InstallError("Unable to
// create directory"); one trailing backslash is ignored; a drive (shorter than 3 characters
// then), an existing folder and a text that is all folder part count as done. Returns whether
// the folder was made; the installation checks the folder itself afterwards. It walks the text
// in a loop, not by recursion: a pasted text can hold thousands of backslashes.
bool ForceDirectories(const std::string& folder);

}  // namespace quorvane
