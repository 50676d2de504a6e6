// The program's installation host while install.bat runs: the window that started the
// installation keeps handling its messages, is disabled and shows the wait cursor; afterwards it
// is enabled again, with the keyboard focus where it was.
#include "WindowInstallationHost.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct WaitObservation {
  HANDLE done;
  HWND owner;
  int handled = 0;
  bool ownerDisabled = false;
  bool waitCursor = false;
};

LRESULT CALLBACK ObservingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    auto* seen = reinterpret_cast<WaitObservation*>(lParam);
    ++seen->handled;
    seen->ownerDisabled = !IsWindowEnabled(seen->owner);
    seen->waitCursor = GetCursor() == LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
    SetEvent(seen->done);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(InstallationHost, WaitsForTheScriptWhileHandlingMessagesWithTheOwnerDisabled) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ObservingProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "QuorvaneWaitObserver";
  RegisterClassA(&windowClass);
  HWND owner = CreateWindowExA(0, "QuorvaneWaitObserver", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                               nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(owner, nullptr);
  // The focus on the window itself: Windows takes it from the window and from its controls when
  // the window is disabled, Wine only from the window.
  ShowWindow(owner, SW_SHOW);
  SetFocus(owner);
  ASSERT_EQ(GetFocus(), owner);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  WaitObservation seen{done, owner};

  // The handle is signalled only by the window's own message: a wait that handles no messages
  // runs into its limit.
  PostMessageA(owner, WM_APP, 0, reinterpret_cast<LPARAM>(&seen));
  EXPECT_TRUE(quorvane::WindowInstallationHost().WaitForScript(owner, done, 10 * 1000));
  EXPECT_EQ(seen.handled, 1);
  EXPECT_TRUE(seen.ownerDisabled);
  EXPECT_TRUE(seen.waitCursor);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetFocus(), owner) << "the keyboard focus did not come back";

  // A handle that is never signalled: the limit ends the wait, reported as such.
  ResetEvent(done);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(quorvane::WindowInstallationHost().WaitForScript(owner, done, 300));
  EXPECT_GE(GetTickCount() - start, 250u);
  EXPECT_TRUE(IsWindowEnabled(owner));

  CloseHandle(done);
  DestroyWindow(owner);
}

}  // namespace
