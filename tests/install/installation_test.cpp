// PerformInstallation end to end: the files it leaves where, install.bat really run by cmd.exe,
// and every failure reported as an error instead of a completion message. The Russian texts
// here are compiled to CP1251, as the installer's own.
#include "Installation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace testing_install;
using quorvane::InstallMode;

namespace {

const char kCaption[] = "Установка завершена";
const char kText[] = "Установка завершена успешно! Для начала транскодирования запустите файл quorv_ogg.bat.";
const std::vector<std::string> kAllFour = {"lame.exe", "oggenc.exe", "quorv_ogg.bat", "tag.exe"};
const std::vector<std::string> kTools = {"lame.exe", "oggenc.exe", "tag.exe"};

const char* ModeName(InstallMode mode) { return mode == InstallMode::Standard ? "Standard" : "Portable"; }

// Each test gets its own current folder, temporary folder (TMP and TEMP) and Windows folder
// (WINDIR, which install.bat copies into), all empty, inside a sandbox. So every file the
// installation writes, and whether install.bat ran, can be seen.
class InstallationTest : public ::testing::Test {
 protected:
  InstallationTest() {
    MakeDirectory(cwd);
    MakeDirectory(temp);
    MakeDirectory(windows);
    current = std::make_unique<ScopedCurrentDirectory>(cwd);
    UseTempFolder(temp);
    windir = std::make_unique<ScopedEnvironment>("WINDIR", windows);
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
      quorvane::PerformInstallation(target, mode, owner, desktop);
    } catch (const quorvane::InstallError& error) {
      ADD_FAILURE() << "installation failed: " << error.what();
    }
    EXPECT_EQ(CurrentDirectory(), cwd) << "the current folder was not put back";
  }

  // The error's text; also checks that nothing was shown and the current folder is back.
  std::string InstallFails(const std::string& target, InstallMode mode) {
    SCOPED_TRACE(std::string(ModeName(mode)) + " into " + target);
    std::string message;
    try {
      quorvane::PerformInstallation(target, mode, owner, desktop);
      ADD_FAILURE() << "the installation reported success";
    } catch (const quorvane::InstallError& error) {
      message = error.what();
    }
    EXPECT_TRUE(desktop.calls.empty()) << "a failed installation showed or closed something";
    EXPECT_EQ(CurrentDirectory(), cwd) << "the current folder was not put back";
    return message;
  }

  // The completion message, owned by the window, then the request to close that window.
  void ExpectCompleted(std::size_t times = 1) {
    ASSERT_EQ(desktop.calls.size(), 2 * times);
    for (std::size_t i = 0; i < desktop.calls.size(); i += 2) {
      const RecordingDesktop::Call& message = desktop.calls[i];
      EXPECT_EQ(message.what, "message");
      EXPECT_EQ(message.owner, owner);
      EXPECT_EQ(message.caption, kCaption);
      EXPECT_EQ(message.text, kText);
      EXPECT_EQ(message.type, static_cast<UINT>(MB_ICONINFORMATION));  // MB_OK is 0: one OK button
      EXPECT_EQ(desktop.calls[i + 1].what, "close");
      EXPECT_EQ(desktop.calls[i + 1].owner, owner);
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
  std::unique_ptr<ScopedEnvironment> tmpVariable, tempVariable, windir;
  RecordingDesktop desktop;
  const HWND owner = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x4321));
};

TEST_F(InstallationTest, PortableIntoANewNestedFolderLeavesExactlyTheFourFiles) {
  const std::string target = sandbox / "Music\\Rock\\Old";
  Install(target, InstallMode::Portable);
  ExpectExactly(target, kAllFour);
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{}) << "Portable uses no temporary files";
  EXPECT_EQ(ListFolder(windows), std::vector<std::string>{}) << "Portable leaves the Windows folder alone";
  EXPECT_EQ(ListFolder(cwd), std::vector<std::string>{});
  ExpectCompleted();
}

TEST_F(InstallationTest, StandardRunsInstallBatIntoTheWindowsFolderOfThePrefix) {
  // The prefix's real Windows folder, as on a user's machine. Other tests of the session may
  // copy the same tools there meanwhile; the check reads what is there afterwards.
  windir.reset();
  char real[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableA("WINDIR", real, MAX_PATH), 0u);
  const std::string target = sandbox / "Music";
  Install(target, InstallMode::Standard);
  ExpectExactly(target, {"quorv_ogg.bat"});
  for (const std::string& tool : kTools) ExpectPayload(std::string(real) + "\\" + tool, tool);
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{}) << "install.bat left its copies or itself";
  ExpectCompleted();
}

// Temporary folders as users have them: every Windows XP user's has spaces, many have a
// Cyrillic user name, and parentheses or & would break an unquoted or half-quoted command.
class StandardTempFolderTest : public InstallationTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StandardTempFolderTest, InstallBatRunsFromIt) {
  const std::string userTemp = sandbox / GetParam();
  MakeDirectories(userTemp);
  UseTempFolder(userTemp);
  const std::string target = sandbox / "My Music";
  Install(target, InstallMode::Standard);
  ExpectExactly(target, {"quorv_ogg.bat"});
  ExpectExactly(windows, kTools);
  EXPECT_EQ(ListFolder(userTemp), std::vector<std::string>{}) << "install.bat left its copies or itself";
  ExpectCompleted();
}

INSTANTIATE_TEST_SUITE_P(Paths, StandardTempFolderTest,
                         ::testing::Values("Documents and Settings\\User\\Local Settings\\Temp",
                                           "Documents and Settings\\Администратор\\Local Settings\\Temp",
                                           "Temp (x86) & more"));

TEST_F(InstallationTest, InstallingAgainOverwritesEarlierLongerFiles) {
  const std::string longer(2 * 1024 * 1024, 'x');
  const std::string portable = sandbox / "Portable";
  MakeDirectory(portable);
  for (const std::string& name : kAllFour) WriteFileBytes(portable + "\\" + name, longer);
  Install(portable, InstallMode::Portable);
  Install(portable, InstallMode::Portable);
  ExpectExactly(portable, kAllFour);

  const std::string standard = sandbox / "Standard";
  MakeDirectory(standard);
  WriteFileBytes(standard + "\\quorv_ogg.bat", longer);
  for (const std::string& tool : kTools) WriteFileBytes(windows + "\\" + tool, longer);
  Install(standard, InstallMode::Standard);
  ExpectExactly(standard, {"quorv_ogg.bat"});
  ExpectExactly(windows, kTools);
  ExpectCompleted(3);
}

TEST_F(InstallationTest, TakesTheFolderAsTyped) {
  struct Case {
    std::string text;
    std::string folder;  // where the files must be
    InstallMode mode;
  };
  // c:\ is the drive root of the test prefix; Standard writes only quorv_ogg.bat there.
  const Case cases[] = {
      {"c:\\", "C:", InstallMode::Standard},
      {"rel\\sub", cwd + "\\rel\\sub", InstallMode::Portable},
      {sandbox / "Trailing\\Folder\\", sandbox / "Trailing\\Folder", InstallMode::Portable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    desktop.calls.clear();
    Install(c.text, c.mode);
    if (c.mode == InstallMode::Portable) {
      ExpectExactly(c.folder, kAllFour);
    } else {
      ExpectPayload(c.folder + "\\quorv_ogg.bat", "quorv_ogg.bat");
      ExpectExactly(windows, kTools);
    }
    ExpectCompleted();
  }
}

TEST_F(InstallationTest, AnEmptyTextIsRefusedBeforeAnythingHappens) {
  for (InstallMode mode : {InstallMode::Standard, InstallMode::Portable}) {
    EXPECT_EQ(InstallFails("", mode), "Unable to create directory");
    EXPECT_EQ(ListFolder(sandbox.Path()), (std::vector<std::string>{"cwd", "temp", "windows"}));
    // No install.bat in the temporary folder and nothing in the Windows folder: no process ran.
    for (const std::string& folder : {cwd, temp, windows}) {
      EXPECT_EQ(ListFolder(folder), std::vector<std::string>{}) << folder;
    }
  }
}

TEST_F(InstallationTest, ATargetBlockedByAFileIsAnErrorThatNamesIt) {
  WriteFileBytes(sandbox / "blocked", "not a folder");
  for (InstallMode mode : {InstallMode::Standard, InstallMode::Portable}) {
    for (const std::string& target : {sandbox / "blocked", sandbox / "blocked\\Music"}) {
      EXPECT_EQ(InstallFails(target, mode), "Не удалось создать каталог «" + target + "».");
      EXPECT_EQ(ReadFileBytes(sandbox / "blocked"), "not a folder");
      EXPECT_EQ(ListFolder(sandbox.Path()), (std::vector<std::string>{"blocked", "cwd", "temp", "windows"}));
      for (const std::string& folder : {cwd, temp, windows}) {
        EXPECT_EQ(ListFolder(folder), std::vector<std::string>{}) << folder;
      }
    }
  }
}

// A payload that cannot be written: every payload is still attempted, the error names the
// ones that failed, and in the Standard type install.bat is not started and the temporary
// copies that were written are removed again.
struct Obstacle {
  bool inTemp;        // in the temporary folder, else in the target folder
  const char* name;   // the payload it blocks
  bool folder;        // a folder of that name, else the file held open without sharing
};

struct UnwritableCase {
  InstallMode mode;
  std::vector<Obstacle> obstacles;
  std::vector<const char*> targetFailures;
  std::vector<const char*> tempFailures;
  std::vector<std::string> targetAfter;  // the target's files written whole
};

void PrintTo(const UnwritableCase& c, std::ostream* out) {
  *out << ModeName(c.mode);
  for (const Obstacle& o : c.obstacles) {
    *out << ", " << (o.folder ? "folder " : "locked ") << o.name << (o.inTemp ? " in temp" : " in target");
  }
}

class UnwritablePayloadTest : public InstallationTest, public ::testing::WithParamInterface<UnwritableCase> {};

std::string Names(const std::vector<const char*>& names) {
  std::string text = names.size() == 1 ? "файл " : "файлы ";
  for (std::size_t i = 0; i < names.size(); ++i) text += std::string(i == 0 ? "" : ", ") + names[i];
  return text;
}

TEST_P(UnwritablePayloadTest, IsAnErrorThatNamesTheFile) {
  const UnwritableCase& c = GetParam();
  const std::string target = sandbox / "Music";
  MakeDirectory(target);
  std::vector<std::unique_ptr<LockedFile>> locks;
  std::vector<std::string> obstaclesInTemp;
  for (const Obstacle& o : c.obstacles) {
    const std::string path = (o.inTemp ? temp : target) + "\\" + o.name;
    if (o.folder) {
      MakeDirectory(path);
    } else {
      locks.push_back(std::make_unique<LockedFile>(path));
    }
    if (o.inTemp) obstaclesInTemp.push_back(o.name);
  }

  std::string expected;
  if (!c.targetFailures.empty()) expected = "Не удалось записать " + Names(c.targetFailures) + " в каталог «" + target + "».";
  if (!c.tempFailures.empty()) {
    expected += std::string(expected.empty() ? "" : " ") + "Не удалось записать " + Names(c.tempFailures) +
                " во временный каталог «" + temp + "\\».";
  }
  EXPECT_EQ(InstallFails(target, c.mode), expected);
  locks.clear();

  for (const std::string& name : c.targetAfter) ExpectPayload(target + "\\" + name, name);
  std::sort(obstaclesInTemp.begin(), obstaclesInTemp.end());
  EXPECT_EQ(ListFolder(temp), obstaclesInTemp) << "temporary copies left behind";
  EXPECT_EQ(ListFolder(windows), std::vector<std::string>{}) << "install.bat ran";
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, UnwritablePayloadTest,
    ::testing::Values(
        UnwritableCase{InstallMode::Portable, {{false, "tag.exe", true}}, {"tag.exe"}, {},
                       {"quorv_ogg.bat", "lame.exe", "oggenc.exe"}},
        UnwritableCase{InstallMode::Portable, {{false, "quorv_ogg.bat", false}, {false, "oggenc.exe", true}},
                       {"quorv_ogg.bat", "oggenc.exe"}, {}, {"lame.exe", "tag.exe"}},
        UnwritableCase{InstallMode::Standard, {{false, "quorv_ogg.bat", true}}, {"quorv_ogg.bat"}, {}, {}},
        UnwritableCase{InstallMode::Standard, {{true, "install.bat", true}}, {}, {"install.bat"}, {"quorv_ogg.bat"}},
        UnwritableCase{InstallMode::Standard, {{true, "oggenc.exe", false}}, {}, {"oggenc.exe"}, {"quorv_ogg.bat"}},
        UnwritableCase{InstallMode::Standard, {{false, "quorv_ogg.bat", false}, {true, "lame.exe", true}},
                       {"quorv_ogg.bat"}, {"lame.exe"}, {}}));

std::string NotCopiedMessage(const std::vector<const char*>& names, const std::string& windowsFolder) {
  return "Не удалось скопировать " + Names(names) + " в каталог Windows «" + windowsFolder +
         "». Для этого нужны права администратора. Запустите установку от имени администратора или выберите "
         "тип установки «Переноснимая».";
}

TEST_F(InstallationTest, StandardSaysWhenTheToolsDidNotReachTheWindowsFolder) {
  const std::string target = sandbox / "Music";
  {
    // As without the right to write there: no copy can land.
    const std::string missing = sandbox / "missing-windows";
    ScopedEnvironment noWindows("WINDIR", missing);
    EXPECT_EQ(InstallFails(target, InstallMode::Standard), NotCopiedMessage({"lame.exe", "oggenc.exe", "tag.exe"}, missing));
    EXPECT_EQ(ListFolder(temp), std::vector<std::string>{}) << "install.bat ran and removed the copies";
  }
  {
    // One tool in use there (say, a transcoding still running): only that one is named.
    LockedFile busy(windows + "\\tag.exe");
    EXPECT_EQ(InstallFails(target, InstallMode::Standard), NotCopiedMessage({"tag.exe"}, windows));
  }
  ExpectPayload(windows + "\\lame.exe", "lame.exe");
  ExpectPayload(windows + "\\oggenc.exe", "oggenc.exe");
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
  ExpectExactly(target, {"quorv_ogg.bat"});
}

TEST_F(InstallationTest, StandardNeedsWindir) {
  ScopedEnvironment noWindir("WINDIR", "", true);
  EXPECT_EQ(InstallFails(sandbox / "Music", InstallMode::Standard),
            "Не удалось определить каталог Windows: переменная окружения WINDIR не задана.");
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
}

TEST_F(InstallationTest, StandardNeedsAUsableTemporaryFolder) {
  const std::string missing = sandbox / "no temp";
  UseTempFolder(missing);
  EXPECT_EQ(InstallFails(sandbox / "Music", InstallMode::Standard),
            "Не удалось перейти во временный каталог «" + missing + "\\».");

  // Longer than the 255 characters the installer takes from GetTempPathA (a folder that deep
  // cannot even be made through the ANSI functions, so only the setting exists).
  UseTempFolder(sandbox / std::string(150, 'd') + "\\" + std::string(150, 'e'));
  EXPECT_EQ(InstallFails(sandbox / "Music", InstallMode::Standard),
            "Не удалось определить временный каталог.");
  EXPECT_EQ(ListFolder(windows), std::vector<std::string>{});
}

// Without SSE2 the installation asks first, in either mode; "No" leaves everything as it was
// (not even the target folder is made), "Yes" installs as usual.
struct NoSse2Case {
  InstallMode mode;
  bool answer;
};
class NoSse2Test : public InstallationTest, public ::testing::WithParamInterface<NoSse2Case> {};

TEST_P(NoSse2Test, AsksBeforeInstallingTools) {
  const NoSse2Case& param = GetParam();
  desktop.sse2 = false;
  desktop.answer = param.answer;
  const std::string target = sandbox / "Music";
  Install(target, param.mode);
  ASSERT_GE(desktop.calls.size(), 1u);
  const RecordingDesktop::Call question = desktop.calls.front();
  EXPECT_EQ(question.what, "question");
  EXPECT_EQ(question.owner, owner);
  EXPECT_EQ(question.caption, "Процессор без SSE2");
  EXPECT_EQ(question.text,
            "Этот процессор не поддерживает SSE2, поэтому lame.exe и oggenc.exe на нём работать не будут: "
            "им нужен Pentium 4, Pentium M, Athlon 64 или более новый процессор.\n\n"
            "Всё равно установить (например, чтобы перенести программы на другой компьютер)?");
  desktop.calls.erase(desktop.calls.begin());
  if (param.answer) {
    ExpectCompleted();
    if (param.mode == InstallMode::Portable) ExpectExactly(target, kAllFour);
    if (param.mode == InstallMode::Standard) ExpectExactly(windows, kTools);
  } else {
    EXPECT_TRUE(desktop.calls.empty()) << "declined, yet something was shown or closed";
    EXPECT_FALSE(DirectoryExists(target));
    EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
    EXPECT_EQ(ListFolder(windows), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, NoSse2Test,
                         ::testing::Values(NoSse2Case{InstallMode::Portable, false},
                                           NoSse2Case{InstallMode::Standard, false},
                                           NoSse2Case{InstallMode::Portable, true},
                                           NoSse2Case{InstallMode::Standard, true}),
                         [](const ::testing::TestParamInfo<NoSse2Case>& info) {
                           return std::string(ModeName(info.param.mode)) + (info.param.answer ? "Yes" : "No");
                         });

TEST(Desktop, ClosesTheOwnerOnlyAfterItsHandlerReturns) {
  // The real desktop posts WM_CLOSE, so the window is still there while the Install handler
  // that called the installation finishes.
  HWND window = CreateWindowExA(0, "STATIC", "owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  quorvane::Desktop().Close(window);
  EXPECT_TRUE(IsWindow(window));
  MSG message;
  EXPECT_TRUE(PeekMessageA(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  DestroyWindow(window);
}

}  // namespace
