/*
 * Builds a top-level window from a FormDef and a table of component rows, then serves its messages
 * until it is destroyed. The constructor makes the fonts first, then the window, then the
 * components, because labels already measure their text with the form's font while they are built.
 * Messages pass from WindowProc through HandleMessage to DefaultHandler. GWLP_USERDATA ties the
 * window to its object; it is cleared before the object goes away, and handle_ turns null once
 * Windows has finished with the window.
 */
#include "Form.h"

#include <algorithm>

#include "Application.h"

namespace ui {

int ScreenPixelsPerInch() {
  winapi::WindowDC screen(nullptr);
  // Without a screen DC, or with a reading of 0, the result falls back to 96, so the scale's
  // numerator is always positive.
  const int pixelsPerInch = screen.Get() ? GetDeviceCaps(screen.Get(), LOGPIXELSY) : 0;
  return pixelsPerInch > 0 ? pixelsPerInch : USER_DEFAULT_SCREEN_DPI;
}

Form::Form(const FormDef& def, const ComponentDef* layout, std::size_t count)
    : screenPixelsPerInch_(ScreenPixelsPerInch()), designPixelsPerInch_(def.pixelsPerInch) {
  HINSTANCE instance = application.Instance();

  // Shared icons belong to the system's cache: nothing to release. The large one first: the cache
  // keeps shared icons by resource, so whichever size is loaded first is the one it keeps.
  HICON icon = static_cast<HICON>(LoadImageA(instance, def.iconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  HICON smallIcon = static_cast<HICON>(LoadImageA(instance, def.iconName, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                  GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  RegisterWindowClass(def.className, &Form::WindowProc, icon, smallIcon);

  LOGFONTA logFont{};
  // MulDiv keeps the sign, so a negative height still means character height: -12 made for 96
  // becomes -15 at 120.
  logFont.lfHeight = Scale(def.fontHeight);
  logFont.lfWeight = FW_NORMAL;
  logFont.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(logFont.lfFaceName, def.fontFace, LF_FACESIZE);
  font_.Reset(CreateFontIndirectA(&logFont));
  logFont.lfWeight = FW_BOLD;
  boldFont_.Reset(CreateFontIndirectA(&logFont));
  if (!font_ || !boldFont_) throw std::runtime_error("Не удалось создать шрифт окна");

  // Fixed single border, system menu and minimize box only; centred on the whole screen.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  // The scaled size is that of the client area; AdjustWindowRectEx grows it by the caption and
  // borders, which leaves left and top negative. Hence width and height are taken as differences.
  RECT frame{0, 0, Scale(def.clientWidth), Scale(def.clientHeight)};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // Windows sends messages before this call returns. Passing this lets WindowProc attach the form
  // at WM_NCCREATE, so handle_ is already set for the ones that follow.
  handle_ = CreateWindowExA(0, def.className, def.caption, style, left, top, width, height, nullptr,
                            nullptr, instance, this);
  if (!handle_) throw std::runtime_error("Не удалось создать окно");

  try {
    CreateComponents(layout, count);
  } catch (...) {
    // A constructor that throws never reaches the destructor, so the window must be destroyed
    // here. Detaching the form first sends the closing messages to DefWindowProc instead of a
    // half-built object.
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
    throw;
  }
}

void Form::ThrowNoComponent(const char* name) {
  throw std::logic_error(std::string("В окне нет элемента ") + name);
}

RECT Form::ScaledBounds(const ComponentDef& def) const {
  // With 5 scaled from 96 to 120, a box at left 5 and width 5 runs from 6 to 13, where a neighbour
  // at 10 begins. Scaling the width by itself would give 6 and end at 12, leaving a gap.
  return RECT{Scale(def.left), Scale(def.top), Scale(def.left + def.width), Scale(def.top + def.height)};
}

void Form::CreateComponents(const ComponentDef* layout, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const ComponentDef& row = layout[i];
    // Find sees only the components built so far, so a parent on a later row, or one that is not a
    // WinControl, throws std::logic_error.
    WinControl* parent = row.parent ? &Find<WinControl>(row.parent) : nullptr;
    const std::vector<WinControl*>& siblings = parent ? parent->Controls() : controls_;
    std::unique_ptr<Component> component;
    switch (row.kind) {
      case Kind::Image: component = std::make_unique<Image>(row, *this, parent); break;
      case Kind::Bevel: component = std::make_unique<Bevel>(row, *this, parent); break;
      case Kind::Label: component = std::make_unique<Label>(row, *this, parent); break;
      case Kind::GroupBox: component = std::make_unique<GroupBox>(row, *this, parent); break;
      case Kind::Edit: component = std::make_unique<Edit>(row, *this, parent); break;
      case Kind::Button: component = std::make_unique<Button>(row, *this, parent); break;
      case Kind::RadioButton: {
        // Must be worked out before the new button joins its siblings, or no radio button would
        // ever count as the first.
        const bool first = std::none_of(siblings.begin(), siblings.end(), IsRadio);
        component = std::make_unique<RadioButton>(row, *this, parent, first);
        break;
      }
    }
    // The lists hold plain pointers; components_ owns the objects, whose addresses stay the same
    // when the vector grows.
    if (auto* graphic = dynamic_cast<GraphicControl*>(component.get())) {
      if (parent) parent->AddChild(graphic); else graphics_.push_back(graphic);
    } else if (auto* control = dynamic_cast<WinControl*>(component.get())) {
      if (parent) parent->AddChild(control); else controls_.push_back(control);
    }
    // Exactly one entry is added per row, in table order: Get relies on a component's index being
    // its row number.
    components_.push_back(std::move(component));
  }
}

Form::~Form() {
  if (handle_ && IsWindow(handle_)) {
    // Detached first, so that WM_DESTROY does not reach HandleMessage: destroying a main form this
    // way does not call Terminate.
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
  }
}

void Form::Show() {
  ShowWindow(handle_, SW_SHOWNORMAL);
  UpdateWindow(handle_);
  SetForegroundWindow(handle_);
  RestoreFocus();
}

void Form::Close() { SendMessageA(handle_, WM_CLOSE, 0, 0); }

LRESULT CALLBACK Form::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    Form* form = static_cast<Form*>(create->lpCreateParams);
    form->handle_ = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  Form* form = reinterpret_cast<Form*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // Some messages arrive before WM_NCCREATE, and others after the form has been detached; both get
  // the default treatment.
  if (!form) return DefWindowProcA(window, message, wParam, lParam);
  // No C++ exception may cross into Windows.
  try {
    return form->HandleMessage(message, wParam, lParam);
  } catch (const std::exception& error) {
    application.ShowException(error);
  } catch (...) {
    application.ShowException(std::string());
  }
  return 0;
}

LRESULT Form::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      WinControl::ForwardCommand(wParam, lParam);
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        // IsChild is false for the form itself, so lastFocus_ keeps only windows inside it.
        if (focus && IsChild(handle_, focus)) lastFocus_ = focus;
      } else {
        RestoreFocus();
      }
      // DefWindowProc would set the focus to the form's own window here, undoing RestoreFocus.
      return 0;
    case WM_SETFOCUS:
      RestoreFocus();
      return 0;
    case WM_CLOSE:
      // WM_DESTROY and WM_NCDESTROY are handled inside this call, so handle_ is null when it
      // returns.
      DestroyWindow(handle_);
      return 0;
    case WM_DESTROY:
      if (application.MainForm() == this) application.Terminate();
      return 0;
    case WM_NCDESTROY: {
      // Windows frees what it keeps for the window here; only then does the form let go of it.
      const LRESULT result = DefaultHandler(message, wParam, lParam);
      SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
      handle_ = nullptr;
      return result;
    }
  }
  return DefaultHandler(message, wParam, lParam);
}

LRESULT Form::DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(handle_, message, wParam, lParam);
}

void Form::Paint() {
  winapi::PaintSession paint(handle_);
  // Only graphics without a parent are listed here; the others were handed to their parent by
  // AddChild.
  for (const GraphicControl* graphic : graphics_) graphic->Paint(paint.Get());
  if (OnPaint) OnPaint(paint.Get());
}

void Form::RestoreFocus() {
  // The remembered window may have been destroyed or disabled since, and Windows can reuse its
  // handle for another window, so it is checked again before each use.
  if (lastFocus_ && IsWindow(lastFocus_) && IsChild(handle_, lastFocus_) && IsWindowEnabled(lastFocus_)) {
    ::SetFocus(lastFocus_);
    return;
  }
  navigation_.FocusFirst();
}

bool Form::PreTranslateMessage(const MSG& message) {
  if (!handle_ || (message.hwnd != handle_ && !IsChild(handle_, message.hwnd))) return false;
  if (message.message != WM_KEYDOWN) return false;
  // Leave Ctrl and Alt combinations to the controls (Ctrl+Tab, Alt+arrows...).
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
  return navigation_.HandleKey(message.wParam);
}

std::vector<const Component*> Form::Components() const {
  std::vector<const Component*> list;
  // The pointers are borrowed and stay valid only as long as the form lives.
  for (const auto& component : components_) list.push_back(component.get());
  return list;
}

}  // namespace ui
