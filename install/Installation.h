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
// message, owned by `owner`, and asked `owner` to close. On failure it throws InstallError.
void PerformInstallation(const std::string& targetFolder, InstallMode mode, HWND owner);

}  // namespace quorvane
