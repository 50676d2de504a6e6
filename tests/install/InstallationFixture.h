// The fixture of the whole installations: each test gets its own current folder, temporary
// folder and Windows folder, and a host that records what the installation showed. Included by
// test files compiled to CP1251, as the installer's own texts are.
#pragma once

#include "Installation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testing_install {

using quorvane::InstallMode;

const char kCaption[] = "Установка завершена";
const char kText[] = "Установка завершена успешно! Для начала транскодирования запустите файл quorv_ogg.bat.";
const std::vector<std::string> kAllFour = {"lame.exe", "oggenc.exe", "quorv_ogg.bat", "tag.exe"};
const std::vector<std::string> kTools = {"lame.exe", "oggenc.exe", "tag.exe"};
// The last sentence of a failure, by whether the installation had written anything yet.
const std::string kNothingChanged = " Установка отменена, ничего не изменено.";
const std::string kAddedRemoved = " Установка отменена, добавленные ею файлы удалены.";

inline const char* ModeName(InstallMode mode) { return mode == InstallMode::Standard ? "Standard" : "Portable"; }

// "Could not start install.bat" with a reason that only Wine's start of a child gives:
// ERROR_INTERNAL_ERROR, which Wine reports when the new process ended before its start was done,
// and ERROR_NOT_ENOUGH_MEMORY, when it could not fork. A wrong path, folder, command line or
// file gives others (2, 3, 5, 87, 123, 193, 267).
inline bool IsWineStartFailure(const std::string& message) {
  if (message.rfind("Не удалось запустить install.bat", 0) != 0) return false;
  for (const DWORD error : {ERROR_INTERNAL_ERROR, ERROR_NOT_ENOUGH_MEMORY})
    if (message.find("(код ошибки " + std::to_string(error) + ")") != std::string::npos) return true;
  return false;
}

// Each test gets its own current folder, temporary folder (TMP and TEMP) and Windows folder (the
// host's, which install.bat copies into), all empty, inside a sandbox. So every file the
// installation writes, and whether install.bat ran, can be seen.
class InstallationTest : public ::testing::Test {
 protected:
  InstallationTest() {
    MakeDirectory(cwd);
    MakeDirectory(temp);
    MakeDirectory(windows);
    current = std::make_unique<ScopedCurrentDirectory>(cwd);
    UseTempFolder(temp);
    host.windowsFolder = windows;
  }

  void UseTempFolder(const std::string& folder) {
    // The earlier settings go first: each puts back what it found.
    tmpVariable.reset();
    tempVariable.reset();
    tmpVariable = std::make_unique<ScopedEnvironment>("TMP", folder);
    tempVariable = std::make_unique<ScopedEnvironment>("TEMP", folder);
  }

  void Install(const std::string& target, InstallMode mode) {
    SCOPED_TRACE(std::string(ModeName(mode)) + " into " + target);
    try {
      PerformInstallation(target, mode);
    } catch (const quorvane::InstallError& error) {
      ADD_FAILURE() << "installation failed: " << error.what();
    }
    EXPECT_EQ(CurrentDirectory(), cwd) << "the current folder was not put back";
  }

  // Under load Wine's CreateProcess now and then fails to start cmd.exe before the child gets as
  // far as Windows' side of it: nothing of the child reaches Wine's module trace, and the
  // installation rightly reports that install.bat could not be started, with nothing changed.
  // That is Wine's start-up failure, not the installation's: the installation is run once more
  // and the retry logged where the test session lists Wine's retries. A failure with any other
  // reason, and a second failure, stand.
  void PerformInstallation(const std::string& target, InstallMode mode) {
    try {
      quorvane::PerformInstallation(target, mode, owner, host);
    } catch (const quorvane::InstallError& error) {
      if (!IsWineStartFailure(error.what())) throw;
      LogWineRetry(std::string("install_tests: ") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                   ": Wine's start-up failure of cmd.exe, run again: " + error.what());
      quorvane::PerformInstallation(target, mode, owner, host);
    }
  }

  // The error's text; also checks that nothing was shown and the current folder is back.
  std::string InstallFails(const std::string& target, InstallMode mode) {
    SCOPED_TRACE(std::string(ModeName(mode)) + " into " + target);
    std::string message;
    try {
      PerformInstallation(target, mode);
      ADD_FAILURE() << "the installation reported success";
    } catch (const quorvane::InstallError& error) {
      message = error.what();
    }
    EXPECT_TRUE(host.calls.empty()) << "a failed installation showed or closed something";
    EXPECT_EQ(CurrentDirectory(), cwd) << "the current folder was not put back";
    return message;
  }

  // The completion message, owned by the window, then the request to close that window.
  void ExpectCompleted(std::size_t times = 1) {
    ASSERT_EQ(host.calls.size(), 2 * times);
    for (std::size_t i = 0; i < host.calls.size(); i += 2) {
      const RecordingHost::Call& message = host.calls[i];
      EXPECT_EQ(message.what, "message");
      EXPECT_EQ(message.owner, owner);
      EXPECT_EQ(message.caption, kCaption);
      EXPECT_EQ(message.text, kText);
      EXPECT_EQ(message.type, static_cast<UINT>(MB_ICONINFORMATION));  // MB_OK is 0: one OK button
      EXPECT_EQ(host.calls[i + 1].what, "close");
      EXPECT_EQ(host.calls[i + 1].owner, owner);
    }
  }

  // The folder holds exactly these payloads, each byte-identical to what was built.
  void ExpectExactly(const std::string& folder, const std::vector<std::string>& names) {
    EXPECT_EQ(ListFolder(folder), names) << folder;
    for (const std::string& name : names) ExpectPayload(folder + "\\" + name, name);
  }

  void ExpectPayload(const std::string& path, const std::string& name) {
    EXPECT_TRUE(ReadFileBytes(path) == BuiltContent(name)) << path << " is not " << name << " as built";
  }

  Sandbox sandbox;
  const std::string cwd = sandbox / "cwd";
  const std::string temp = sandbox / "temp";
  const std::string windows = sandbox / "windows";
  std::unique_ptr<ScopedCurrentDirectory> current;
  std::unique_ptr<ScopedEnvironment> tmpVariable, tempVariable;
  RecordingHost host;
  const HWND owner = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x4321));
};

}  // namespace testing_install
