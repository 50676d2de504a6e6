// Push buttons and radio buttons: the button class of Windows.
#pragma once

#include <functional>

#include "Component.h"

namespace ui {

class Button : public WinControl {
 public:
  static constexpr Kind kKind = Kind::Button;
  Button(const ComponentDef& def, Form& form, WinControl* parent);
  void Notify(WORD code) override;
  std::function<void()> OnClick;
};

class RadioButton : public WinControl {
 public:
  static constexpr Kind kKind = Kind::RadioButton;
  RadioButton(const ComponentDef& def, Form& form, WinControl* parent, bool firstOfGroup);
  bool Checked() const;
  void SetChecked(bool checked);
};

}  // namespace ui
