// The installer's texts are CP1251 bytes handed to the A functions; they only come out as Cyrillic
// when the session's ANSI code page is 1251, as on a Russian Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

TEST(WineSession, AnsiCodePageIs1251) { EXPECT_EQ(GetACP(), 1251u); }

TEST(WineSession, Cp1251TitleSurvivesTheAnsiFunctions) {
  // "Установка - Quorvane" in CP1251.
  const char title[] = "\xD3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xE0 - Quorvane";
  HWND window = CreateWindowExA(0, "STATIC", title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);

  char ansi[64] = {};
  GetWindowTextA(window, ansi, sizeof ansi);
  EXPECT_EQ(std::string(ansi), std::string(title));

  // The window stores UTF-16; reading it back wide shows what the user sees.
  wchar_t wide[64] = {};
  GetWindowTextW(window, wide, 64);
  EXPECT_EQ(std::wstring(wide), std::wstring(L"\u0423\u0441\u0442\u0430\u043D\u043E\u0432\u043A\u0430 - Quorvane"));
  DestroyWindow(window);
}
