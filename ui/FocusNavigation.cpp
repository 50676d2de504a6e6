/*
 * Decides where the keyboard focus goes when a navigation key is pressed. HandleKey sends Tab to
 * MoveFocus, which walks the flat list built by AppendTabOrder, and arrows to MoveInRadioGroup,
 * which looks only at the focused button's siblings. The list is rebuilt for each move, so a newly
 * checked radio button counts at once.
 */
#include "FocusNavigation.h"

#include <algorithm>

#include "Buttons.h"
#include "Edit.h"

namespace ui {

bool IsRadio(const WinControl* control) { return dynamic_cast<const RadioButton*>(control) != nullptr; }

// Puts a container's children in the container's own place by recursion, so tab orders compare
// only among siblings. A container with kNoTab takes its children out of the list too. Equal tab
// orders keep their layout order through the stable sort.
void FocusNavigation::AppendTabOrder(const std::vector<WinControl*>& siblings, std::vector<WinControl*>& list) const {
  std::vector<WinControl*> ordered;
  for (WinControl* control : siblings)
    if (control->TabOrder() != kNoTab) ordered.push_back(control);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const WinControl* a, const WinControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (WinControl* control : ordered) {
    if (!control->Controls().empty()) {
      AppendTabOrder(control->Controls(), list);
      continue;
    }
    // A radio group is one stop: its checked button, or the first if none is checked.
    if (auto* radio = dynamic_cast<RadioButton*>(control)) {
      bool anyChecked = false, isFirst = true;
      for (WinControl* sibling : siblings) {
        auto* other = dynamic_cast<RadioButton*>(sibling);
        if (!other) continue;
        if (other->Checked()) anyChecked = true;
        if (other != radio && other->TabOrder() != kNoTab && other->TabOrder() < radio->TabOrder()) isFirst = false;
      }
      // With tab orders 3, 4, 5 and none checked, only 3 stays; once 5 is checked, only 5 does.
      if (anyChecked ? !radio->Checked() : !isFirst) continue;
    }
    list.push_back(control);
  }
}
void FocusNavigation::MoveFocus(bool forward) const {
  std::vector<WinControl*> list = TabOrderList();
  if (list.empty()) return;
  const int count = static_cast<int>(list.size());
  HWND focus = GetFocus();
  int current = -1;
  for (int i = 0; i < count; ++i)
    if (list[i]->Handle() == focus || IsChild(list[i]->Handle(), focus)) current = i;
  // A radio button that is not its group's stop still moves on from its group's place.
  if (current < 0)
    if (auto* radio = dynamic_cast<RadioButton*>(WinControl::FromHandle(focus)))
      for (int i = 0; i < count; ++i)
        if (list[i]->Parent() == radio->Parent() && dynamic_cast<RadioButton*>(list[i])) current = i;
  for (int step = 1; step <= count; ++step) {
    // Adding count before the last % keeps the index from going negative: with 4 entries, going
    // back from 0 gives (-1 + 4) % 4 = 3. Without a current entry the walk starts at either end.
    // The current entry is tried last.
    int index = current < 0 ? (forward ? step - 1 : count - step)
                            : ((current + (forward ? step : -step)) % count + count) % count;
    if (list[index]->Focusable()) {
      list[index]->SetFocus();
      if (dynamic_cast<Edit*>(list[index])) SendMessageA(list[index]->Handle(), EM_SETSEL, 0, -1);
      return;
    }
  }
}
void FocusNavigation::MoveInRadioGroup(WinControl& current, bool forward) const {
  std::vector<WinControl*> group;
  const std::vector<WinControl*>& siblings = current.Parent() ? current.Parent()->Controls() : controls_;
  for (WinControl* control : siblings)
    if (IsRadio(control) && control->Focusable()) group.push_back(control);
  auto at = std::find(group.begin(), group.end(), &current);
  // Nothing moves when the current button is not focusable or has no focusable sibling.
  if (at == group.end() || group.size() < 2) return;
  const int count = static_cast<int>(group.size());
  const int index = ((static_cast<int>(at - group.begin()) + (forward ? 1 : -1)) % count + count) % count;
  group[index]->SetFocus();
  // The click makes the auto radio button check itself and uncheck the others, so the check
  // follows the focus.
  SendMessageA(group[index]->Handle(), BM_CLICK, 0, 0);
}
void FocusNavigation::FocusFirst() const {
  for (WinControl* control : TabOrderList())
    if (control->Focusable()) {
      control->SetFocus();
      return;
    }
}
bool FocusNavigation::HandleKey(WPARAM key) const {
  WinControl* focused = WinControl::FromHandle(GetFocus());
  switch (key) {
    case VK_TAB:
      // GetKeyState is negative while Shift is down, which means backward.
      MoveFocus(GetKeyState(VK_SHIFT) >= 0);
      return true;
    case VK_RETURN:
      // The cast gives null for no control or another kind, and Enter is then used up without
      // effect.
      if (dynamic_cast<Button*>(focused)) SendMessageA(focused->Handle(), BM_CLICK, 0, 0);
      return true;
    case VK_ESCAPE:
      return true;
    case VK_UP:
    case VK_LEFT:
    case VK_DOWN:
    case VK_RIGHT:
      if (focused && IsRadio(focused)) {
        MoveInRadioGroup(*focused, key == VK_DOWN || key == VK_RIGHT);
        return true;
      }
      // Outside a radio button the arrows are left unused, so an edit field can still move its
      // caret.
      return false;
  }
  return false;
}

std::vector<WinControl*> FocusNavigation::TabOrderList() const {
  std::vector<WinControl*> list;
  AppendTabOrder(controls_, list);
  return list;
}

}  // namespace ui
