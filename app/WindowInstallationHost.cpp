#include "WindowInstallationHost.h"

namespace quorvane {

bool WindowInstallationHost::WaitForScript(HWND owner, HANDLE process, DWORD milliseconds) const {
  const bool disable = owner != nullptr && IsWindow(owner) && IsWindowEnabled(owner);
  // Disabling the window takes the keyboard focus from its control; it goes back afterwards.
  const HWND focus = GetFocus();
  if (disable) EnableWindow(owner, FALSE);
  const HCURSOR waitCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
  const HCURSOR previousCursor = SetCursor(waitCursor);
  const DWORD start = GetTickCount();
  bool ended = false;
  bool quit = false;
  WPARAM quitCode = 0;
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    const DWORD left = elapsed < milliseconds ? milliseconds - elapsed : 0;
    // After WM_QUIT no more messages are handled here; it is posted again for the main loop.
    const DWORD result = quit ? WaitForSingleObject(process, left)
                              : MsgWaitForMultipleObjects(1, &process, FALSE, left, QS_ALLINPUT);
    if (result == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    if (quit || result != WAIT_OBJECT_0 + 1) break;  // time is up, or the wait failed
    MSG message;
    while (!quit && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = message.wParam;
        break;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    // The pointer over a window sets that window's cursor again; keep showing that we are busy.
    SetCursor(waitCursor);
  }
  SetCursor(previousCursor);
  if (disable) {
    EnableWindow(owner, TRUE);
    if (focus != nullptr && IsWindow(focus) && GetFocus() != focus) SetFocus(focus);
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return ended;
}

}  // namespace quorvane
