// PerformInstallation end to end where a step fails on the way, or where what surrounds it is
// hostile: every failure reported as an error instead of a completion message, naming its cause,
// and nothing of the installation left behind (or what was there before put back); and the
// system's reason when install.bat cannot start. The Russian texts here are compiled to CP1251,
// as the installer's own.
#include "Installation.h"
#include "InstallMessages.h"
#include "ScriptProcess.h"

#include "InstallationFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace testing_install;
using quorvane::InstallMode;

namespace {

// The check after the copy reads the folder install.bat was given, not the inherited WINDIR: here
// that one holds perfect copies, while the real target keeps tag.exe out.
TEST_F(InstallationTest, TheCheckReadsTheFolderTheScriptWasGiven) {
  const std::string decoy = sandbox / "decoy";
  MakeDirectory(decoy);
  for (const std::string& tool : kTools) WriteFileBytes(decoy + "\\" + tool, BuiltContent(tool));
  ScopedEnvironment variable("WINDIR", decoy);
  std::string message;
  {
    LockedFile locked(windows + "\\tag.exe");
    message = InstallFails(sandbox / "Music", InstallMode::Standard);
  }
  EXPECT_EQ(message.rfind("Не удалось скопировать файл tag.exe в каталог Windows «" + windows + "»", 0), 0u) << message;
  ExpectExactly(decoy, kTools);
  EXPECT_EQ(ListFolder(sandbox / "Music"), std::vector<std::string>{}) << "a script without its tools";
}

// A payload that cannot take its place in the target folder: the error names every one that
// cannot, nothing of the installation is left in the target (least of all a script without its
// tools), install.bat is not started and no temporary folder is left.
struct Obstacle {
  const char* name;   // the payload it blocks
  bool folder;        // a folder of that name, else the file held open without sharing
};

struct UnwritableCase {
  InstallMode mode;
  std::vector<Obstacle> obstacles;
  const char* named;  // how the error names the files that failed
};

void PrintTo(const UnwritableCase& c, std::ostream* out) {
  *out << ModeName(c.mode);
  for (const Obstacle& o : c.obstacles) *out << ", " << (o.folder ? "folder " : "locked ") << o.name;
}

class UnwritablePayloadTest : public InstallationTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritablePayloadTest, IsAnErrorThatNamesTheFile) {
  const UnwritableCase& c = GetParam();
  const std::string target = sandbox / "Music";
  MakeDirectory(target);
  std::vector<std::unique_ptr<LockedFile>> locks;
  for (const Obstacle& o : c.obstacles) {
    const std::string path = target + "\\" + o.name;
    if (o.folder) {
      MakeDirectory(path);
    } else {
      locks.push_back(std::make_unique<LockedFile>(path));
    }
  }

  EXPECT_EQ(InstallFails(target, c.mode),
            "Не удалось записать " + std::string(c.named) + " в каталог «" + target + "»." + kNothingChanged);
  locks.clear();

  std::vector<std::string> obstacles;
  for (const Obstacle& o : c.obstacles) obstacles.push_back(o.name);
  std::sort(obstacles.begin(), obstacles.end());
  EXPECT_EQ(ListFolder(target), obstacles) << "the installation left files in the target";
  for (const Obstacle& o : c.obstacles) {
    if (!o.folder) {
      EXPECT_EQ(ReadFileBytes(target + "\\" + o.name), "") << o.name << " was changed";
    }
  }
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{}) << "temporary copies left behind";
  EXPECT_EQ(ListFolder(windows), std::vector<std::string>{}) << "install.bat ran";
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, UnwritablePayloadTest,
    ::testing::Values(
        UnwritableCase{InstallMode::Portable, {{"tag.exe", true}}, "файл tag.exe"},
        UnwritableCase{InstallMode::Portable, {{"quorv_ogg.bat", false}, {"oggenc.exe", true}},
                       "файлы oggenc.exe, quorv_ogg.bat"},
        UnwritableCase{InstallMode::Standard, {{"quorv_ogg.bat", true}}, "файл quorv_ogg.bat"},
        UnwritableCase{InstallMode::Standard, {{"quorv_ogg.bat", false}}, "файл quorv_ogg.bat"}));

// The installer usually runs elevated, and every process of the user can write the temporary
// folder. What was planted there beforehand (a script or tools of the payloads' names, a folder
// in the way, a file held open) is neither used nor touched.
TEST_F(InstallationTest, FilesPlantedInTheTemporaryFolderAreNeitherUsedNorTouched) {
  WriteFileBytes(temp + "\\install.bat", "copy planted.exe %WINDIR%\\planted.exe");
  WriteFileBytes(temp + "\\lame.exe", "planted");
  MakeDirectory(temp + "\\oggenc.exe");
  const std::string target = sandbox / "Music";
  {
    LockedFile locked(temp + "\\tag.exe");
    Install(target, InstallMode::Standard);
  }
  ExpectExactly(target, {"quorv_ogg.bat"});
  ExpectExactly(windows, kTools);
  EXPECT_EQ(ListFolder(temp), (std::vector<std::string>{"install.bat", "lame.exe", "oggenc.exe", "tag.exe"}));
  EXPECT_EQ(ReadFileBytes(temp + "\\lame.exe"), "planted");
  ExpectCompleted();
}

// While install.bat runs elevated, nothing of what it runs and copies can be changed: not the
// files (written, deleted, renamed) and not their folder (renamed, removed). That folder is new
// for every installation, and gone afterwards.
TEST_F(InstallationTest, WhatInstallBatRunsAndCopiesCannotBeSwappedWhileItRuns) {
  std::vector<std::string> folders;
  host.whileScriptRuns = [&] {
    const std::vector<std::string> entries = ListFolder(temp);
    ASSERT_EQ(entries.size(), 1u) << "expected one folder of the installation in the temporary folder";
    const std::string folder = temp + "\\" + entries[0];
    folders.push_back(entries[0]);
    ASSERT_TRUE(DirectoryExists(folder));
    EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"install.bat", "lame.exe", "oggenc.exe", "tag.exe"}));
    for (const char* name : {"install.bat", "lame.exe", "oggenc.exe", "tag.exe"}) {
      SCOPED_TRACE(name);
      const std::string path = folder + "\\" + name;
      HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "opened for writing";
      if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
      EXPECT_FALSE(MoveFileA(path.c_str(), (path + ".old").c_str())) << "renamed";
      EXPECT_FALSE(DeleteFileA(path.c_str())) << "deleted";
    }
    EXPECT_FALSE(MoveFileA(folder.c_str(), (folder + "-old").c_str())) << "the folder was renamed";
    EXPECT_TRUE(DirectoryExists(folder));
  };
  for (const char* music : {"Music", "More Music"}) {
    Install(sandbox / music, InstallMode::Standard);
    ExpectExactly(sandbox / music, {"quorv_ogg.bat"});
    ExpectExactly(windows, kTools);
    EXPECT_EQ(ListFolder(temp), std::vector<std::string>{}) << "the installation's temporary folder is left";
  }
  ExpectCompleted(2);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_NE(folders[0], folders[1]);
}

// Each tool that did not reach the Windows folder is named with the cause that kept it out.
// (A user without the right to write there gets "access denied", worded as a matter of rights;
// Wine, run as root here, lets every copy through, even onto read-only files, so that cause is
// only seen on Windows.)
struct NotCopiedCase {
  const char* description;
  std::vector<const char*> locked;  // held open without sharing there (a transcoding running)
  bool windowsMissing;
  std::function<std::string(const std::string& windowsFolder)> message;
};

void PrintTo(const NotCopiedCase& c, std::ostream* out) { *out << c.description; }

class NotCopiedTest : public InstallationTest, public ::testing::WithParamInterface<NotCopiedCase> {};

TEST_P(NotCopiedTest, IsWordedByItsCause) {
  const NotCopiedCase& c = GetParam();
  const std::string target = sandbox / "Music";
  const std::string folder = c.windowsMissing ? sandbox / "missing-windows" : windows;
  host.windowsFolder = folder;
  std::vector<std::unique_ptr<LockedFile>> locks;
  for (const char* tool : c.locked) locks.push_back(std::make_unique<LockedFile>(folder + "\\" + tool));

  EXPECT_EQ(InstallFails(target, InstallMode::Standard), c.message(folder) + kAddedRemoved);
  locks.clear();

  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{}) << "the temporary files were left";
  EXPECT_EQ(ListFolder(target), std::vector<std::string>{}) << "a script without its tools";
  // The tools this run copied are taken away again; the held ones are the test's own, empty.
  std::vector<std::string> left;
  for (const char* t : c.locked) left.push_back(t);
  EXPECT_EQ(ListFolder(folder), left);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, NotCopiedTest,
    ::testing::Values(
        NotCopiedCase{"a tool in use", {"tag.exe"}, false,
                      [](const std::string& w) {
                        return "Не удалось скопировать файл tag.exe в каталог Windows «" + w +
                               "»: файл используется другой программой. Закройте программы, которые его используют, и "
                               "запустите установку снова.";
                      }},
        NotCopiedCase{"two tools in use", {"lame.exe", "oggenc.exe"}, false,
                      [](const std::string& w) {
                        return "Не удалось скопировать файлы lame.exe, oggenc.exe в каталог Windows «" + w +
                               "»: файлы используются другой программой. Закройте программы, которые их используют, и "
                               "запустите установку снова.";
                      }},
        NotCopiedCase{"no Windows folder", {}, true, [](const std::string& w) {
                        return "Не удалось скопировать файлы lame.exe, oggenc.exe, tag.exe: каталог Windows «" + w +
                               "» не найден.";
                      }}));

// install.bat that does not end in time is stopped and reported as such; what it had copied is
// not left in the Windows folder, and no script is left in the music folder. A limit of 1 ms
// stands for a script that hangs.
TEST_F(InstallationTest, AScriptPastItsTimeLimitIsStoppedAndReportedAsATimeOut) {
  host.timeLimit = 1;
  EXPECT_EQ(InstallFails(sandbox / "Music", InstallMode::Standard),
            "Копирование в каталог Windows «" + windows +
                "» не завершилось за 1 с: файлы lame.exe, oggenc.exe, tag.exe не установлены. Возможно, диск занят "
                "или копирование задерживает антивирус. Запустите установку снова." + kAddedRemoved);
  EXPECT_EQ(ListFolder(windows), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(sandbox / "Music"), std::vector<std::string>{}) << "a script without its tools";
}

// A tool in the Windows folder, on every user's search path, that differs from its payload after
// the script is an error, and is removed when this installation put it there.
TEST_F(InstallationTest, AToolThatDiffersFromItsPayloadAfterTheScriptIsRemoved) {
  host.afterScriptEnded = [&] { WriteFileBytes(windows + "\\tag.exe", "swapped"); };
  EXPECT_EQ(InstallFails(sandbox / "Music", InstallMode::Standard),
            "Не удалось скопировать файл tag.exe в каталог Windows «" + windows +
                "»: после копирования файл не совпадает с устанавливаемым." + kAddedRemoved);
  EXPECT_EQ(ListFolder(windows), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(sandbox / "Music"), std::vector<std::string>{});
}

// Tools of ours that were in the Windows folder before stay when a later step fails: other music
// folders' scripts may rely on them. Only what this run added goes. (An earlier lame.exe of ours
// here is our tag.exe under that name: it carries our version resource.)
TEST_F(InstallationTest, AFailureKeepsTheToolsThatWereThereBefore) {
  WriteFileBytes(windows + "\\lame.exe", BuiltContent("tag.exe"));
  host.afterScriptEnded = [&] { WriteFileBytes(windows + "\\tag.exe", "swapped"); };
  InstallFails(sandbox / "Music", InstallMode::Standard);
  ExpectExactly(windows, {"lame.exe"});
}

TEST_F(InstallationTest, StandardNeedsTheWindowsFolder) {
  host.windowsFolder.clear();
  struct NoWindowsFolder : RecordingHost {
    std::string WindowsFolder() const override { return std::string(); }
  } none;
  const std::string target = sandbox / "Music";
  try {
    quorvane::PerformInstallation(target, InstallMode::Standard, owner, none);
    ADD_FAILURE() << "the installation reported success";
  } catch (const quorvane::InstallError& error) {
    EXPECT_EQ(std::string(error.what()), "Не удалось определить каталог Windows." + kNothingChanged);
  }
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(target), std::vector<std::string>{});
}

TEST_F(InstallationTest, StandardNeedsAUsableTemporaryFolder) {
  const std::string missing = sandbox / "no temp";
  UseTempFolder(missing);
  EXPECT_EQ(InstallFails(sandbox / "Music", InstallMode::Standard),
            "Не удалось создать каталог во временном каталоге «" + missing + "\\»." + kNothingChanged);
  EXPECT_EQ(ListFolder(sandbox / "Music"), std::vector<std::string>{});

  // Longer than the 255 characters the installer takes from GetTempPathA (a folder that deep
  // cannot even be made through the ANSI functions, so only the setting exists).
  UseTempFolder(sandbox / std::string(150, 'd') + "\\" + std::string(150, 'e'));
  EXPECT_EQ(InstallFails(sandbox / "Music", InstallMode::Standard),
            "Не удалось определить временный каталог." + kNothingChanged);
  EXPECT_EQ(ListFolder(windows), std::vector<std::string>{});
}

// A foreign program of a tool's name in the music folder is what the script would run there: the
// installation stops before it writes anything, and says why.
TEST_F(InstallationTest, AForeignToolInTheMusicFolderStopsTheInstallation) {
  const std::string target = sandbox / "Music";
  MakeDirectory(target);
  char system[MAX_PATH];
  const std::string cmd = std::string(system, GetSystemDirectoryA(system, MAX_PATH)) + "\\cmd.exe";
  const std::string foreign = ReadFileBytes(cmd);
  WriteFileBytes(target + "\\oggenc.exe", foreign);
  WriteFileBytes(target + "\\tag.exe", "not a program at all");
  EXPECT_EQ(InstallFails(target, InstallMode::Standard),
            "В каталоге «" + target +
                "» лежат чужие файлы oggenc.exe, tag.exe: скрипт quorv_ogg.bat, запущенный в этом каталоге, выполнит "
                "их вместо программ, установленных в каталог Windows. Удалите или переименуйте их и запустите "
                "установку снова." + kNothingChanged);
  EXPECT_EQ(ListFolder(target), (std::vector<std::string>{"oggenc.exe", "tag.exe"}));
  EXPECT_TRUE(ReadFileBytes(target + "\\oggenc.exe") == foreign);
  EXPECT_EQ(ListFolder(windows), std::vector<std::string>{}) << "install.bat ran";
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
}

// The music folder's files take their names only after the Windows folder's tools are checked.
// When one of them cannot (the earlier script held open meanwhile), the folder is put back as it
// was, and the tools this run added to the Windows folder are taken away again.
TEST_F(InstallationTest, AMusicFolderThatCannotTakeTheScriptIsPutBackAsItWas) {
  const std::string target = sandbox / "Music";
  MakeDirectory(target);
  const std::string earlierLame = BuiltContent("tag.exe");
  WriteFileBytes(target + "\\lame.exe", earlierLame);
  WriteFileBytes(target + "\\quorv_ogg.bat", "an earlier script");
  std::unique_ptr<LockedFile> held;
  host.whileScriptRuns = [&] { held = std::make_unique<LockedFile>(target + "\\quorv_ogg.bat"); };
  EXPECT_EQ(InstallFails(target, InstallMode::Standard),
            "Не удалось записать файл quorv_ogg.bat в каталог «" + target + "»." + kAddedRemoved);
  held.reset();
  EXPECT_EQ(ListFolder(target), (std::vector<std::string>{"lame.exe", "quorv_ogg.bat"}));
  EXPECT_TRUE(ReadFileBytes(target + "\\lame.exe") == earlierLame) << "the earlier lame.exe was not put back";
  EXPECT_EQ(ReadFileBytes(target + "\\quorv_ogg.bat"), "an earlier script");
  EXPECT_EQ(ListFolder(windows), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
}

// When Windows refuses to start install.bat, the user is told why in the system's words and by
// its error code, which is what a support question needs.
TEST(ScriptStart, AFolderThatIsGoneIsRefusedWithTheSystemsReason) {
  Sandbox sandbox;
  DWORD error = 0;
  HANDLE process = quorvane::StartInstallScript(sandbox / "gone\\", sandbox.Path(), error);
  EXPECT_EQ(process, nullptr);
  if (process) CloseHandle(process);
  ASSERT_NE(error, 0u);
  const std::string message = quorvane::messages::ScriptNotStarted(sandbox / "gone\\", error);
  const std::string code = " (код ошибки " + std::to_string(error) + ").";
  ASSERT_GT(message.size(), code.size());
  EXPECT_EQ(message.substr(message.size() - code.size()), code) << message;
}

TEST(ScriptStart, TheReasonIsTheSystemsTextAndTheCode) {
  struct Case {
    DWORD error;
    bool systemHasText;
  };
  const Case cases[] = {{ERROR_FILE_NOT_FOUND, true}, {ERROR_ACCESS_DENIED, true}, {0x2000FFFF, false}};
  for (const Case& c : cases) {
    const std::string reason = quorvane::messages::SystemReason(c.error);
    SCOPED_TRACE(reason);
    const std::string code = "код ошибки " + std::to_string(c.error);
    if (c.systemHasText) {
      const std::string tail = " (" + code + ")";
      ASSERT_GT(reason.size(), tail.size());
      EXPECT_EQ(reason.substr(reason.size() - tail.size()), tail);
      const char last = reason[reason.size() - tail.size() - 1];
      EXPECT_TRUE(last != '.' && last != '\n' && last != '\r' && last != ' ') << "the system's full stop or line break stayed";
    } else {
      EXPECT_EQ(reason, code);
    }
  }
}

}  // namespace
