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
// The scenarios are in gui_window_scenarios.cpp (the main window, its keys and its scaling),
// gui_install_scenarios.cpp (installations run from it) and gui_dialog_scenarios.cpp (the error
// box and the folder picker); gui_driver.h has what they share.
//
// This file is UTF-8 and compiled with -fexec-charset=CP1251, as the installer is.
#include "gui_driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace driver {

int failures = 0;
std::string workDir;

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

double Slowdown() {
  static const double factor = [] {
    char value[32] = {};
    const double parsed = GetEnvironmentVariableA("QUORVANE_GUI_SLOWDOWN", value, sizeof value) ? atof(value) : 1;
    return parsed >= 1 ? parsed : 1;
  }();
  return factor;
}

bool WaitFor(const std::function<bool()>& ready, double seconds) {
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

RECT RectInParent(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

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

namespace {

// Callbacks are named functions: an i686 lambda would not have the stdcall convention.
struct ChildSearch { std::string cls; const char* text; HWND found; };
BOOL CALLBACK MatchChild(HWND window, LPARAM data) {
  auto* s = reinterpret_cast<ChildSearch*>(data);
  if (_stricmp(ClassOf(window).c_str(), s->cls.c_str()) == 0 && (!s->text || TextOf(window) == s->text)) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  return TRUE;
}

}  // namespace

HWND FindChild(HWND parent, const std::string& className, const char* text) {
  ChildSearch search{className, text, nullptr};
  EnumChildWindows(parent, &MatchChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(parent, &CollectChild, reinterpret_cast<LPARAM>(&all));
  return all;
}

void PressKey(WORD key, bool shift) {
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

}  // namespace driver

using namespace driver;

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
