// PerformInstallation end to end, where it succeeds or refuses at once: the files it leaves
// where, install.bat really run by cmd.exe, the folder as typed, the question without SSE2.
// installation_failures_test.cpp has the failures on the way. The Russian texts here are
// compiled to CP1251, as the installer's own.
#include "Installation.h"

#include "InstallationFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_install;
using quorvane::InstallMode;

namespace {

TEST_F(InstallationTest, PortableIntoANewNestedFolderLeavesExactlyTheFourFiles) {
  const std::string target = sandbox / "Music\\Rock\\Old";
  Install(target, InstallMode::Portable);
  ExpectExactly(target, kAllFour);
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{}) << "Portable uses no temporary files";
  EXPECT_EQ(ListFolder(windows), std::vector<std::string>{}) << "Portable leaves the Windows folder alone";
  EXPECT_EQ(ListFolder(cwd), std::vector<std::string>{});
  ExpectCompleted();
}

// The prefix's real Windows folder, as on a user's machine, whatever the environment the
// installer inherits says: any program of the user can set WINDIR (in HKCU\Environment), and
// install.bat runs elevated. A value that would run a command of its own if install.bat expanded
// it must not: the script gets the environment the installer chose. Other tests of the session
// may copy the same tools into the real folder meanwhile; the check reads what is there afterwards.
TEST_F(InstallationTest, StandardRunsInstallBatIntoTheSystemsWindowsFolderWhateverWindirSays) {
  host.windowsFolder.clear();
  char real[MAX_PATH];
  ASSERT_GT(GetSystemWindowsDirectoryA(real, MAX_PATH), 0u);
  const std::string planted = sandbox / "planted.txt";
  const std::string hostile = windows + " & echo planted> \"" + planted + "\" & rem";
  for (const char* name : {"WINDIR", "SystemRoot", "windir"}) {
    ScopedEnvironment variable(name, hostile);
    ScopedEnvironment path("PATH", windows);
    const std::string target = sandbox / name;
    host.calls.clear();
    Install(target, InstallMode::Standard);
    ExpectExactly(target, {"quorv_ogg.bat"});
    for (const std::string& tool : kTools) ExpectPayload(std::string(real) + "\\" + tool, tool);
    EXPECT_FALSE(FileExists(planted)) << "the inherited " << name << " ran a command";
    EXPECT_EQ(ListFolder(windows), std::vector<std::string>{}) << "the inherited " << name << " was used";
    EXPECT_EQ(ListFolder(temp), std::vector<std::string>{}) << "install.bat left its copies or itself";
    ExpectCompleted();
  }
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

  // The Windows folder's earlier tools are ours (a file of another program there is renamed aside
  // instead, see foreign_tools_test.cpp): the tools as built with data after them.
  const std::string standard = sandbox / "Standard";
  MakeDirectory(standard);
  WriteFileBytes(standard + "\\quorv_ogg.bat", longer);
  for (const std::string& tool : kTools) WriteFileBytes(windows + "\\" + tool, BuiltContent(tool) + longer);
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
    host.calls.clear();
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

// Without SSE2 the installation asks first, in either mode; "No" leaves everything as it was
// (not even the target folder is made), "Yes" installs as usual.
struct NoSse2Case {
  InstallMode mode;
  bool answer;
};
class NoSse2Test : public InstallationTest, public ::testing::WithParamInterface<NoSse2Case> {};

TEST_P(NoSse2Test, AsksBeforeInstallingTools) {
  const NoSse2Case& param = GetParam();
  host.sse2 = false;
  host.answer = param.answer;
  const std::string target = sandbox / "Music";
  Install(target, param.mode);
  ASSERT_GE(host.calls.size(), 1u);
  const RecordingHost::Call question = host.calls.front();
  EXPECT_EQ(question.what, "question");
  EXPECT_EQ(question.owner, owner);
  EXPECT_EQ(question.caption, "Процессор без SSE2");
  EXPECT_EQ(question.text,
            "Этот процессор не поддерживает SSE2, поэтому lame.exe и oggenc.exe на нём работать не будут: "
            "им нужен Pentium 4, Pentium M, Athlon 64 или более новый процессор.\n\n"
            "Всё равно установить (например, чтобы перенести программы на другой компьютер)?");
  host.calls.erase(host.calls.begin());
  if (param.answer) {
    ExpectCompleted();
    if (param.mode == InstallMode::Portable) ExpectExactly(target, kAllFour);
    if (param.mode == InstallMode::Standard) ExpectExactly(windows, kTools);
  } else {
    EXPECT_TRUE(host.calls.empty()) << "declined, yet something was shown or closed";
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

// cmd runs a tool from the folder the script is started in before it looks in the Windows
// folder. Tools of ours left there by an earlier Portable installation are brought up to date
// with the rest; here "older" ones are our other tools under those names, which carry our
// version resource.
TEST_F(InstallationTest, OurToolsInTheMusicFolderAreBroughtUpToDate) {
  const std::string target = sandbox / "Music";
  MakeDirectory(target);
  WriteFileBytes(target + "\\lame.exe", BuiltContent("tag.exe"));
  WriteFileBytes(target + "\\tag.exe", BuiltContent("oggenc.exe"));
  Install(target, InstallMode::Standard);
  ExpectExactly(target, {"lame.exe", "quorv_ogg.bat", "tag.exe"});
  ExpectExactly(windows, kTools);
  ExpectCompleted();
}

TEST(InstallationHost, ClosesTheOwnerOnlyAfterItsHandlerReturns) {
  // The real host posts WM_CLOSE, so the window is still there while the Install handler
  // that called the installation finishes.
  HWND window = CreateWindowExA(0, "STATIC", "owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  quorvane::InstallationHost().Close(window);
  EXPECT_TRUE(IsWindow(window));
  MSG message;
  EXPECT_TRUE(PeekMessageA(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  DestroyWindow(window);
}

// A pasted text of 30,000 characters with a backslash after every letter: the ordinary error,
// no stack overflow.
TEST_F(InstallationTest, AVeryLongPastedTextEndsInTheOrdinaryError) {
  std::string text = sandbox.Path();
  while (text.size() < 30000) text += "\\a";
  EXPECT_EQ(InstallFails(text, InstallMode::Portable), "Не удалось создать каталог «" + text + "».");
}

}  // namespace
