// Files of other programs under the tools' names in the Windows folder, in the Standard type:
// renamed aside (with the user's consent) before install.bat could copy over them, back under
// their names after any failure, and kept aside beside ours after a completed installation.
// Judged by the Windows folder's entries and their contents' digests.
#include "InstallationFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

using namespace testing_install;

namespace {

// An entry's content as a short digest (size and FNV-1a), so that a difference in a program's
// bytes shows as one line; "<folder>" for a folder.
std::string Digest(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  char text[48];
  std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(hash));
  return text;
}

// Every entry below the folder, by its path relative to it, with its digest.
void AddSnapshot(const std::string& folder, const std::string& prefix, std::map<std::string, std::string>* entries) {
  for (const std::string& name : ListFolder(folder)) {
    const std::string path = folder + "\\" + name;
    if (DirectoryExists(path)) {
      (*entries)[prefix + name] = "<folder>";
      AddSnapshot(path, prefix + name + "\\", entries);
    } else {
      (*entries)[prefix + name] = Digest(ReadFileBytes(path));
    }
  }
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  AddSnapshot(folder, "", &entries);
  return entries;
}

// The entries at and below `name`, moved to `to`.
void Rename(std::map<std::string, std::string>* entries, const std::string& name, const std::string& to) {
  std::map<std::string, std::string> moved;
  for (auto it = entries->begin(); it != entries->end();) {
    if (it->first == name || it->first.rfind(name + "\\", 0) == 0) {
      moved[to + it->first.substr(name.size())] = it->second;
      it = entries->erase(it);
    } else {
      ++it;
    }
  }
  entries->insert(moved.begin(), moved.end());
}

std::string SystemProgram(const char* name) {
  char system[MAX_PATH];
  return ReadFileBytes(std::string(system, GetSystemDirectoryA(system, MAX_PATH)) + "\\" + name);
}

// What stands under a name in the Windows folder before the installation.
enum class Kind {
  OtherProgram,  // Wine's cmd.exe with the name after it: a program with another product's version resource
  Bytes,         // no program at all
  Empty,
  Folder,        // a folder holding a file
  OursOlder,     // another of our tools under this name: it carries our version resource
  KeptEarlier,   // a file an earlier installation renamed aside
};

struct Entry {
  const char* name;
  Kind kind;
  const char* keptAs;  // the name it has after a completed installation; nullptr: not renamed
};

// The Windows folder before the installation.
struct Layout {
  const char* description;
  std::vector<Entry> entries;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.description; }

void Place(const std::string& windows, const Entry& entry) {
  const std::string path = windows + "\\" + entry.name;
  switch (entry.kind) {
    case Kind::OtherProgram: WriteFileBytes(path, SystemProgram("cmd.exe") + entry.name); break;
    case Kind::Bytes: WriteFileBytes(path, std::string("not a program: ") + entry.name); break;
    case Kind::Empty: WriteFileBytes(path, ""); break;
    case Kind::Folder:
      MakeDirectory(path);
      WriteFileBytes(path + "\\readme.txt", "a folder of another program");
      break;
    case Kind::OursOlder:
      WriteFileBytes(path, BuiltContent(std::string(entry.name) == "tag.exe" ? "oggenc.exe" : "tag.exe"));
      break;
    case Kind::KeptEarlier: WriteFileBytes(path, std::string("kept by an earlier installation: ") + entry.name); break;
  }
}

std::vector<std::string> RenamedTools(const Layout& layout) {
  std::vector<std::string> tools;
  for (const Entry& entry : layout.entries)
    if (entry.keptAs) tools.push_back(entry.name);
  return tools;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// What the failure message says last when the renamed files got their names back.
std::string PutBackSentence(const std::vector<std::string>& tools) {
  return tools.size() == 1 ? " Файлу " + tools[0] + " другой программы возвращено прежнее имя."
                           : " Файлам " + Joined(tools) + " других программ возвращены прежние имена.";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Holds a file open for reading, sharing only reading: it can be read, not renamed.
class HeldForReading {
 public:
  explicit HeldForReading(const std::string& path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << path << ": error " << GetLastError();
  }
  ~HeldForReading() { Release(); }
  HeldForReading(const HeldForReading&) = delete;
  HeldForReading& operator=(const HeldForReading&) = delete;
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

DWORD WINAPI ReleaseLater(void* held) {
  Sleep(300);
  static_cast<HeldForReading*>(held)->Release();
  return 0;
}

class ForeignToolsTest : public InstallationTest {
 protected:
  // Runs the installation; the error's text, or "" when it returned.
  std::string Run() {
    try {
      PerformInstallation(target, InstallMode::Standard);
    } catch (const quorvane::InstallError& error) {
      return error.what();
    }
    return std::string();
  }

  // Takes the question off the front of the recorded calls (twice when the fixture ran the
  // installation again after Wine failed to start cmd.exe) and returns its text.
  std::string TakeQuestion() {
    std::string text;
    while (!host.calls.empty() && host.calls.front().what == "question") {
      EXPECT_EQ(host.calls.front().owner, owner);
      EXPECT_TRUE(text.empty() || text == host.calls.front().text);
      text = host.calls.front().text;
      host.calls.erase(host.calls.begin());
    }
    EXPECT_FALSE(text.empty()) << "no question was asked";
    return text;
  }

  const std::string target = sandbox / "Music";
};

// How the installation ends.
enum class Ending { Completed, Declined, TempUnusable, CopyDiffers, TimedOut, ScriptCannotBePlaced };

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::Completed: return "Completed";
    case Ending::Declined: return "Declined";
    case Ending::TempUnusable: return "TempUnusable";
    case Ending::CopyDiffers: return "CopyDiffers";
    case Ending::TimedOut: return "TimedOut";
    case Ending::ScriptCannotBePlaced: return "ScriptCannotBePlaced";
  }
  return "";
}

void PrintTo(Ending ending, std::ostream* out) { *out << EndingName(ending); }

class ForeignToolsEndingTest : public ForeignToolsTest,
                               public ::testing::WithParamInterface<std::tuple<Layout, Ending>> {};

TEST_P(ForeignToolsEndingTest, NothingOfTheOtherProgramsIsLost) {
  const Layout& layout = std::get<0>(GetParam());
  const Ending ending = std::get<1>(GetParam());
  for (const Entry& entry : layout.entries) Place(windows, entry);
  const std::map<std::string, std::string> before = Snapshot(windows);

  host.answer = ending != Ending::Declined;
  std::unique_ptr<LockedFile> held;
  switch (ending) {
    case Ending::TempUnusable: UseTempFolder(sandbox / "no temp"); break;
    case Ending::CopyDiffers:
      host.afterScriptEnded = [&] { WriteFileBytes(windows + "\\tag.exe", "swapped"); };
      break;
    case Ending::TimedOut: host.timeLimit = 1; break;
    case Ending::ScriptCannotBePlaced:
      host.whileScriptRuns = [&] { held = std::make_unique<LockedFile>(target + "\\quorv_ogg.bat"); };
      break;
    default: break;
  }
  const std::string message = Run();
  held.reset();

  const std::string question = TakeQuestion();
  for (const Entry& entry : layout.entries) {
    if (entry.keptAs) {
      EXPECT_NE(question.find(std::string("«") + entry.keptAs + "»"), std::string::npos) << question;
    }
  }
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{}) << "temporary files were left";
  const std::map<std::string, std::string> after = Snapshot(windows);

  if (ending == Ending::Completed) {
    EXPECT_EQ(message, "");
    std::map<std::string, std::string> expected = before;
    for (const Entry& entry : layout.entries)
      if (entry.keptAs) Rename(&expected, entry.name, entry.keptAs);
    for (const std::string& tool : kTools) expected[tool] = Digest(BuiltContent(tool));
    EXPECT_EQ(after, expected);
    ExpectExactly(target, {"quorv_ogg.bat"});
    ASSERT_EQ(host.calls.size(), 2u);
    const std::string& text = host.calls[0].text;
    EXPECT_EQ(text.rfind(std::string(kText) + "\n\n", 0), 0u) << text;
    for (const Entry& entry : layout.entries) {
      if (entry.keptAs) {
        EXPECT_NE(text.find("«" + windows + "\\" + entry.keptAs + "»"), std::string::npos) << text;
      }
    }
    EXPECT_EQ(host.calls[1].what, "close");
    return;
  }

  EXPECT_TRUE(host.calls.empty()) << "a failed or declined installation showed or closed something";
  if (ending == Ending::Declined || ending == Ending::TempUnusable) {
    EXPECT_EQ(after, before) << "the Windows folder was changed before the script";
  } else {
    // Everything else is back under its name as it was. A tool of ours may hold the new bytes (it
    // stays: other music folders' scripts use it), or be gone when a stopped copy left it half
    // written; nothing that was not there stays.
    for (const auto& entry : after) EXPECT_EQ(before.count(entry.first), 1u) << entry.first << " was added";
    for (const auto& entry : before) {
      SCOPED_TRACE(entry.first);
      bool ours = false;
      for (const Entry& e : layout.entries) ours = ours || (e.kind == Kind::OursOlder && entry.first == e.name);
      const auto now = after.find(entry.first);
      if (ours && (now == after.end() || now->second == Digest(BuiltContent(entry.first)))) continue;
      ASSERT_NE(now, after.end()) << "lost";
      EXPECT_EQ(now->second, entry.second);
    }
  }

  switch (ending) {
    case Ending::Declined: EXPECT_EQ(message, "") << "declining is no error"; break;
    case Ending::TempUnusable: EXPECT_TRUE(EndsWith(message, "»." + kNothingChanged)) << message; break;
    default: EXPECT_TRUE(EndsWith(message, kAddedRemoved + PutBackSentence(RenamedTools(layout)))) << message;
  }
  if (ending == Ending::ScriptCannotBePlaced) {
    EXPECT_EQ(ListFolder(target), std::vector<std::string>{"quorv_ogg.bat"});
    EXPECT_EQ(ReadFileBytes(target + "\\quorv_ogg.bat"), "") << "the test's own held file was changed";
  } else {
    EXPECT_EQ(ListFolder(target), std::vector<std::string>{}) << "a script without its tools";
  }
}

const Layout kLayouts[] = {
    {"AForeignLame", {{"lame.exe", Kind::OtherProgram, "lame.exe.quorvane-foreign"}}},
    {"ForeignFilesUnderEveryName",
     {{"lame.exe", Kind::OtherProgram, "lame.exe.quorvane-foreign"},
      {"oggenc.exe", Kind::Bytes, "oggenc.exe.quorvane-foreign"},
      {"tag.exe", Kind::Empty, "tag.exe.quorvane-foreign"}}},
    {"AFolderNamedLame", {{"lame.exe", Kind::Folder, "lame.exe.quorvane-foreign"}}},
    {"OurOlderLameBesideAForeignTag",
     {{"lame.exe", Kind::OursOlder, nullptr}, {"tag.exe", Kind::OtherProgram, "tag.exe.quorvane-foreign"}}},
    // Files kept by earlier installations keep their names; the new one takes the next free one.
    {"FilesKeptEarlier",
     {{"lame.exe.quorvane-foreign", Kind::KeptEarlier, nullptr},
      {"lame.exe.2.quorvane-foreign", Kind::KeptEarlier, nullptr},
      {"lame.exe", Kind::Bytes, "lame.exe.3.quorvane-foreign"},
      {"oggenc.exe", Kind::OtherProgram, "oggenc.exe.quorvane-foreign"}}},
};

INSTANTIATE_TEST_SUITE_P(
    Setups, ForeignToolsEndingTest,
    ::testing::Combine(::testing::ValuesIn(kLayouts),
                       ::testing::Values(Ending::Completed, Ending::Declined, Ending::TempUnusable,
                                         Ending::CopyDiffers, Ending::TimedOut, Ending::ScriptCannotBePlaced)),
    [](const ::testing::TestParamInfo<std::tuple<Layout, Ending>>& info) {
      return std::string(std::get<0>(info.param).description) + "_" + EndingName(std::get<1>(info.param));
    });

// What the user reads: the question before anything is renamed, and where the files are after.
TEST_F(ForeignToolsTest, TheQuestionAndTheCompletionSayWhereTheFilesAre) {
  struct Case {
    std::vector<Entry> entries;
    std::string caption;
    std::string question;
    std::string kept;
  };
  const std::string w = windows;
  const Case cases[] = {
      {{{"lame.exe", Kind::OtherProgram, "lame.exe.quorvane-foreign"}},
       "Файл другой программы в каталоге Windows",
       "В каталоге Windows «" + w +
           "» уже есть файл lame.exe другой программы. Установка переименует его в «lame.exe.quorvane-foreign» (он "
           "останется в том же каталоге) и запишет на его место свой lame.exe; если установка не удастся, файлу "
           "вернётся прежнее имя.\n\nЕсли другая программа запускает lame.exe из каталога Windows, она будет "
           "запускать новый файл. Продолжить установку?\n\nЧтобы ничего не менять в каталоге Windows, нажмите «Нет» "
           "и выберите тип установки «Переноснимая».",
       "Файл lame.exe другой программы, который был в каталоге Windows, сохранён под именем «" + w +
           "\\lame.exe.quorvane-foreign»."},
      {{{"oggenc.exe", Kind::Bytes, "oggenc.exe.quorvane-foreign"}, {"tag.exe", Kind::Empty, "tag.exe.quorvane-foreign"}},
       "Файлы других программ в каталоге Windows",
       "В каталоге Windows «" + w +
           "» уже есть файлы oggenc.exe, tag.exe других программ. Установка переименует их в "
           "«oggenc.exe.quorvane-foreign», «tag.exe.quorvane-foreign» (они останутся в том же каталоге) и запишет на "
           "их место свои файлы; если установка не удастся, файлам вернутся прежние имена.\n\nЕсли другие программы "
           "запускают эти файлы из каталога Windows, они будут запускать новые. Продолжить установку?\n\nЧтобы "
           "ничего не менять в каталоге Windows, нажмите «Нет» и выберите тип установки «Переноснимая».",
       "Файлы oggenc.exe, tag.exe других программ, которые были в каталоге Windows, сохранены под именами «" + w +
           "\\oggenc.exe.quorvane-foreign», «" + w + "\\tag.exe.quorvane-foreign»."},
  };
  host.answer = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    for (const std::string& name : ListFolder(windows)) DeleteFileA((windows + "\\" + name).c_str());
    for (const Entry& entry : c.entries) Place(windows, entry);
    host.calls.clear();
    EXPECT_EQ(Run(), "");
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[0].what, "question");
    EXPECT_EQ(host.calls[0].caption, c.caption);
    EXPECT_EQ(host.calls[0].text, c.question);
    EXPECT_EQ(host.calls[1].caption, kCaption);
    EXPECT_EQ(host.calls[1].text, std::string(kText) + "\n\n" + c.kept);
    EXPECT_EQ(host.calls[1].type, static_cast<UINT>(MB_ICONINFORMATION));
  }
}

// Tools of ours from an earlier installation are replaced as they always were: no question, and
// nothing is renamed.
TEST_F(ForeignToolsTest, OurOlderToolsAreReplacedWithoutAQuestion) {
  for (const char* tool : {"lame.exe", "oggenc.exe", "tag.exe"}) Place(windows, {tool, Kind::OursOlder, nullptr});
  EXPECT_EQ(Run(), "");
  ExpectCompleted();
  ExpectExactly(windows, kTools);
  ExpectExactly(target, {"quorv_ogg.bat"});
}

// A file that another program has open (for reading, not sharing its deletion) cannot be renamed:
// nothing is installed, and what was renamed before it gets its name back.
TEST_F(ForeignToolsTest, AFileThatCannotBeRenamedStopsTheInstallationBeforeTheScript) {
  Place(windows, {"lame.exe", Kind::OtherProgram, nullptr});
  Place(windows, {"oggenc.exe", Kind::Bytes, nullptr});
  const std::map<std::string, std::string> before = Snapshot(windows);
  host.answer = true;
  std::string message;
  {
    HeldForReading reader(windows + "\\oggenc.exe");
    message = Run();
  }
  TakeQuestion();
  EXPECT_TRUE(host.calls.empty());
  const std::string start = "Не удалось переименовать файл oggenc.exe другой программы в каталоге Windows «" + windows +
                            "»: ";
  EXPECT_EQ(message.rfind(start, 0), 0u) << message;
  EXPECT_TRUE(EndsWith(message, " (код ошибки 32)." + kNothingChanged + PutBackSentence({"lame.exe"}))) << message;
  EXPECT_EQ(Snapshot(windows), before);
  EXPECT_EQ(ListFolder(target), std::vector<std::string>{});
  EXPECT_EQ(ListFolder(temp), std::vector<std::string>{});
}

// After a failure the name must be free again before the other program's file can have it back. A
// copy of ours that a virus scanner looks at for a moment is waited for; one that stays held
// leaves the other program's file under its new name, and the message says where.
TEST_F(ForeignToolsTest, TheOtherProgramsFileWaitsForItsNameOrStaysWhereTheMessageSays) {
  const std::string lame = windows + "\\lame.exe";
  for (const bool heldForGood : {false, true}) {
    SCOPED_TRACE(heldForGood ? "held for good" : "held for a moment");
    for (const std::string& name : ListFolder(windows)) DeleteFileA((windows + "\\" + name).c_str());
    Place(windows, {"lame.exe", Kind::OtherProgram, nullptr});
    const std::string foreign = Digest(ReadFileBytes(lame));
    host.answer = true;
    host.calls.clear();
    std::unique_ptr<LockedFile> locked;
    std::unique_ptr<HeldForReading> scanner;
    HANDLE release = nullptr;
    host.afterScriptEnded = [&] {
      WriteFileBytes(windows + "\\tag.exe", "swapped");
      if (heldForGood) {
        locked = std::make_unique<LockedFile>(lame);
        return;
      }
      scanner = std::make_unique<HeldForReading>(lame);
      // The scanner lets go after 300 ms, while the installation is waiting for the name.
      release = CreateThread(nullptr, 0, ReleaseLater, scanner.get(), 0, nullptr);
    };
    const std::string message = Run();
    if (release) {
      WaitForSingleObject(release, INFINITE);
      CloseHandle(release);
    }
    locked.reset();
    TakeQuestion();
    const std::map<std::string, std::string> after = Snapshot(windows);
    if (heldForGood) {
      EXPECT_TRUE(EndsWith(message, kAddedRemoved + " Файлу lame.exe другой программы не удалось вернуть прежнее имя: он "
                                                    "сохранён под именем «" + windows +
                                        "\\lame.exe.quorvane-foreign». Переименуйте его обратно в lame.exe."))
          << message;
      const std::map<std::string, std::string> expected = {{"lame.exe", Digest(BuiltContent("lame.exe"))},
                                                           {"lame.exe.quorvane-foreign", foreign}};
      EXPECT_EQ(after, expected);
    } else {
      EXPECT_TRUE(EndsWith(message, kAddedRemoved + PutBackSentence({"lame.exe"}))) << message;
      EXPECT_EQ(after, (std::map<std::string, std::string>{{"lame.exe", foreign}}));
    }
    EXPECT_EQ(ListFolder(target), std::vector<std::string>{});
  }
}

}  // namespace
