/*
 * Creates the windowed controls of a form and ties each window to its C++ object through the
 * window's GWLP_USERDATA slot. CreateHandle stores the pointer there, FromHandle reads it back,
 * and ForwardCommand uses it to bring a parent's WM_COMMAND to the right Notify. A derived
 * constructor must run CreateHandle before using anything that relies on handle_.
 */
#include "Component.h"

#include <algorithm>
#include <stdexcept>

#include "Application.h"
#include "Form.h"

namespace ui {
namespace {

// Control IDs start above IDOK and IDCANCEL, so nothing can mistake a control for either.
constexpr int kFirstControlId = 100;

}  // namespace

Component::Component(const ComponentDef& def, Form& form, WinControl* parent)
    : form_(form), name_(def.name), parent_(parent), bounds_(form.ScaledBounds(def)), flags_(def.flags) {}

// ---------------------------------------------------------------------------------------------
WinControl::WinControl(const ComponentDef& def, Form& form, WinControl* parent)
    : Component(def, form, parent), tabOrder_(def.tabOrder) {}

WinControl::~WinControl() {
  // The window may already be destroyed, hence IsWindow. If it outlives the object, the zeroed
  // slot makes FromHandle return null instead of a dangling pointer.
  if (handle_ && IsWindow(handle_)) SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
}

void WinControl::CreateHandle(const char* className, DWORD style, DWORD exStyle, const std::string& text) {
  // One counter serves every control in the process, so IDs run 100, 101, 102 across all parents.
  static int nextId = kFirstControlId;
  HWND parentWindow = parent_ ? parent_->Handle() : form_.Handle();
  handle_ = CreateWindowExA(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                            bounds_.left, bounds_.top, bounds_.right - bounds_.left,
                            bounds_.bottom - bounds_.top, parentWindow,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId++)),
                            application.Instance(), nullptr);
  if (!handle_) throw std::runtime_error("Не удалось создать элемент окна " + name_);
  // Until this line the slot is zero, so ForwardCommand drops any notification sent during
  // creation.
  SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(form_.Font(flags_ & kBold)), FALSE);
  if (flags_ & kDisabled) EnableWindow(handle_, FALSE);
}

// The slot is cast unchecked: it must be zero or hold a WinControl pointer.
WinControl* WinControl::FromHandle(HWND window) {
  if (!window) return nullptr;
  return reinterpret_cast<WinControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

void WinControl::ForwardCommand(WPARAM wParam, LPARAM lParam) {
  // For menu and accelerator commands lParam is zero, so nothing is notified.
  if (WinControl* control = FromHandle(reinterpret_cast<HWND>(lParam))) control->Notify(HIWORD(wParam));
}

std::string WinControl::Text() const {
  const int length = GetWindowTextLengthA(handle_);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  // The reported length can exceed what is copied, so the string is cut to the copied count, which
  // also drops the terminator's place.
  const int copied = GetWindowTextA(handle_, &text[0], length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

void WinControl::SetText(const std::string& text) { SetWindowTextA(handle_, text.c_str()); }

bool WinControl::Focusable() const {
  return tabOrder_ != kNoTab && IsWindowVisible(handle_) && IsWindowEnabled(handle_);
}

void WinControl::SetFocus() { ::SetFocus(handle_); }

void WinControl::Notify(WORD) {}

void WinControl::PaintGraphics(HDC dc) const {
  for (const GraphicControl* graphic : graphics_) graphic->Paint(dc);
}

// ---------------------------------------------------------------------------------------------
void RegisterWindowClass(const char* name, WNDPROC procedure, HICON icon, HICON smallIcon) {
  HINSTANCE instance = application.Instance();
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  if (GetClassInfoExA(instance, name, &windowClass)) return;
  windowClass = WNDCLASSEXA{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = icon;
  windowClass.hIconSm = smallIcon;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // Windows expects a system colour index plus one here, as zero would mean no background brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = name;
  if (!RegisterClassExA(&windowClass)) throw std::runtime_error(std::string("Не удалось зарегистрировать класс окна ") + name);
}

}  // namespace ui
