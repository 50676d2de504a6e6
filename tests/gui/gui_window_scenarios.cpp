// The GUI driver's scenarios of the main window itself: its layout, its keys, closing it, and
// the window scaled to the screen's pixels per inch.
//
// This file is UTF-8 and compiled with -fexec-charset=CP1251, as the installer is.
#include "gui_driver.h"

#include <cstdio>
#include <string>
#include <vector>

namespace driver {
namespace {

void CheckMainWindow(Installer& installer, const std::string& expectedFolder) {
  HWND main = installer.Main();
  const std::vector<HWND> windows = installer.TopLevelWindows();
  CHECK(windows.size() == 1, "expected exactly one visible top-level window, found %zu", windows.size());

  RECT client;
  GetClientRect(main, &client);
  CHECK(client.right == 497 && client.bottom == 361, "client area %ldx%ld, expected 497x361", client.right, client.bottom);
  const LONG style = GetWindowLongA(main, GWL_STYLE);
  CHECK((style & WS_CAPTION) == WS_CAPTION, "no caption");
  CHECK(style & WS_SYSMENU, "no system menu");
  CHECK(style & WS_MINIMIZEBOX, "no minimize box");
  CHECK(!(style & WS_MAXIMIZEBOX), "has a maximize box");
  CHECK(!(style & WS_THICKFRAME), "has a sizing border");

  RECT frame;
  GetWindowRect(main, &frame);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const int dx = (frame.left + frame.right) - screenWidth, dy = (frame.top + frame.bottom) - screenHeight;
  CHECK(dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1, "window %ld,%ld-%ld,%ld is not centred on the %dx%d screen",
        frame.left, frame.top, frame.right, frame.bottom, screenWidth, screenHeight);

  Controls controls = FindControls(main);
  for (const ExpectedControl& expected : kControls) {
    HWND window = controls[expected.name];
    if (!window) continue;
    const RECT rect = RectInParent(window);
    CHECK(EqualRect(&rect, &expected.rect), "%s at %ld,%ld %ldx%ld, expected %ld,%ld %ldx%ld", expected.name,
          rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, expected.rect.left,
          expected.rect.top, expected.rect.right - expected.rect.left, expected.rect.bottom - expected.rect.top);
    const LONG childStyle = GetWindowLongA(window, GWL_STYLE);
    CHECK(childStyle & WS_VISIBLE, "%s is not visible", expected.name);
    if (expected.buttonType != ~0u) {
      const DWORD type = childStyle & BS_TYPEMASK;
      const bool ok = expected.buttonType == BS_PUSHBUTTON ? (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)
                                                          : type == expected.buttonType;
      CHECK(ok, "%s has button type %lu, expected %lu", expected.name, type, expected.buttonType);
    }
    // (Fonts are GDI objects of the installer's process; mainform_tests checks them in-process.)
  }
  if (controls.EditDirectory) {
    const std::string field = TextOf(controls.EditDirectory);
    CHECK(field == expectedFolder, "folder field '%s', expected '%s'", field.c_str(), expectedFolder.c_str());
  }
  if (controls.rbtnStandard && controls.rbtnPortable)
    CHECK(Checked(controls.rbtnStandard) && !Checked(controls.rbtnPortable), "Standard is not the only checked type");
  // Neither button is a default button while the keyboard is elsewhere; IDs 1 and 2 would make
  // Enter and Escape press them.
  for (HWND button : {controls.Button1, controls.Button2, controls.btnBrowse}) {
    const int id = GetDlgCtrlID(button);
    CHECK(id != IDOK && id != IDCANCEL, "%s has the ID of OK or Cancel", controls.NameOf(button));
  }
}

// Focus moves with Tab through Button1, Button2, the checked radio button, EditDirectory,
// btnBrowse, and back with Shift+Tab.
void CheckTabOrder(Installer& installer, Controls& c) {
  SetForegroundWindow(installer.Main());
  Sleep(300);
  CHECK(WaitFor([&] { return installer.Focus() == c.Button1; }, 3), "focus at start is on %s, expected Button1",
        c.NameOf(installer.Focus()));

  struct Step { bool shift; HWND expected; } steps[] = {
      {false, c.Button2}, {false, c.rbtnStandard}, {false, c.EditDirectory}, {false, c.btnBrowse},
      {false, c.Button1}, {true, c.btnBrowse},     {true, c.EditDirectory},  {true, c.rbtnStandard},
      {true, c.Button2},  {true, c.Button1},
  };
  for (const Step& step : steps) {
    PressKey(VK_TAB, step.shift);
    CHECK(WaitFor([&] { return installer.Focus() == step.expected; }, 3), "%sTab: focus on %s, expected %s", step.shift ? "Shift+" : "",
          c.NameOf(installer.Focus()), c.NameOf(step.expected));
  }
}

}  // namespace

int ScenarioWindow(const std::string& exe) {
  // Started from another folder: the field still shows the program's own folder.
  Installer installer(exe, "C:\\");
  if (!installer.Main()) return 1;
  CheckMainWindow(installer, FolderOf(exe));
  Screenshot("main-window");

  Controls c = FindControls(installer.Main());
  CheckTabOrder(installer, c);

  // The radio buttons are one group; the Tab stop follows the checked one; arrows switch.
  Click(c.rbtnPortable);
  Sleep(300);
  CHECK(Checked(c.rbtnPortable) && !Checked(c.rbtnStandard), "clicking Portable does not switch the type");
  PressKey(VK_TAB, true);
  CHECK(WaitFor([&] { return installer.Focus() == c.Button2; }, 3), "Shift+Tab from the radio group goes to %s",
        c.NameOf(installer.Focus()));
  PressKey(VK_TAB);
  CHECK(WaitFor([&] { return installer.Focus() == c.rbtnPortable; }, 3), "Tab after Button2 goes to %s, expected the checked rbtnPortable",
        c.NameOf(installer.Focus()));
  PressKey(VK_UP);
  CHECK(WaitFor([&] {
          return installer.Focus() == c.rbtnStandard && Checked(c.rbtnStandard) && !Checked(c.rbtnPortable);
        }, 3),
        "Up on rbtnPortable does not choose rbtnStandard");
  PressKey(VK_DOWN);
  CHECK(WaitFor([&] { return installer.Focus() == c.rbtnPortable && Checked(c.rbtnPortable); }, 3),
        "Down does not choose rbtnPortable");

  // Enter in the folder field and Escape anywhere do nothing: there is no default or cancel
  // button. An empty field makes a wrongly pressed Install visible as an error box.
  SetText(c.EditDirectory, "");
  PressKey(VK_TAB);
  CHECK(WaitFor([&] { return installer.Focus() == c.EditDirectory; }, 3), "focus is not in the folder field");
  PressKey(VK_RETURN);
  PressKey(VK_ESCAPE);
  Sleep(700);
  CHECK(installer.Running(), "Enter or Escape in the folder field ended the program");
  CHECK(installer.FindTopLevel(nullptr, "#32770") == nullptr, "Enter in the folder field opened a box");
  CHECK(installer.TopLevelWindows().size() == 1, "Enter or Escape changed the windows");

  // Enter on the focused Cancel button presses it.
  PressKey(VK_TAB, true);
  PressKey(VK_TAB, true);
  CHECK(WaitFor([&] { return installer.Focus() == c.Button2; }, 3), "Shift+Tab x2 from the field: focus on %s",
        c.NameOf(installer.Focus()));
  PressKey(VK_RETURN);
  const long code = installer.WaitForExit();
  CHECK(code == 0, "Enter on Cancel: exit code %ld, expected 0", code);
  return failures ? 1 : 0;
}

int ScenarioRoot(const std::string& exe) {
  // A program in the root of a drive shows that root, with its backslash.
  const std::string copy = "C:\\quorvane-setup.exe";
  if (!CopyFileA(exe.c_str(), copy.c_str(), FALSE)) {
    Fail("cannot copy the installer to %s", copy.c_str());
    return 1;
  }
  {
    Installer installer(copy, "C:\\windows");
    if (installer.Main()) {
      Controls c = FindControls(installer.Main());
      const std::string field = TextOf(c.EditDirectory);
      CHECK(field == "C:\\", "folder field '%s', expected 'C:\\'", field.c_str());
      SendMessageA(installer.Main(), WM_CLOSE, 0, 0);
      const long code = installer.WaitForExit();
      CHECK(code == 0, "closing: exit code %ld, expected 0", code);
    }
  }
  DeleteFileA(copy.c_str());
  return failures ? 1 : 0;
}

int ScenarioClose(const std::string& exe) {
  // The title bar's close button: the system command it sends.
  {
    Installer installer(exe, "");
    if (!installer.Main()) return 1;
    PostMessageA(installer.Main(), WM_SYSCOMMAND, SC_CLOSE, 0);
    const long code = installer.WaitForExit();
    CHECK(code == 0, "close button: exit code %ld, expected 0", code);
  }
  {
    Installer installer(exe, "");
    if (!installer.Main()) return 1;
    Controls c = FindControls(installer.Main());
    Click(c.Button2);
    const long code = installer.WaitForExit();
    CHECK(code == 0, "Cancel: exit code %ld, expected 0", code);
  }
  return failures ? 1 : 0;
}

// The window at the screen's pixels per inch (run_dpi.sh sets Wine's LogPixels first): the client
// area scales by DPI/96, every control stays inside it, and the window is still centred. The
// rest of the scaled layout is checked in-process by dpi_layout_tests.
int ScenarioScaled(const std::string& exe, int dpi) {
  struct Row { int dpi; LONG width, height; } const kRows[] = {{96, 497, 361}, {120, 621, 451}, {144, 746, 542}};
  const Row* row = nullptr;
  for (const Row& candidate : kRows)
    if (candidate.dpi == dpi) row = &candidate;
  if (!row) {
    Fail("no expected window for %d dpi", dpi);
    return 1;
  }
  Installer installer(exe, "C:\\");
  if (!installer.Main()) return 1;
  RECT client;
  GetClientRect(installer.Main(), &client);
  CHECK(client.right == row->width && client.bottom == row->height, "client area %ldx%ld at %d dpi, expected %ldx%ld",
        client.right, client.bottom, dpi, row->width, row->height);
  RECT frame;
  GetWindowRect(installer.Main(), &frame);
  const int dx = (frame.left + frame.right) - GetSystemMetrics(SM_CXSCREEN);
  const int dy = (frame.top + frame.bottom) - GetSystemMetrics(SM_CYSCREEN);
  CHECK(dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1, "the window is not centred at %d dpi", dpi);
  Controls c = FindControls(installer.Main());
  for (const ExpectedControl& expected : kControls) {
    HWND window = c[expected.name];
    CHECK(window != nullptr, "%s is missing", expected.name);
    if (!window) continue;
    RECT place = RectInParent(window), parent, inside;
    GetClientRect(GetParent(window), &parent);
    IntersectRect(&inside, &place, &parent);
    CHECK(EqualRect(&inside, &place), "%s leaves its parent at %d dpi", expected.name, dpi);
  }
  char shot[32];
  std::snprintf(shot, sizeof shot, "main-window-%ddpi", dpi);
  Screenshot(shot);
  Click(c.Button2);
  const long code = installer.WaitForExit();
  CHECK(code == 0, "Cancel: exit code %ld, expected 0", code);
  return failures ? 1 : 0;
}

}  // namespace driver
