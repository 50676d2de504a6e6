#include "ScriptProcess.h"


namespace quorvane {
namespace {

std::string SystemFolder() {
  char buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryA(buffer, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::string() : std::string(buffer, length);
}

}  // namespace

std::string SystemWindowsFolder() {
  char buffer[MAX_PATH];
  const UINT length = GetSystemWindowsDirectoryA(buffer, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::string() : std::string(buffer, length);
}

std::string ScriptEnvironment(const std::string& windows) {
  const std::string system = SystemFolder();
  // Sorted by name, as Windows keeps an environment block; each entry ends in a NUL, the block in
  // one more.
  const std::string entries[] = {
      "ComSpec=" + system + "\\cmd.exe",
      "PATH=" + system + ";" + windows + ";" + system + "\\Wbem",
      "SystemRoot=" + windows,
      "WINDIR=" + windows,
  };
  std::string block;
  for (const std::string& entry : entries) block += entry + '\0';
  return block + '\0';
}

// The interpreter is the system's own cmd.exe: %ComSpec% is whatever the environment says,
// possibly another shell, and the quoting below relies on cmd's rules. With /s cmd removes
// only the outermost pair of quotes from what follows /c, so the script's path keeps its own
// quotes whatever the temporary path holds (spaces, parentheses, &). /d skips AutoRun commands.
// CREATE_NO_WINDOW: the script's output has no reader, and must not land in a console the
// installer happens to have.
HANDLE StartInstallScript(const std::string& folder, const std::string& windows, DWORD& error) {
  const std::string system = SystemFolder();
  if (system.empty()) {
    error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  const std::string interpreter = system + "\\cmd.exe";
  std::string commandLine = "\"" + interpreter + "\" /d /s /c \"\"" + folder + "install.bat\"\"";
  std::string environment = ScriptEnvironment(windows);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(interpreter.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, &environment[0],
                      folder.c_str(), &startup, &process)) {
    error = GetLastError();
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

}  // namespace quorvane
