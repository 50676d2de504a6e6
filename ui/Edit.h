// A one-line edit field.
#pragma once

#include "Component.h"

namespace ui {

class Edit : public WinControl {
 public:
  static constexpr Kind kKind = Kind::Edit;
  Edit(const ComponentDef& def, Form& form, WinControl* parent);
};

}  // namespace ui
