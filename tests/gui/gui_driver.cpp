// Drives the installer's window from outside, through Win32 calls only, as a user would: finds
// its windows, reads their classes, texts and rectangles, presses keys and buttons, answers the
// message boxes and checks the exit code and the files left behind.
//
//   gui_driver SCENARIO INSTALLER.exe WORKDIR
//
// SCENARIO is one of: window, root, error, portable, close, picker, double. WORKDIR is a scratch folder
// the scenario may fill. A line "shot NAME" on stdout asks the caller (run_gui.sh) for a screenshot
// of the display; the driver waits until WORKDIR\shots\NAME.png exists. Exit code 0: all checks
// passed; 1: a check failed (each failure is printed); 2: bad usage.
//
// This file is UTF-8 and compiled with -fexec-charset=CP1251, as the installer is.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

const char kTitle[] = "Установка - Quorvane";
int failures = 0;

void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::printf("FAIL: ");
  std::vprintf(format, args);
  std::printf("\n");
  std::fflush(stdout);
  va_end(args);
  ++failures;
}

void Note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  std::printf("\n");
  std::fflush(stdout);
  va_end(args);
}

#define CHECK(condition, ...) \
  do {                        \
    if (!(condition)) Fail(__VA_ARGS__); \
  } while (0)

// How many times slower than native this machine runs programs: QUORVANE_GUI_SLOWDOWN, set where
// the driver runs under emulation; every wait stretches by it.
double Slowdown() {
  static const double factor = [] {
    char value[32] = {};
    const double parsed = GetEnvironmentVariableA("QUORVANE_GUI_SLOWDOWN", value, sizeof value) ? atof(value) : 1;
    return parsed >= 1 ? parsed : 1;
  }();
  return factor;
}

// Waits up to `seconds` (times the slowdown) for `ready`, polling; true when it came.
bool WaitFor(const std::function<bool()>& ready, double seconds = 15) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds * Slowdown() * 1000);
  for (;;) {
    if (ready()) return true;
    if (static_cast<LONG>(GetTickCount() - end) > 0) return false;
    Sleep(50);
  }
}

std::string TextOf(HWND window) {
  char buffer[1024] = {};
  // WM_GETTEXT works across processes (GetWindowText would not read another process's controls).
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, 5000, nullptr);
  return buffer;
}

std::string ClassOf(HWND window) {
  char buffer[256] = {};
  GetClassNameA(window, buffer, sizeof buffer);
  return buffer;
}

// The control's rectangle in its parent's client coordinates.
RECT RectInParent(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// ---------------------------------------------------------------------------------------------
// The installer process under test.
class Installer {
 public:
  Installer(const std::string& exe, const std::string& currentDir) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string command = "\"" + exe + "\"";
    if (!CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                        currentDir.empty() ? nullptr : currentDir.c_str(), &startup, &process_)) {
      Fail("cannot start %s (error %lu)", exe.c_str(), GetLastError());
      return;
    }
    WaitForInputIdle(process_.hProcess, static_cast<DWORD>(10000 * Slowdown()));
    WaitFor([&] { return (main_ = FindTopLevel(kTitle, "TfrmMain")) != nullptr && IsWindowVisible(main_); });
    if (!main_) Fail("no main window appeared");
  }
  ~Installer() {
    if (process_.hProcess) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }

  HWND Main() const { return main_; }
  DWORD ThreadId() const { return process_.dwThreadId; }
  bool Running() const { return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

  // The visible top-level windows of the process.
  std::vector<HWND> TopLevelWindows() const {
    Search search{process_.dwProcessId, {}};
    EnumWindows(&Collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  HWND FindTopLevel(const char* caption, const char* className) const {
    for (HWND window : TopLevelWindows())
      if ((!caption || TextOf(window) == caption) && (!className || ClassOf(window) == className)) return window;
    return nullptr;
  }

  // A dialog (message box, folder picker) of the process, waited for.
  HWND WaitForDialog(const char* caption, double seconds = 15) const {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindTopLevel(caption, "#32770")) != nullptr; }, seconds);
    return found;
  }

  // Waits for the process to end; returns its exit code, or -1 if it did not end.
  long WaitForExit(double seconds = 15) const {
    if (!process_.hProcess) return -1;
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(seconds * Slowdown() * 1000)) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<long>(code);
  }

  HWND Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(process_.dwThreadId, &info);
    return info.hwndFocus;
  }

 private:
  // Callbacks are named functions: an i686 lambda would not have the stdcall convention.
  struct Search { DWORD pid; std::vector<HWND> found; };
  static BOOL CALLBACK Collect(HWND window, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == s->pid && IsWindowVisible(window)) s->found.push_back(window);
    return TRUE;
  }

  PROCESS_INFORMATION process_{};
  HWND main_ = nullptr;
};

// The completion box of an installation, with its text; fails the scenario when none comes.
HWND CompletionBox(const Installer& installer, std::string& text) {
  HWND box = installer.WaitForDialog("Установка завершена", 60);
  if (!box) {
    Fail("no completion box");
    return nullptr;
  }
  HWND message = GetDlgItem(box, 0xFFFF);
  text = message ? TextOf(message) : "";
  return box;
}

// A child window found by class and text (or just class), anywhere below `parent`.
struct ChildSearch { std::string cls; const char* text; HWND found; };
BOOL CALLBACK MatchChild(HWND window, LPARAM data) {
  auto* s = reinterpret_cast<ChildSearch*>(data);
  if (_stricmp(ClassOf(window).c_str(), s->cls.c_str()) == 0 && (!s->text || TextOf(window) == s->text)) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindChild(HWND parent, const std::string& className, const char* text = nullptr) {
  ChildSearch search{className, text, nullptr};
  EnumChildWindows(parent, &MatchChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  return TRUE;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(parent, &CollectChild, reinterpret_cast<LPARAM>(&all));
  return all;
}

// Keys go in as the user's: the main window must be the foreground window.
void PressKey(WORD key, bool shift = false) {
  std::vector<INPUT> inputs;
  auto add = [&](WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  if (shift) add(VK_SHIFT, false);
  add(key, false);
  add(key, true);
  if (shift) add(VK_SHIFT, true);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  Sleep(300);
}

void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

void SetText(HWND window, const std::string& text) {
  SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string workDir;

// Asks the caller for a screenshot and waits until it is on disk.
void Screenshot(const char* name) {
  Sleep(500);  // let the window finish painting
  const std::string file = workDir + "\\shots\\" + name + ".png";
  Note("shot %s", name);
  if (!WaitFor([&] { return GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES; }, 30))
    Fail("no screenshot %s arrived", name);
}

std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('\\');
  if (slash == std::string::npos) return "";
  return slash == 2 && path[1] == ':' ? path.substr(0, 3) : path.substr(0, slash);
}

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

// ---------------------------------------------------------------------------------------------
// The window as the installer's layout gives it: every control with a window of its own.
struct ExpectedControl {
  const char* name;
  const char* parent;  // nullptr: the main window
  const char* className;
  DWORD buttonType;    // BS_* type for buttons, ~0u for others
  const char* text;    // nullptr: not checked here
  RECT rect;
};

const ExpectedControl kControls[] = {
    {"GroupBox2", nullptr, "TGroupBox", ~0u, "Тип установки", {24, 128, 24 + 449, 128 + 113}},
    {"rbtnStandard", "GroupBox2", "Button", BS_AUTORADIOBUTTON, "Обычная, для запуска на этом компьютере", {15, 24, 15 + 426, 24 + 17}},
    {"rbtnPortable", "GroupBox2", "Button", BS_AUTORADIOBUTTON, "Переноснимая, для запуска на других компьютерах", {15, 65, 15 + 426, 65 + 17}},
    {"GroupBox1", nullptr, "TGroupBox", ~0u, "Каталог с музыкой", {24, 248, 24 + 449, 248 + 49}},
    {"EditDirectory", "GroupBox1", "Edit", ~0u, nullptr, {16, 17, 16 + 329, 17 + 21}},
    {"btnBrowse", "GroupBox1", "Button", BS_PUSHBUTTON, "Обзор...", {356, 15, 356 + 75, 15 + 23}},
    {"Button1", nullptr, "Button", BS_PUSHBUTTON, "Установить", {324, 327, 324 + 75, 327 + 23}},
    {"Button2", nullptr, "Button", BS_PUSHBUTTON, "Отмена", {410, 327, 410 + 75, 327 + 23}},
};

// The installer's controls by name, found by their class, parent and text.
struct Controls {
  HWND GroupBox2 = nullptr, rbtnStandard = nullptr, rbtnPortable = nullptr, GroupBox1 = nullptr,
       EditDirectory = nullptr, btnBrowse = nullptr, Button1 = nullptr, Button2 = nullptr;

  HWND& operator[](const std::string& name) {
    if (name == "GroupBox2") return GroupBox2;
    if (name == "rbtnStandard") return rbtnStandard;
    if (name == "rbtnPortable") return rbtnPortable;
    if (name == "GroupBox1") return GroupBox1;
    if (name == "EditDirectory") return EditDirectory;
    if (name == "btnBrowse") return btnBrowse;
    if (name == "Button1") return Button1;
    return Button2;
  }

  const char* NameOf(HWND window) {
    for (const ExpectedControl& c : kControls)
      if ((*this)[c.name] == window) return c.name;
    return "(other)";
  }
};

Controls FindControls(HWND main) {
  Controls controls;
  for (const ExpectedControl& expected : kControls) {
    HWND parent = expected.parent ? controls[expected.parent] : main;
    if (!parent) continue;
    for (HWND child : Children(parent))
      if (GetParent(child) == parent && _stricmp(ClassOf(child).c_str(), expected.className) == 0 &&
          (!expected.text || TextOf(child) == expected.text))
        controls[expected.name] = child;
    if (!controls[expected.name]) Fail("%s: no %s window under its parent", expected.name, expected.className);
  }
  return controls;
}

bool Checked(HWND radio) { return SendMessageA(radio, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// ---------------------------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------------------------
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

// What an icon control shows, for telling the system icons apart. Another process's icon handle
// cannot be read under Wine (its icons belong to the process that loaded them), so the control's
// pixels are taken from the screen instead and compared with a system icon drawn as the control
// draws one: its background filled, the icon stretched over it.
class IconPixels {
 public:
  explicit IconPixels(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    width_ = client.right;
    height_ = client.bottom;
    POINT origin{0, 0};
    ClientToScreen(control, &origin);
    HDC screen = GetDC(nullptr);
    shown_ = Capture([&](HDC dc) { BitBlt(dc, 0, 0, width_, height_, screen, origin.x, origin.y, SRCCOPY); });
    ReleaseDC(nullptr, screen);
  }

  int Width() const { return width_; }
  int Height() const { return height_; }

  // How many pixels differ noticeably from the system icon `id` drawn on the control's background.
  int DifferFrom(LPCSTR id) const {
    HICON icon = LoadIconA(nullptr, id);
    if (!icon || shown_.empty()) return width_ * height_;
    auto drawnOn = [&](COLORREF background) {
      return Capture([&](HDC dc) {
        const RECT all{0, 0, width_, height_};
        HBRUSH brush = CreateSolidBrush(background);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        DrawIconEx(dc, 0, 0, icon, width_, height_, 0, nullptr, DI_NORMAL);
      });
    };
    // The background shows where the icon leaves black black and white white.
    const std::vector<DWORD> onBlack = drawnOn(RGB(0, 0, 0));
    const std::vector<DWORD> onWhite = drawnOn(RGB(255, 255, 255));
    if (onBlack.size() != shown_.size() || onWhite.size() != shown_.size()) return width_ * height_;
    COLORREF background = CLR_INVALID;
    for (std::size_t i = 0; i < shown_.size() && background == CLR_INVALID; ++i) {
      if ((onBlack[i] & 0xFFFFFF) == 0 && (onWhite[i] & 0xFFFFFF) == 0xFFFFFF)
        background = RGB((shown_[i] >> 16) & 0xFF, (shown_[i] >> 8) & 0xFF, shown_[i] & 0xFF);
    }
    if (background == CLR_INVALID) return width_ * height_;
    const std::vector<DWORD> expected = drawnOn(background);
    if (expected.size() != shown_.size()) return width_ * height_;
    int differing = 0;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      for (int shift = 0; shift < 24; shift += 8) {
        // A tolerance for a display with fewer colours.
        if (std::abs(static_cast<int>((shown_[i] >> shift) & 0xFF) - static_cast<int>((expected[i] >> shift) & 0xFF)) > 24) {
          ++differing;
          break;
        }
      }
    }
    return differing;
  }

 private:
  const BITMAPINFO& Info() const {
    info_.bmiHeader.biSize = sizeof info_.bmiHeader;
    info_.bmiHeader.biWidth = width_;
    info_.bmiHeader.biHeight = -height_;  // top-down
    info_.bmiHeader.biPlanes = 1;
    info_.bmiHeader.biBitCount = 32;
    info_.bmiHeader.biCompression = BI_RGB;
    return info_;
  }

  // Runs `paint` on a memory bitmap of the control's size and returns the bitmap's pixels.
  std::vector<DWORD> Capture(const std::function<void(HDC)>& paint) const {
    if (width_ <= 0 || height_ <= 0) return {};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return {};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    paint(dc);
    GdiFlush();
    const DWORD* pixels = static_cast<const DWORD*>(bits);
    std::vector<DWORD> copy(pixels, pixels + static_cast<std::size_t>(width_) * height_);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return copy;
  }

  int width_ = 0;
  int height_ = 0;
  mutable BITMAPINFO info_{};
  std::vector<DWORD> shown_;
};

int ScenarioError(const std::string& exe) {
  Installer installer(exe, "");
  if (!installer.Main()) return 1;
  Controls c = FindControls(installer.Main());
  SetText(c.EditDirectory, "");
  Click(c.Button1);
  HWND box = installer.WaitForDialog(kTitle);
  if (!box) {
    Fail("no error box captioned '%s'", kTitle);
    return 1;
  }
  HWND message = GetDlgItem(box, 0xFFFF);
  CHECK(message && TextOf(message) == "Unable to create directory.", "error box text '%s'",
        message ? TextOf(message).c_str() : "(none)");
  std::vector<HWND> buttons;
  HWND icon = nullptr;
  for (HWND child : Children(box)) {
    if (_stricmp(ClassOf(child).c_str(), "Button") == 0 && IsWindowVisible(child)) buttons.push_back(child);
    if (_stricmp(ClassOf(child).c_str(), "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(child))
      icon = child;
  }
  CHECK(icon, "the error box shows no icon");
  if (icon) {
    // The error icon, not the warning, information or question one. Polled: the box may still
    // be painting.
    struct Shown { const char* name; LPCSTR id; int differing; } shown[] = {
        {"error", IDI_ERROR, 0}, {"warning", IDI_WARNING, 0}, {"information", IDI_INFORMATION, 0},
        {"question", IDI_QUESTION, 0}};
    int pixels = 0;
    auto isError = [&] {
      const IconPixels control(icon);
      pixels = control.Width() * control.Height();
      for (Shown& s : shown) s.differing = control.DifferFrom(s.id);
      const bool closest = std::all_of(std::begin(shown) + 1, std::end(shown),
                                       [&](const Shown& s) { return shown[0].differing < s.differing; });
      return pixels > 0 && closest && shown[0].differing * 50 <= pixels;
    };
    const bool error = WaitFor(isError, 5);
    Note("error box icon: %d pixels; %d/%d/%d/%d differ from the error/warning/information/question icon", pixels,
         shown[0].differing, shown[1].differing, shown[2].differing, shown[3].differing);
    CHECK(error, "the error box's icon is not the error icon");
  }
  CHECK(buttons.size() == 1 && GetDlgCtrlID(buttons[0]) == IDOK, "the error box has %zu buttons, expected OK alone",
        buttons.size());
  CHECK(GetWindow(box, GW_OWNER) == installer.Main(), "the error box is not owned by the main window");
  CHECK(!IsWindowEnabled(installer.Main()), "the main window is not disabled under the error box");
  Screenshot("error-box");
  if (!buttons.empty()) Click(buttons[0]);

  CHECK(WaitFor([&] { return !IsWindow(box); }), "the error box did not close on OK");
  Sleep(500);
  CHECK(installer.Running() && IsWindowVisible(installer.Main()) && IsWindowEnabled(installer.Main()),
        "after OK the main window is not open and enabled");
  CHECK(installer.TopLevelWindows().size() == 1, "after OK more than the main window is open");
  CHECK(TextOf(c.EditDirectory).empty(), "the error changed the folder field");

  // Cancel ends the program.
  Click(c.Button2);
  const long code = installer.WaitForExit();
  CHECK(code == 0, "Cancel: exit code %ld, expected 0", code);
  return failures ? 1 : 0;
}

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

// A double click on Install, Standard type: exactly one installation runs. The second click
// arrives while the first installation waits for install.bat, which keeps handling messages, or
// under its completion box. Meanwhile the window answers messages within the 5 s after which
// Windows calls a window "not responding".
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

// Opens the picker from btnBrowse and returns it (nullptr after a failure).
HWND OpenPicker(Installer& installer, Controls& c) {
  Click(c.btnBrowse);
  HWND picker = nullptr;
  WaitFor([&] {
    for (HWND window : installer.TopLevelWindows())
      if (ClassOf(window) == "#32770" && GetWindow(window, GW_OWNER) == installer.Main()) picker = window;
    return picker != nullptr;
  });
  if (!picker) Fail("the folder picker did not open");
  Sleep(700);  // the tree fills after the dialog shows
  return picker;
}

// Types `text` into the picker's edit box and presses OK.
void TypeAndConfirm(HWND picker, const std::string& text) {
  HWND edit = FindChild(picker, "Edit");
  if (!edit) {
    Fail("the picker has no edit box");
    return;
  }
  SetText(edit, text);
  Sleep(300);
  PostMessageA(picker, WM_COMMAND, IDOK, 0);
}

int ScenarioPicker(const std::string& exe) {
  // On C:, near the root: Wine's folder tree does not walk down to a folder deep inside drive Z:
  // when asked to preselect it.
  const std::string base = "C:\\quorvane picker";
  const std::string start = base + "\\start here", typed = base + "\\typed", missing = base + "\\missing";
  CreateDirectoryA(base.c_str(), nullptr);
  CreateDirectoryA(start.c_str(), nullptr);
  CreateDirectoryA(typed.c_str(), nullptr);

  // Started in a folder of drive C:, so that drive's current folder is not its root: a typed "C:"
  // that fell back on it would show.
  Installer installer(exe, start);
  if (!installer.Main()) return 1;
  Controls c = FindControls(installer.Main());

  // Cancel leaves a typed text alone, also after something was typed into the picker.
  const std::string typedText = base + "\\not there yet";
  SetText(c.EditDirectory, typedText);
  HWND picker = OpenPicker(installer, c);
  if (!picker) return 1;
  CHECK(!IsWindowEnabled(installer.Main()), "the main window is not disabled under the picker");
  CHECK(FindChild(picker, "Static", "Выберите каталог для установки скрипта") != nullptr,
        "the picker does not show the instruction");
  CHECK(FindChild(picker, "Edit") != nullptr, "the picker has no edit box");
  CHECK(FindChild(picker, "SysTreeView32") != nullptr, "the picker has no folder tree");
  // Whatever the installer hooks into the shell's dialog leaves it the Unicode window it is.
  CHECK(IsWindowUnicode(picker), "the picker is no longer a Unicode window");
  Screenshot("folder-picker");
  if (HWND edit = FindChild(picker, "Edit")) SetText(edit, typed);
  PostMessageA(picker, WM_COMMAND, IDCANCEL, 0);
  CHECK(WaitFor([&] { return !IsWindow(picker); }), "the picker did not close on Cancel");
  Sleep(300);
  CHECK(TextOf(c.EditDirectory) == typedText, "after Cancel the field reads '%s'", TextOf(c.EditDirectory).c_str());
  CHECK(IsWindowEnabled(installer.Main()), "the main window stays disabled after the picker");

  // An existing folder in the field is preselected: OK at once gives it back.
  SetText(c.EditDirectory, start);
  picker = OpenPicker(installer, c);
  if (!picker) return 1;
  PostMessageA(picker, WM_COMMAND, IDOK, 0);
  CHECK(WaitFor([&] { return !IsWindow(picker); }), "the picker did not close on OK");
  Sleep(300);
  CHECK(TextOf(c.EditDirectory) == start, "OK on the preselected folder gives '%s', expected '%s'",
        TextOf(c.EditDirectory).c_str(), start.c_str());

  // A folder typed into the picker's edit box replaces the field's text with its full path: a
  // name is taken relative to the folder selected in the tree, a drive alone is its root.
  struct Typed { const char* what; std::string field, typed, expected; } cases[] = {
      {"a full path", start, typed, typed},
      {"a name in the selected folder", base, "typed", typed},
      {"a path up from the selected folder", start, "..\\typed", typed},
      {"a drive alone", start, "C:", "C:\\"},
  };
  for (const Typed& t : cases) {
    SetText(c.EditDirectory, t.field);
    picker = OpenPicker(installer, c);
    if (!picker) return 1;
    TypeAndConfirm(picker, t.typed);
    CHECK(WaitFor([&] { return !IsWindow(picker); }), "typing %s: the picker did not close on OK", t.what);
    Sleep(300);
    CHECK(TextOf(c.EditDirectory) == t.expected, "typing %s ('%s') gives '%s', expected '%s'", t.what, t.typed.c_str(),
          TextOf(c.EditDirectory).c_str(), t.expected.c_str());
    if (IsWindow(picker)) PostMessageA(picker, WM_COMMAND, IDCANCEL, 0);
    WaitFor([&] { return !IsWindow(picker); });
  }

  // A typed text that names no existing folder is refused: one message over the picker, which
  // stays open; nothing is created and the field keeps its text.
  struct Refused { const char* what; std::string field, typed; } refused[] = {
      {"a missing folder", start, missing},
      {"a missing name in the selected folder", base, "missing"},
      {"a drive that does not exist", start, "Q:"},
  };
  for (const Refused& r : refused) {
    SetText(c.EditDirectory, r.field);
    picker = OpenPicker(installer, c);
    if (!picker) return 1;
    TypeAndConfirm(picker, r.typed);
    HWND box = nullptr;
    WaitFor([&] { return (box = installer.FindTopLevel(kTitle, "#32770")) != nullptr; });
    if (!box) {
      Fail("typing %s ('%s'): no message; the picker is %s", r.what, r.typed.c_str(), IsWindow(picker) ? "open" : "closed");
    } else {
      HWND message = GetDlgItem(box, 0xFFFF);
      const std::string text = message ? TextOf(message) : "";
      const std::string expected = "Каталог «" + r.typed + "» не существует.";
      CHECK(text == expected, "typing %s: the message says '%s', expected '%s'", r.what, text.c_str(), expected.c_str());
      CHECK(GetWindow(box, GW_OWNER) == picker, "typing %s: the message is not owned by the picker", r.what);
      if (r.typed == missing) Screenshot("folder-picker-refused");
      if (HWND ok = FindChild(box, "Button")) Click(ok);
      CHECK(WaitFor([&] { return !IsWindow(box); }), "typing %s: the message did not close on OK", r.what);
      Sleep(300);
      CHECK(IsWindow(picker) && IsWindowVisible(picker), "typing %s: the picker closed after the message", r.what);
    }
    if (IsWindow(picker)) PostMessageA(picker, WM_COMMAND, IDCANCEL, 0);
    CHECK(WaitFor([&] { return !IsWindow(picker); }), "typing %s: the picker did not close on Cancel", r.what);
    Sleep(300);
    CHECK(TextOf(c.EditDirectory) == r.field, "typing %s: the field reads '%s', expected '%s'", r.what,
          TextOf(c.EditDirectory).c_str(), r.field.c_str());
  }
  CHECK(GetFileAttributesA(missing.c_str()) == INVALID_FILE_ATTRIBUTES, "%s was created", missing.c_str());

  Click(c.Button2);
  const long code = installer.WaitForExit();
  CHECK(code == 0, "Cancel: exit code %ld, expected 0", code);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc != 4) {
    std::fprintf(stderr, "usage: gui_driver window|root|error|portable|close|picker|double|foreign|dpiN INSTALLER.exe WORKDIR\n");
    return 2;
  }
  const std::string scenario = argv[1], exe = argv[2];
  workDir = argv[3];
  int result;
  if (scenario == "window") result = ScenarioWindow(exe);
  else if (scenario == "root") result = ScenarioRoot(exe);
  else if (scenario == "error") result = ScenarioError(exe);
  else if (scenario == "portable") result = ScenarioPortable(exe);
  else if (scenario == "close") result = ScenarioClose(exe);
  else if (scenario == "picker") result = ScenarioPicker(exe);
  else if (scenario == "double") result = ScenarioDouble(exe);
  else if (scenario == "foreign") result = ScenarioForeign(exe);
  else if (scenario.compare(0, 3, "dpi") == 0) result = ScenarioScaled(exe, std::atoi(scenario.c_str() + 3));
  else {
    std::fprintf(stderr, "gui_driver: unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  Note("%s: %s", scenario.c_str(), result == 0 && failures == 0 ? "passed" : "FAILED");
  return result == 0 && failures == 0 ? 0 : 1;
}
