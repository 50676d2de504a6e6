// Keyboard focus among a form's child windows: the Tab order, in which a radio group is one stop
// (its checked button), and the moves of Tab, Shift+Tab, Enter, Escape and the arrow keys.
#pragma once

#include <windows.h>

#include <vector>

#include "Component.h"

namespace ui {

bool IsRadio(const WinControl* control);

class FocusNavigation {
 public:
  // `controls`: the form's own child windows, in layout order; group boxes hold the others.
  explicit FocusNavigation(const std::vector<WinControl*>& controls) : controls_(controls) {}

  // The focusable windows in tab order, each radio group once (its checked button).
  std::vector<WinControl*> TabOrderList() const;
  // Focus on the first window in tab order that can take it.
  void FocusFirst() const;
  // A key pressed while the focus is in the form: Tab moves in the tab order, arrows move within
  // a radio group, Enter clicks a focused button, Escape does nothing. True when it was used.
  bool HandleKey(WPARAM key) const;

 private:
  void AppendTabOrder(const std::vector<WinControl*>& siblings, std::vector<WinControl*>& list) const;
  void MoveFocus(bool forward) const;
  void MoveInRadioGroup(WinControl& current, bool forward) const;

  const std::vector<WinControl*>& controls_;
};

}  // namespace ui
