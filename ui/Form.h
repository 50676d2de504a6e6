// A form built from a layout table, with the control kinds the installer's window uses. The form
// scales the layout from the pixels per inch it was made for to the screen's.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Buttons.h"
#include "Component.h"
#include "Edit.h"
#include "FocusNavigation.h"
#include "GraphicControls.h"
#include "GroupBox.h"
#include "Handles.h"

namespace ui {

// The form window itself.
struct FormDef {
  const char* className;  // the window class, named after the form class
  const char* caption;    // CP1251
  int clientWidth, clientHeight;
  const char* fontFace;
  int fontHeight;  // as in LOGFONT: negative gives the character height in pixels
  const char* iconName;   // icon resource for the window and the taskbar button
  // The pixels per inch the sizes above and the layout were made for. The form scales every
  // position, size and its font by the screen's pixels per inch over this one.
  int pixelsPerInch;
};

// The screen's pixels per inch (96 at 100 %, 120 at 125 %, 144 at 150 %).
int ScreenPixelsPerInch();

namespace layout {

constexpr bool SameName(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace layout

// True when every row's parent names a group box on an earlier row, as the form builds them in
// table order; for a static_assert beside the table.
template <std::size_t N>
constexpr bool ParentsComeFirst(const ComponentDef (&table)[N]) {
  for (std::size_t row = 0; row < N; ++row) {
    if (!table[row].parent) continue;
    bool found = false;
    for (std::size_t earlier = 0; earlier < row; ++earlier)
      if (table[earlier].kind == Kind::GroupBox && layout::SameName(table[earlier].name, table[row].parent))
        found = true;
    if (!found) return false;
  }
  return true;
}

// The row of the component `name` in a layout table, found while the program is compiled: a name
// that is not in the table, or a row of another kind than T, does not compile (a throw cannot be
// evaluated at compile time). Use it where a constant is required, as Form::Get does.
template <typename T, std::size_t N>
constexpr std::size_t RowOf(const ComponentDef (&table)[N], const char* name) {
  for (std::size_t row = 0; row < N; ++row)
    if (layout::SameName(table[row].name, name)) {
      if (table[row].kind != T::kKind) throw std::logic_error("the layout row is of another kind");
      return row;
    }
  throw std::logic_error("no row of that name in the layout");
}

class Form {
 public:
  Form(const FormDef& def, const ComponentDef* layout, std::size_t count);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  HWND Handle() const { return handle_; }
  HFONT Font(bool bold) const { return bold ? boldFont_.Get() : font_.Get(); }

  // The screen's and the layout's pixels per inch; Scale converts a layout length to the screen.
  int PixelsPerInch() const { return screenPixelsPerInch_; }
  int LayoutPixelsPerInch() const { return designPixelsPerInch_; }
  int Scale(int length) const { return MulDiv(length, screenPixelsPerInch_, designPixelsPerInch_); }
  // A layout row's box on the screen. Its edges are scaled rather than its size, so boxes that
  // touch in the layout still touch.
  RECT ScaledBounds(const ComponentDef& def) const;

  // The component of that name and kind, looked up while the program runs (tests, tools); a
  // missing one is a programming error. A form class binds its members with QUORVANE_COMPONENT.
  template <typename T>
  T& Find(const char* name) const {
    for (const auto& component : components_)
      if (component->Name() == name)
        if (T* typed = dynamic_cast<T*>(component.get())) return *typed;
    ThrowNoComponent(name);
  }

  void Show();
  // Closes the window, which ends the program when this is the main form.
  void Close();

  // Keyboard handling of the form, before the message reaches the focused control (see
  // FocusNavigation::HandleKey). The form has no default and no cancel button.
  bool PreTranslateMessage(const MSG& message);

  // Runs once the form and its components exist, before the window is first shown.
  std::function<void()> OnCreate;
  // Paints over the form's own components on every WM_PAINT.
  std::function<void(HDC)> OnPaint;

  // Every component, in layout order.
  std::vector<const Component*> Components() const;

  // The focusable windows in tab order, each radio group once (its checked button).
  std::vector<WinControl*> TabOrderList() const { return navigation_.TabOrderList(); }

 protected:
  // The component of layout row `Row` (see RowOf, which checks its kind while compiling).
  template <typename T, std::size_t Row>
  T& Get() const {
    return static_cast<T&>(*components_.at(Row));
  }

  // What Windows does with a message the form does not handle itself, or only in part.
  virtual LRESULT DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  [[noreturn]] static void ThrowNoComponent(const char* name);
  void CreateComponents(const ComponentDef* layout, std::size_t count);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();
  void RestoreFocus();

  HWND handle_ = nullptr;
  int screenPixelsPerInch_, designPixelsPerInch_;
  winapi::FontHandle font_, boldFont_;
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<GraphicControl*> graphics_;   // painted by the form, in layout order
  std::vector<WinControl*> controls_;       // the form's own child windows
  FocusNavigation navigation_{controls_};
  HWND lastFocus_ = nullptr;                // given back when the form is activated again
};

}  // namespace ui

// A member of a form class that holds its component of the same name, for the form's
// constructor's initializer list: QUORVANE_COMPONENT(kLayout, ui::Label, Label1) binds the member
// Label1 to the layout row named "Label1", and does not compile unless that row exists and is a
// label. One name, written in the table and as the member: they cannot drift apart.
#define QUORVANE_COMPONENT(table, type, member) \
  member(Get<type, ::ui::RowOf<type>(table, #member)>())
