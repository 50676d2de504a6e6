// The GUI driver's scenarios that install from the window: the Portable type into a new folder,
// a double click on Install, and a file of another program under lame.exe in the Windows folder.
//
// This file is UTF-8 and compiled with -fexec-charset=CP1251, as the installer is.
#include "gui_driver.h"

#include <algorithm>
#include <set>
#include <string>

namespace driver {
namespace {

// The whole file, or nothing when it cannot be read.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

}  // namespace

int ScenarioPortable(const std::string& exe) {
  const std::string target = workDir + "\\portable\\music\\new folder";
  Installer installer(exe, "");
  if (!installer.Main()) return 1;
  Controls c = FindControls(installer.Main());
  SetText(c.EditDirectory, target);
  Click(c.rbtnPortable);
  Sleep(300);
  CHECK(Checked(c.rbtnPortable), "Portable is not checked");
  Click(c.Button1);

  std::string text;
  HWND box = CompletionBox(installer, text);
  if (!box) return 1;
  CHECK(text == "Установка завершена успешно! Для начала транскодирования запустите файл quorv_ogg.bat.",
        "completion box text '%s'", text.c_str());
  CHECK(GetWindow(box, GW_OWNER) == installer.Main(), "the completion box is not owned by the main window");
  CHECK(installer.Running(), "the program ended before the completion box was answered");
  Screenshot("completion-box");
  HWND ok = FindChild(box, "Button");
  if (ok) Click(ok);

  const long code = installer.WaitForExit();
  CHECK(code == 0, "after the completion box: exit code %ld, expected 0", code);
  const std::set<std::string> expected{"quorv_ogg.bat", "lame.exe", "oggenc.exe", "tag.exe"};
  const std::set<std::string> files = FilesIn(target);
  CHECK(files == expected, "the new folder holds %zu files, expected the script and the three tools", files.size());
  for (const std::string& name : expected) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    CHECK(GetFileAttributesExA((target + "\\" + name).c_str(), GetFileExInfoStandard, &data) &&
              (data.nFileSizeLow > 0 || data.nFileSizeHigh > 0),
          "%s is missing or empty", name.c_str());
  }
  return failures ? 1 : 0;
}

// A double click on Install, Standard type: exactly one installation runs. The second click
// arrives while the first installation waits for install.bat, which keeps handling messages, or
// under its completion box. Meanwhile the window answers messages within the 5 s after which
// Windows calls a window "not responding".
int ScenarioDouble(const std::string& exe) {
  const std::string target = workDir + "\\double\\music";
  Installer installer(exe, "");
  if (!installer.Main()) return 1;
  Controls c = FindControls(installer.Main());
  SetText(c.EditDirectory, target);
  CHECK(Checked(c.rbtnStandard), "Standard is not checked");
  Click(c.Button1);
  Click(c.Button1);

  int boxes = 0;
  bool hung = false;
  DWORD slowest = 0;
  for (;;) {
    HWND box = nullptr;
    WaitFor([&] {
      // Until the first completion box: after it the window closes, which is no installation.
      if (boxes == 0) {
        DWORD_PTR answer = 0;
        const DWORD sent = GetTickCount();
        if (!SendMessageTimeoutA(installer.Main(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer)) hung = true;
        slowest = std::max(slowest, GetTickCount() - sent);
      }
      return (box = installer.FindTopLevel("Установка завершена", "#32770")) != nullptr;
    }, boxes == 0 ? 60 : 5);
    if (!box) break;
    ++boxes;
    if (boxes == 1) Screenshot("double-click-completion");
    HWND ok = FindChild(box, "Button");
    if (ok) Click(ok);
    CHECK(WaitFor([&] { return !IsWindow(box); }), "the completion box did not close on OK");
    if (boxes > 3) break;
  }
  Note("slowest answer of the window during the installation: %lu ms", slowest);
  CHECK(!hung, "the window did not answer a message within 5 s during the installation");
  CHECK(boxes == 1, "a double click on Install showed %d completion boxes, expected 1", boxes);
  const long code = installer.WaitForExit();
  CHECK(code == 0, "after the completion box: exit code %ld, expected 0", code);
  CHECK(FilesIn(target) == std::set<std::string>{"quorv_ogg.bat"}, "the music folder does not hold just quorv_ogg.bat");
  return failures ? 1 : 0;
}

// A file of another program under lame.exe in the Windows folder: the installation asks before
// it renames it. "No" changes nothing and leaves the window ready for another try; "Yes" installs
// and the completion box says where the other program's file is.
int ScenarioForeign(const std::string& exe) {
  char folder[MAX_PATH];
  const std::string windows(folder, GetSystemWindowsDirectoryA(folder, MAX_PATH));
  const std::string lame = windows + "\\lame.exe", kept = lame + ".quorvane-foreign";
  const std::string foreign = "another program's lame.exe";
  DeleteFileA(kept.c_str());
  HANDLE file = CreateFileA(lame.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  CHECK(file != INVALID_HANDLE_VALUE && WriteFile(file, foreign.data(), static_cast<DWORD>(foreign.size()), &written,
                                                  nullptr), "cannot write %s", lame.c_str());
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);

  const std::string target = workDir + "\\foreign\\music";
  Installer installer(exe, "");
  if (!installer.Main()) return 1;
  Controls c = FindControls(installer.Main());
  SetText(c.EditDirectory, target);
  for (const bool yes : {false, true}) {
    Click(c.Button1);
    HWND question = installer.WaitForDialog("Файл другой программы в каталоге Windows", 60);
    if (!question) {
      Fail("no question about the other program's file");
      return 1;
    }
    CHECK(GetWindow(question, GW_OWNER) == installer.Main(), "the question is not owned by the main window");
    CHECK(GetDlgItem(question, IDYES) && GetDlgItem(question, IDNO), "the question has no Yes and No buttons");
    if (!yes) {
      Screenshot("foreign-question");
      Click(GetDlgItem(question, IDNO));
      CHECK(WaitFor([&] { return !IsWindow(question); }), "the question did not close on No");
      Sleep(500);
      CHECK(installer.Running() && IsWindowEnabled(installer.Main()), "after No the main window is not open and enabled");
      CHECK(ReadAll(lame) == foreign, "after No lame.exe is not the other program's");
      CHECK(FilesIn(target).empty(), "after No the music folder holds files");
      continue;
    }
    Click(GetDlgItem(question, IDYES));
    std::string text;
    HWND box = CompletionBox(installer, text);
    if (!box) return 1;
    CHECK(text.find("сохранён под именем «" + kept + "»") != std::string::npos, "completion box text '%s'", text.c_str());
    Screenshot("foreign-completion");
    Click(FindChild(box, "Button"));
  }
  CHECK(installer.WaitForExit() == 0, "the program did not end after the completion box");
  CHECK(ReadAll(kept) == foreign, "%s does not hold the other program's file", kept.c_str());
  CHECK(!ReadAll(lame).empty() && ReadAll(lame) != foreign, "lame.exe is not ours");
  CHECK(FilesIn(target) == std::set<std::string>{"quorv_ogg.bat"}, "the music folder does not hold just quorv_ogg.bat");
  DeleteFileA(kept.c_str());
  return failures ? 1 : 0;
}

}  // namespace driver
