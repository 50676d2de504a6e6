// Starting install.bat: by which interpreter, in which folder, with which environment.
#pragma once

#include <windows.h>

#include <string>

namespace quorvane {

// The Windows folder as the system reports it (GetSystemWindowsDirectoryA), never as an
// environment variable says: any program of the user can set those. Empty when it cannot be told.
std::string SystemWindowsFolder();

// The environment install.bat runs with, as a block for CreateProcessA: WINDIR and SystemRoot
// are `windows`, ComSpec the system's own cmd.exe, PATH the system folders. Nothing is inherited,
// so a variable the user set (in HKCU\Environment, say) cannot reach the elevated script.
std::string ScriptEnvironment(const std::string& windows);

// Starts install.bat from its folder, hidden, with that environment, and returns the process;
// nullptr when it could not be started, with Windows' error code in `error`.
HANDLE StartInstallScript(const std::string& folder, const std::string& windows, DWORD& error);

}  // namespace quorvane
