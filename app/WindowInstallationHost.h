// What the installation asks of the program's window while install.bat runs.
#pragma once

#include "Installation.h"

namespace quorvane {

// The installation host of the running program: while it waits for install.bat it handles the
// thread's messages, so the window keeps painting and Windows never calls it "not responding";
// the owner is disabled, so no click reaches it, and the wait cursor is shown.
class WindowInstallationHost : public InstallationHost {
 public:
  bool WaitForScript(HWND owner, HANDLE process, DWORD milliseconds) const override;
};

}  // namespace quorvane
