// What the GUI driver's scenarios share (gui_driver.cpp has the driver's description): checks
// that print their failures, waits that stretch under emulation, the installer's process and
// windows as another process sees them, the user's keys and clicks, screenshots, and the main
// window's controls as the installer's layout gives them.
//
// UTF-8, and compiled with -fexec-charset=CP1251 by every file that includes it, as the installer is.
#pragma once

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace driver {

inline const char kTitle[] = "Установка - Quorvane";
extern int failures;
// The scenario's scratch folder (WORKDIR); screenshots arrive in its shots subfolder.
extern std::string workDir;

void Fail(const char* format, ...);
void Note(const char* format, ...);

#define CHECK(condition, ...) \
  do {                        \
    if (!(condition)) Fail(__VA_ARGS__); \
  } while (0)

// How many times slower than native this machine runs programs: QUORVANE_GUI_SLOWDOWN, set where
// the driver runs under emulation; every wait stretches by it.
double Slowdown();

// Waits up to `seconds` (times the slowdown) for `ready`, polling; true when it came.
bool WaitFor(const std::function<bool()>& ready, double seconds = 15);

std::string TextOf(HWND window);
std::string ClassOf(HWND window);

// The control's rectangle in its parent's client coordinates.
RECT RectInParent(HWND window);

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
HWND CompletionBox(const Installer& installer, std::string& text);

// A child window found by class and text (or just class), anywhere below `parent`.
HWND FindChild(HWND parent, const std::string& className, const char* text = nullptr);
std::vector<HWND> Children(HWND parent);

// Keys go in as the user's: the main window must be the foreground window.
void PressKey(WORD key, bool shift = false);
void Click(HWND button);
void SetText(HWND window, const std::string& text);

// Asks the caller for a screenshot and waits until it is on disk.
void Screenshot(const char* name);

std::string FolderOf(const std::string& path);
std::set<std::string> FilesIn(const std::string& folder);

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

inline const ExpectedControl kControls[] = {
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

Controls FindControls(HWND main);
bool Checked(HWND radio);

// The scenarios; each returns 0 when all its checks passed.
int ScenarioWindow(const std::string& exe);
int ScenarioRoot(const std::string& exe);
int ScenarioClose(const std::string& exe);
int ScenarioScaled(const std::string& exe, int dpi);
int ScenarioPortable(const std::string& exe);
int ScenarioDouble(const std::string& exe);
int ScenarioForeign(const std::string& exe);
int ScenarioError(const std::string& exe);
int ScenarioPicker(const std::string& exe);

}  // namespace driver
