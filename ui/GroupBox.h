// A framed box with a caption that holds its own child windows and paints its labels.
#pragma once

#include "Component.h"

namespace ui {

class GroupBox : public WinControl {
 public:
  static constexpr Kind kKind = Kind::GroupBox;
  GroupBox(const ComponentDef& def, Form& form, WinControl* parent);

 private:
  void Paint(HDC dc) const;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HFONT font_ = nullptr;  // the form's, set by WM_SETFONT
};

}  // namespace ui
