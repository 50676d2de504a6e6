// The GUI driver's scenarios of the installer's dialogs: the error box of an empty folder field,
// with its icon, and the folder picker opened from btnBrowse.
//
// This file is UTF-8 and compiled with -fexec-charset=CP1251, as the installer is.
#include "gui_driver.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace driver {
namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace driver
