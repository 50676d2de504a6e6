#include "GroupBox.h"

#include "Application.h"
#include "Form.h"

namespace ui {

// A window class of our own rather than the button class's group box: that one neither passes its
// children's notifications on nor knows our labels, and under Wine its radio buttons drew with the
// group box's font instead of their own.
GroupBox::GroupBox(const ComponentDef& def, Form& form, WinControl* parent) : WinControl(def, form, parent) {
  static const char kClassName[] = "TGroupBox";
  RegisterWindowClass(kClassName, &GroupBox::WindowProc);
  CreateHandle(kClassName, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, def.text);
}

void GroupBox::Paint(HDC dc) const {
  winapi::SelectedObject selected(dc, font_ ? font_ : form_.Font(flags_ & kBold));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  RECT client;
  GetClientRect(handle_, &client);
  // The etched frame runs through the middle of the caption's line; the caption interrupts it.
  RECT frame = client;
  frame.top = metrics.tmHeight / 2;
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  const std::string caption = Text();
  if (!caption.empty()) {
    const int indent = form_.Scale(8);
    RECT text{indent, 0, indent, metrics.tmHeight};
    DrawTextA(dc, caption.c_str(), -1, &text, DT_SINGLELINE | DT_LEFT | DT_CALCRECT);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(IsWindowEnabled(handle_) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    DrawTextA(dc, caption.c_str(), -1, &text, DT_SINGLELINE | DT_LEFT);
  }
  PaintGraphics(dc);
}

LRESULT CALLBACK GroupBox::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  GroupBox* self = dynamic_cast<GroupBox*>(WinControl::FromHandle(window));
  if (!self) return DefWindowProcA(window, message, wParam, lParam);
  // No C++ exception may cross into Windows.
  try {
    switch (message) {
      case WM_COMMAND:
        ForwardCommand(wParam, lParam);
        return 0;
      case WM_PAINT: {
        winapi::PaintSession paint(window);
        self->Paint(paint.Get());
        return 0;
      }
      case WM_SETFONT:
        self->font_ = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(window, nullptr, TRUE);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(self->font_);
      case WM_SETTEXT: {
        const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return result;
      }
    }
  } catch (const std::exception& error) {
    application.ShowException(error);
    return 0;
  } catch (...) {
    application.ShowException(std::string());
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace ui
