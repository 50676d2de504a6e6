// A form and the control kinds the installer's window uses, built from a layout table.
//
// Labels, bevels and pictures have no window of their own: the form or the group box they sit in
// paints them. Buttons, edit fields, group boxes and radio buttons are real child windows; a group
// box is the parent window of the controls inside it, as on a form designer's canvas.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Handles.h"
#include "Jpeg.h"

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
  int left, top;       // relative to the parent's client area
  int width, height;
  unsigned flags;
  int tabOrder;        // position among the parent's focusable children, or kNoTab
  const char* text;    // CP1251
};

// The form window itself.
struct FormDef {
  const char* className;  // the window class, named after the form class
  const char* caption;    // CP1251
  int clientWidth, clientHeight;
  const char* fontFace;
  int fontHeight;  // as in LOGFONT: negative gives the character height in pixels
  const char* iconName;   // icon resource for the window and the taskbar button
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

class Label : public GraphicControl {
 public:
  Label(const ComponentDef& def, Form& form, WinControl* parent);
  void Paint(HDC dc) const override;
  const std::string& Caption() const { return caption_; }

 private:
  std::string caption_;
};

// A line under or over a part of the form, as a lowered bevel's top edge: shadow, then highlight.
class Bevel : public GraphicControl {
 public:
  using GraphicControl::GraphicControl;
  void Paint(HDC dc) const override;
};

// A picture shown at its own size (decoded from JPEG bytes).
class Image : public GraphicControl {
 public:
  using GraphicControl::GraphicControl;
  void LoadJpeg(const unsigned char* data, std::size_t size);
  void Paint(HDC dc) const override;

 private:
  winapi::BitmapHandle bitmap_;
  int pictureWidth_ = 0, pictureHeight_ = 0;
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

 protected:
  void CreateHandle(const char* className, DWORD style, DWORD exStyle, const std::string& text);
  void PaintGraphics(HDC dc) const;

  HWND handle_ = nullptr;
  int tabOrder_;
  std::vector<GraphicControl*> graphics_;
  std::vector<WinControl*> controls_;
};

class Button : public WinControl {
 public:
  Button(const ComponentDef& def, Form& form, WinControl* parent);
  void Notify(WORD code) override;
  std::function<void()> OnClick;
};

class RadioButton : public WinControl {
 public:
  RadioButton(const ComponentDef& def, Form& form, WinControl* parent, bool firstOfGroup);
  bool Checked() const;
  void SetChecked(bool checked);
};

class Edit : public WinControl {
 public:
  Edit(const ComponentDef& def, Form& form, WinControl* parent);
};

// A framed box with a caption that holds its own child windows and paints its labels.
class GroupBox : public WinControl {
 public:
  GroupBox(const ComponentDef& def, Form& form, WinControl* parent);

 private:
  void Paint(HDC dc) const;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HFONT font_ = nullptr;  // the form's, set by WM_SETFONT
};

class Form {
 public:
  Form(const FormDef& def, const ComponentDef* layout, std::size_t count);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  HWND Handle() const { return handle_; }
  HFONT Font(bool bold) const { return bold ? boldFont_.Get() : font_.Get(); }

  // The component of that name and kind; a missing one is a programming error.
  template <typename T>
  T& Find(const char* name) const {
    for (const auto& component : components_)
      if (component->Name() == name)
        if (T* typed = dynamic_cast<T*>(component.get())) return *typed;
    throw std::logic_error(std::string("no component ") + name);
  }

  void Show();
  // Closes the window, which ends the program when this is the main form.
  void Close();

  // Keyboard handling of the form, before the message reaches the focused control: Tab moves
  // in the tab order, arrows move within a radio group, Enter clicks a focused button. Escape and
  // Enter do nothing else: the form has no default and no cancel button.
  bool PreTranslateMessage(const MSG& message);

  // Runs once the form and its components exist, before the window is first shown.
  std::function<void()> OnCreate;

  // The focusable windows in tab order, each radio group once (its checked button).
  std::vector<WinControl*> TabOrderList() const;

 private:
  void CreateComponents(const ComponentDef* layout, std::size_t count);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();
  void MoveFocus(bool forward);
  void MoveInRadioGroup(WinControl& current, bool forward);
  void RestoreFocus();
  void AppendTabOrder(const std::vector<WinControl*>& siblings, std::vector<WinControl*>& list) const;

  HWND handle_ = nullptr;
  winapi::FontHandle font_, boldFont_;
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<GraphicControl*> graphics_;   // painted by the form, in layout order
  std::vector<WinControl*> controls_;       // the form's own child windows
  HWND lastFocus_ = nullptr;                // given back when the form is activated again
};

}  // namespace ui
