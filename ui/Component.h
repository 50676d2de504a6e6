// What every part of a form has in common: the layout row it is built from, and the two families
// of components.
//
// Labels, bevels and pictures have no window of their own: the form or the group box they sit in
// paints them (GraphicControl). Buttons, edit fields, group boxes and radio buttons are real child
// windows (WinControl); a group box is the parent window of the controls inside it, as on a form
// designer's canvas.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ui {

enum class Kind { Image, Bevel, Label, GroupBox, RadioButton, Edit, Button };

// Flags of a layout row.
enum : unsigned {
  kBold = 1u << 0,         // the form's font in bold instead of the form's own font
  kTransparent = 1u << 1,  // a label drawn without filling its background (over a picture)
  kWordWrap = 1u << 2,     // a label wrapped within its box (otherwise one line, as wide as it needs)
  kDisabled = 1u << 3,     // drawn greyed and takes no input
  kChecked = 1u << 4,      // the radio button checked at start
};

// No keyboard focus (a row without a tab position).
constexpr int kNoTab = -1;

// One row of a form's layout: a component, where it sits and what it shows.
struct ComponentDef {
  Kind kind;
  const char* name;
  const char* parent;  // the name of a group box, or nullptr for the form itself
  int left, top;       // relative to the parent's client area, at the form's pixels per inch
  int width, height;
  unsigned flags;
  int tabOrder;        // position among the parent's focusable children, or kNoTab
  const char* text;    // CP1251
};

class Form;
class WinControl;

class Component {
 public:
  Component(const ComponentDef& def, Form& form, WinControl* parent);
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  const std::string& Name() const { return name_; }
  WinControl* Parent() const { return parent_; }  // nullptr: the form
  // Where the component sits in its parent's client area, in screen pixels.
  const RECT& BoundsRect() const { return bounds_; }

 protected:
  Form& form_;
  std::string name_;
  WinControl* parent_;
  RECT bounds_;
  unsigned flags_;
};

// A component painted by its parent.
class GraphicControl : public Component {
 public:
  using Component::Component;
  virtual void Paint(HDC dc) const = 0;
};

// A component with a window of its own.
class WinControl : public Component {
 public:
  WinControl(const ComponentDef& def, Form& form, WinControl* parent);
  ~WinControl() override;

  HWND Handle() const { return handle_; }
  std::string Text() const;
  void SetText(const std::string& text);
  int TabOrder() const { return tabOrder_; }
  bool Focusable() const;
  void SetFocus();

  // Children, for containers (group boxes).
  const std::vector<WinControl*>& Controls() const { return controls_; }
  void AddChild(GraphicControl* child) { graphics_.push_back(child); }
  void AddChild(WinControl* child) { controls_.push_back(child); }

  // A WM_COMMAND notification from this control.
  virtual void Notify(WORD code);

  static WinControl* FromHandle(HWND window);
  // What a parent window does with WM_COMMAND: hands the notification to the control it is from.
  static void ForwardCommand(WPARAM wParam, LPARAM lParam);

 protected:
  void CreateHandle(const char* className, DWORD style, DWORD exStyle, const std::string& text);
  void PaintGraphics(HDC dc) const;

  HWND handle_ = nullptr;
  int tabOrder_;
  std::vector<GraphicControl*> graphics_;
  std::vector<WinControl*> controls_;
};

// Registers a window class of this program once (later calls find it registered), with the
// button face as its background and the arrow cursor. Throws when Windows refuses.
void RegisterWindowClass(const char* name, WNDPROC procedure, HICON icon = nullptr, HICON smallIcon = nullptr);

}  // namespace ui
