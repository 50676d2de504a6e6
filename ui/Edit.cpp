/*
 * Creates a bordered one-line input window that scrolls sideways while typing.
 */
#include "Edit.h"

namespace ui {

Edit::Edit(const ComponentDef& def, Form& form, WinControl* parent) : WinControl(def, form, parent) {
  CreateHandle("EDIT", ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP, WS_EX_CLIENTEDGE, def.text);
}

}  // namespace ui
