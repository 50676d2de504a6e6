// Errors thrown inside the installer's window must end in its error box, never in a crash: its
// own main window, with event handlers that throw, driven by a second thread as a user would.
// The i686 release matters most here: its DWARF-2 exceptions cannot unwind through Windows' own
// frames, so one that escapes a window procedure or a shell callback ends the process.
//
// Cases, each answered in the error box that must appear:
//  - a button on the form whose handler throws (the form's window procedure);
//  - a button inside a group box whose handler throws (the group box's window procedure);
//  - the folder picker, whose selection handler throws inside the shell's dialog (its callback);
//  - the form's painting, which throws once: the paint must still end (EndPaint), so the window's
//    device context goes back to Windows and is the one the next GetDC hands out again.
// Exit code 0: every case showed its error box with its message and the window lived on.
//
// This file is UTF-8 and compiled with -fexec-charset=CP1251, as the installer is.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "Application.h"
#include "Mainform.h"

namespace {

struct Case {
  const char* name;
  const char* message;  // what the handler throws
  const char* shown;    // what the error box must say
};
const Case kCases[] = {
    {"form button", "Thrown by a form button", "Thrown by a form button."},
    {"group box button", "Сбой в обработчике", "Сбой в обработчике."},
    {"folder picker callback", "Thrown by the picker's selection", "Thrown by the picker's selection."},
    {"form painting", "Сбой при рисовании", "Сбой при рисовании."},
};

// The painting case: set by the driving thread, cleared by the paint that throws.
volatile LONG throwWhilePainting = 0;
HDC failedPaintDc = nullptr;

std::vector<std::string> failures;

void Fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  std::fflush(stdout);
  failures.push_back(what);
}

bool WaitFor(bool (*ready)(HWND&), HWND& found, DWORD milliseconds = 20000) {
  const DWORD end = GetTickCount() + milliseconds;
  while (!ready(found)) {
    if (static_cast<LONG>(GetTickCount() - end) > 0) return false;
    Sleep(50);
  }
  return true;
}

std::string TextOf(HWND window) {
  char buffer[512] = {};
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, 5000,
                      nullptr);
  return buffer;
}

// A visible dialog of this process: the error box has the application's title as its caption.
struct Search { bool errorBox; HWND found; };
BOOL CALLBACK MatchDialog(HWND window, LPARAM data) {
  auto* s = reinterpret_cast<Search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window) || lstrcmpA(className, "#32770") != 0)
    return TRUE;
  if ((TextOf(window) == quorvane::kApplicationTitle) != s->errorBox) return TRUE;
  s->found = window;
  return FALSE;
}

HWND FindDialog(bool errorBox) {
  Search search{errorBox, nullptr};
  EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool ErrorBoxShown(HWND& box) { return (box = FindDialog(true)) != nullptr; }
bool PickerShown(HWND& picker) { return (picker = FindDialog(false)) != nullptr; }

void Click(ui::Button& button) {
  HWND handle = button.Handle();
  PostMessageA(GetParent(handle), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(handle), BN_CLICKED),
               reinterpret_cast<LPARAM>(handle));
}

// Answers the error box that `c` must bring up; false when none came.
bool ExpectErrorBox(const Case& c) {
  HWND box = nullptr;
  if (!WaitFor(ErrorBoxShown, box)) {
    Fail(std::string(c.name) + ": no error box appeared");
    return false;
  }
  const std::string text = TextOf(GetDlgItem(box, 0xFFFF));
  if (text != c.shown) Fail(std::string(c.name) + ": the error box says '" + text + "'");
  else std::printf("ok: %s: the error box says '%s'\n", c.name, text.c_str());
  std::fflush(stdout);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  if (!WaitFor([](HWND& w) { return !IsWindow(w); }, box, 10000)) Fail(std::string(c.name) + ": the error box stayed");
  return true;
}

DWORD WINAPI Drive(void*) {
  quorvane::TfrmMain& form = *quorvane::frmMain;
  HWND main = nullptr;
  if (!WaitFor([](HWND& w) { return (w = quorvane::frmMain->Handle()) != nullptr && IsWindowVisible(w); }, main)) {
    Fail("the main window never showed");
    PostMessageA(quorvane::frmMain->Handle(), WM_CLOSE, 0, 0);
    return 0;
  }
  Click(form.Button1);
  ExpectErrorBox(kCases[0]);
  Click(form.btnBrowse);
  ExpectErrorBox(kCases[1]);

  // The picker's own handler stays; its selection handler throws once, while the shell's dialog
  // is calling back.
  form.btnBrowse.OnClick = [&form] { form.btnBrowseClick(); };
  Click(form.btnBrowse);
  ExpectErrorBox(kCases[2]);
  HWND picker = nullptr;
  if (WaitFor(PickerShown, picker)) {
    PostMessageA(picker, WM_COMMAND, IDCANCEL, 0);
    if (!WaitFor([](HWND& w) { return !IsWindow(w); }, picker, 10000)) Fail("the picker did not close on Cancel");
  } else {
    Fail("the picker did not stay open after its error");
  }

  // A paint that fails gives its device context back: without EndPaint it would stay taken, and
  // every failed paint would cost one more.
  InterlockedExchange(&throwWhilePainting, 1);
  InvalidateRect(main, nullptr, TRUE);
  if (ExpectErrorBox(kCases[3])) {
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC next = GetDC(main);
    if (next != failedPaintDc) Fail("form painting: the failed paint's device context was not given back");
    else std::printf("ok: form painting: the failed paint's device context was given back\n");
    ReleaseDC(main, next);
  }

  // The window lives on: it still closes as usual.
  if (!IsWindow(main) || !IsWindowEnabled(main)) Fail("the main window is gone or disabled after the errors");
  PostMessageA(main, WM_CLOSE, 0, 0);
  return 0;
}

}  // namespace

int main() {
  using ui::application;
  application.Initialize();
  application.SetTitle(quorvane::kApplicationTitle);
  application.CreateForm(quorvane::frmMain);
  quorvane::TfrmMain& form = *quorvane::frmMain;
  form.Button1.OnClick = [] { throw std::runtime_error(kCases[0].message); };
  form.btnBrowse.OnClick = [] { throw std::runtime_error(kCases[1].message); };
  bool thrown = false;
  form.JvBrowseForFolderDialog.OnSelectionChange = [&thrown](const std::string&) {
    if (thrown) return;
    thrown = true;
    throw std::runtime_error(kCases[2].message);
  };

  form.OnPaint = [](HDC dc) {
    if (InterlockedExchange(&throwWhilePainting, 0) == 0) return;
    failedPaintDc = dc;
    throw std::runtime_error(kCases[3].message);
  };

  HANDLE driver = CreateThread(nullptr, 0, Drive, nullptr, 0, nullptr);
  if (!driver) {
    std::printf("FAIL: cannot start the driving thread\n");
    return 1;
  }
  application.Run();
  if (WaitForSingleObject(driver, 30000) != WAIT_OBJECT_0) Fail("the driving thread did not end");
  CloseHandle(driver);
  std::printf("%s\n", failures.empty() ? "ui faults: passed" : "ui faults: FAILED");
  return failures.empty() ? 0 : 1;
}
