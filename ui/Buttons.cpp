#include "Buttons.h"

#include "Application.h"

namespace ui {

// BS_NOTIFY brings BN_SETFOCUS/BN_KILLFOCUS, by which the focused button shows itself as the one
// Enter will press.
Button::Button(const ComponentDef& def, Form& form, WinControl* parent) : WinControl(def, form, parent) {
  CreateHandle("BUTTON", BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP, 0, def.text);
}

void Button::Notify(WORD code) {
  switch (code) {
    case BN_CLICKED:
      if (OnClick) application.Guard(OnClick);
      break;
    case BN_SETFOCUS:
      SendMessageA(handle_, BM_SETSTYLE, BS_DEFPUSHBUTTON | BS_NOTIFY, TRUE);
      break;
    case BN_KILLFOCUS:
      SendMessageA(handle_, BM_SETSTYLE, BS_PUSHBUTTON | BS_NOTIFY, TRUE);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// WS_GROUP on the first radio button of a parent makes the parent's radio buttons one group, in
// which the button class itself keeps exactly one checked.
RadioButton::RadioButton(const ComponentDef& def, Form& form, WinControl* parent, bool firstOfGroup)
    : WinControl(def, form, parent) {
  CreateHandle("BUTTON", BS_AUTORADIOBUTTON | WS_TABSTOP | (firstOfGroup ? WS_GROUP : 0), 0, def.text);
  if (def.flags & kChecked) SetChecked(true);
}

bool RadioButton::Checked() const { return SendMessageA(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void RadioButton::SetChecked(bool checked) {
  SendMessageA(handle_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace ui
