// window_probe: starts a windowed program, waits until it shows a visible top-level window and
// answers messages, then closes that window and waits for the program to end.
//
//   window_probe PROGRAM [ARGUMENTS...]
//
// The bench times this under hyperfine once for the installer and once for a minimal window
// program, so the start-up cost of Windows (or Wine) itself cancels out in the ratio.
// Exit status: 0 when the window appeared and the program ended after being closed; 1 on usage
// errors; 2 when the program could not be started; 3 when no window appeared in time; 4 when the
// program did not end after its window was closed (it is then terminated).

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kWindowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 10000;

struct Search {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindShownWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Quotes one argument the way CommandLineToArgvW splits it again.
std::wstring Quote(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fwprintf(stderr, L"usage: window_probe PROGRAM [ARGUMENTS...]\n");
    return 1;
  }
  std::wstring commandLine = Quote(argv[1]);
  for (int i = 2; i < argc; ++i) commandLine += L" " + Quote(argv[i]);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(argv[1], &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fwprintf(stderr, L"window_probe: cannot start %ls (error %lu)\n", argv[1], GetLastError());
    return 2;
  }

  // Poll rather than wait on an event: the program under test knows nothing of the probe.
  Search search = {process.dwProcessId, nullptr};
  const ULONGLONG deadline = GetTickCount64() + kWindowTimeoutMs;
  while (search.found == nullptr && GetTickCount64() < deadline) {
    EnumWindows(FindShownWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) break;
    if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
  }
  int status = 0;
  if (search.found == nullptr) {
    std::fwprintf(stderr, L"window_probe: %ls showed no window\n", argv[1]);
    status = 3;
  } else {
    // Shown means visible and serving its message loop, not merely created.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(search.found, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kWindowTimeoutMs, &ignored);
    PostMessageW(search.found, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(process.hProcess, kExitTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, kExitTimeoutMs);
    if (status == 0) {
      std::fwprintf(stderr, L"window_probe: %ls did not end after its window was closed\n", argv[1]);
      status = 4;
    }
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}
