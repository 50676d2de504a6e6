/*
 * Decides whether the console window would vanish with the script and, if so, holds it open until
 * a key goes down. The facts are gathered into a plain struct first and judged by a function that
 * asks the system nothing, so the rule can be tried with made-up facts. Gathering stops as soon as
 * a needed fact fails, and the fields not yet filled keep defaults that speak against waiting.
 */
#include "RunPause.h"

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

namespace tagtool {

namespace {

// Walks a snapshot of all processes to this one's own entry, which names the parent. Gives 0 when
// there is no snapshot or no entry; ThisConsole checks for 0 before comparing ids.
DWORD ParentProcess() {
  DWORD parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry;
  // Process32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  if (Process32FirstW(snapshot, &entry)) do {
      if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    } while (Process32NextW(snapshot, &entry));
  CloseHandle(snapshot);
  return parent;
}

// GetConsoleMode succeeds only on a console handle, so a file, a pipe or NUL gives false.
bool IsConsole(DWORD which) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Looked up at run time: user32 is not otherwise needed, and the window station's flags tell a
// desktop the user sees from a service's (a scheduled run that nobody watches).
bool VisibleWindow() {
  using GetWindow = HWND(WINAPI*)();
  const auto consoleWindow =
      reinterpret_cast<GetWindow>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetConsoleWindow")));
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  if (!consoleWindow || !user32) return false;
  using IsVisible = BOOL(WINAPI*)(HWND);
  using Station = HWINSTA(WINAPI*)();
  using Information = BOOL(WINAPI*)(HANDLE, int, PVOID, DWORD, LPDWORD);
  const auto isVisible = reinterpret_cast<IsVisible>(reinterpret_cast<void*>(GetProcAddress(user32, "IsWindowVisible")));
  const auto station = reinterpret_cast<Station>(reinterpret_cast<void*>(GetProcAddress(user32, "GetProcessWindowStation")));
  const auto information =
      reinterpret_cast<Information>(reinterpret_cast<void*>(GetProcAddress(user32, "GetUserObjectInformationW")));
  bool visible = false;
  if (isVisible && station && information) {
    const HWND window = consoleWindow();
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    visible = window && isVisible(window) && information(station(), UOI_FLAGS, &flags, sizeof flags, &needed) &&
              (flags.dwFlags & WSF_VISIBLE);
  }
  FreeLibrary(user32);
  return visible;
}

}  // namespace

// Exactly two attached, one of them the parent, leaves no room for a third process. A shell that
// started cmd.exe in its own console makes it 3, and the run goes on.
bool ShouldPause(const ConsoleFacts& f) {
  return f.inputIsConsole && f.errorIsConsole && f.attached == 2 && f.parentAttached && f.windowVisible;
}

ConsoleFacts ThisConsole() {
  ConsoleFacts f;
  f.inputIsConsole = IsConsole(STD_INPUT_HANDLE);
  f.errorIsConsole = IsConsole(STD_ERROR_HANDLE);
  if (!f.inputIsConsole || !f.errorIsConsole) return f;
  using List = DWORD(WINAPI*)(LPDWORD, DWORD);
  const auto list = reinterpret_cast<List>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetConsoleProcessList")));
  if (!list) return f;
  std::vector<DWORD> ids(16);
  DWORD n = list(ids.data(), static_cast<DWORD>(ids.size()));
  // A buffer too small is left unfilled and the needed count returned: with 20 processes, the list
  // grows from 16 to 20 and is asked for again.
  if (n > ids.size()) {
    ids.resize(n);
    n = list(ids.data(), n);
  }
  // If still more processes joined between the two calls, the ids are not valid; 0 then rules out
  // the pause.
  f.attached = n <= ids.size() ? n : 0;
  const DWORD parent = ParentProcess();
  for (DWORD i = 0; i < f.attached; ++i) f.parentAttached = f.parentAttached || (parent && ids[i] == parent);
  f.windowVisible = VisibleWindow();
  return f;
}

void PauseIfOwnConsole(toolsupport::ConsoleText& err) {
  if (!ShouldPause(ThisConsole())) return;
  err.Write(L"Нажмите любую клавишу, чтобы закрыть окно...\n");
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // Drops keys typed while the songs were being worked on, which would otherwise end the wait at
  // once.
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    // A failed read ends the wait, so a lost console cannot make this loop spin.
    if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace tagtool
