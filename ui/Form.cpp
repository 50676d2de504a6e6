#include "Form.h"

#include <algorithm>

#include "Application.h"

namespace ui {
namespace {

// Control IDs start above IDOK and IDCANCEL, so nothing can mistake a control for either.
constexpr int kFirstControlId = 100;

RECT MakeRect(const ComponentDef& def) {
  return RECT{def.left, def.top, def.left + def.width, def.top + def.height};
}

bool IsRadio(const WinControl* control) { return dynamic_cast<const RadioButton*>(control) != nullptr; }

void Fill(HDC dc, const RECT& rect, int colour) { FillRect(dc, &rect, GetSysColorBrush(colour)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
Component::Component(const ComponentDef& def, Form& form, WinControl* parent)
    : form_(form), name_(def.name), parent_(parent), bounds_(MakeRect(def)), flags_(def.flags) {}

// ---------------------------------------------------------------------------------------------
Label::Label(const ComponentDef& def, Form& form, WinControl* parent)
    : GraphicControl(def, form, parent), caption_(def.text ? def.text : "") {}

void Label::Paint(HDC dc) const {
  winapi::SelectedObject font(dc, form_.Font(flags_ & kBold));
  // A wrapped label keeps to its box's width; should the font run wider than the one the layout
  // was made with, the last line still shows below the box rather than being cut off. A one-line
  // label is as large as its text.
  RECT box = bounds_;
  UINT format = DT_EXPANDTABS | DT_LEFT | DT_NOCLIP;
  if (flags_ & kWordWrap) {
    format |= DT_WORDBREAK;
  } else {
    DrawTextA(dc, caption_.c_str(), -1, &box, format | DT_CALCRECT);
  }
  if (!(flags_ & kTransparent)) Fill(dc, box, COLOR_BTNFACE);
  SetBkMode(dc, TRANSPARENT);
  if (flags_ & kDisabled) {
    // Greyed the way Windows greys text: a highlight copy one pixel down-right under the shadow.
    RECT shifted = box;
    OffsetRect(&shifted, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextA(dc, caption_.c_str(), -1, &shifted, format);
    SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  } else {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  }
  DrawTextA(dc, caption_.c_str(), -1, &box, format);
}

// ---------------------------------------------------------------------------------------------
void Bevel::Paint(HDC dc) const {
  const RECT& b = bounds_;
  Fill(dc, RECT{b.left, b.top, b.right, b.top + 1}, COLOR_BTNSHADOW);
  Fill(dc, RECT{b.left, b.top + 1, b.right, b.top + 2}, COLOR_BTNHIGHLIGHT);
}

// ---------------------------------------------------------------------------------------------
void Image::LoadJpeg(const unsigned char* data, std::size_t size) {
  const DecodedPicture picture = DecodeJpeg(data, size);
  bitmap_ = CreatePictureBitmap(picture);
  pictureWidth_ = picture.width;
  pictureHeight_ = picture.height;
  // Sized to the picture, as the layout's AutoSize says.
  bounds_.right = bounds_.left + pictureWidth_;
  bounds_.bottom = bounds_.top + pictureHeight_;
}

void Image::Paint(HDC dc) const {
  if (!bitmap_) return;
  winapi::MemoryDC memory(dc);
  winapi::SelectedObject selected(memory.Get(), bitmap_.Get());
  BitBlt(dc, bounds_.left, bounds_.top, pictureWidth_, pictureHeight_, memory.Get(), 0, 0, SRCCOPY);
}

// ---------------------------------------------------------------------------------------------
WinControl::WinControl(const ComponentDef& def, Form& form, WinControl* parent)
    : Component(def, form, parent), tabOrder_(def.tabOrder) {}

WinControl::~WinControl() {
  if (handle_ && IsWindow(handle_)) SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
}

void WinControl::CreateHandle(const char* className, DWORD style, DWORD exStyle, const std::string& text) {
  static int nextId = kFirstControlId;
  HWND parentWindow = parent_ ? parent_->Handle() : form_.Handle();
  handle_ = CreateWindowExA(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                            bounds_.left, bounds_.top, bounds_.right - bounds_.left,
                            bounds_.bottom - bounds_.top, parentWindow,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId++)),
                            application.Instance(), nullptr);
  if (!handle_) throw std::runtime_error("Cannot create the control " + name_);
  SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(form_.Font(flags_ & kBold)), FALSE);
  if (flags_ & kDisabled) EnableWindow(handle_, FALSE);
}

WinControl* WinControl::FromHandle(HWND window) {
  if (!window) return nullptr;
  return reinterpret_cast<WinControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

std::string WinControl::Text() const {
  const int length = GetWindowTextLengthA(handle_);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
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

// ---------------------------------------------------------------------------------------------
Edit::Edit(const ComponentDef& def, Form& form, WinControl* parent) : WinControl(def, form, parent) {
  CreateHandle("EDIT", ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP, WS_EX_CLIENTEDGE, def.text);
}

// ---------------------------------------------------------------------------------------------
// A window class of our own rather than the button class's group box: that one neither passes its
// children's notifications on nor knows our labels, and under Wine its radio buttons drew with the
// group box's font instead of their own.
GroupBox::GroupBox(const ComponentDef& def, Form& form, WinControl* parent) : WinControl(def, form, parent) {
  static const char kClassName[] = "TGroupBox";
  HINSTANCE instance = application.Instance();
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  if (!GetClassInfoExA(instance, kClassName, &windowClass)) {
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &GroupBox::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassExA(&windowClass)) throw std::runtime_error("Cannot register the group box class");
  }
  CreateHandle(kClassName, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, def.text);
}

void GroupBox::Paint(HDC dc) const {
  winapi::SelectedObject selected(dc, font_ ? font_ : form_.Font(flags_ & kBold));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  RECT client;
  GetClientRect(handle_, &client);
  // The etched frame runs through the middle of the caption's line; the caption interrupts it.
  RECT frame = client;
  frame.top = metrics.tmHeight / 2;
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  const std::string caption = Text();
  if (!caption.empty()) {
    RECT text{8, 0, 8, metrics.tmHeight};
    DrawTextA(dc, caption.c_str(), -1, &text, DT_SINGLELINE | DT_LEFT | DT_CALCRECT);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(IsWindowEnabled(handle_) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    DrawTextA(dc, caption.c_str(), -1, &text, DT_SINGLELINE | DT_LEFT);
  }
  PaintGraphics(dc);
}

LRESULT CALLBACK GroupBox::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  GroupBox* self = dynamic_cast<GroupBox*>(WinControl::FromHandle(window));
  if (!self) return DefWindowProcA(window, message, wParam, lParam);
  // No C++ exception may cross into Windows.
  try {
    switch (message) {
      case WM_COMMAND:
        if (WinControl* control = WinControl::FromHandle(reinterpret_cast<HWND>(lParam)))
          control->Notify(HIWORD(wParam));
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        self->Paint(dc);
        EndPaint(window, &paint);
        return 0;
      }
      case WM_SETFONT:
        self->font_ = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(window, nullptr, TRUE);
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(self->font_);
      case WM_SETTEXT: {
        const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return result;
      }
    }
  } catch (const std::exception& error) {
    application.ShowException(error);
    return 0;
  } catch (...) {
    application.ShowException(std::string());
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
Form::Form(const FormDef& def, const ComponentDef* layout, std::size_t count) {
  HINSTANCE instance = application.Instance();

  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  if (!GetClassInfoExA(instance, def.className, &windowClass)) {
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Form::WindowProc;
    windowClass.hInstance = instance;
    // Shared icons belong to the system's cache: nothing to release.
    windowClass.hIcon = static_cast<HICON>(
        LoadImageA(instance, def.iconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    windowClass.hIconSm = static_cast<HICON>(LoadImageA(instance, def.iconName, IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = def.className;
    if (!RegisterClassExA(&windowClass)) throw std::runtime_error("Cannot register the window class");
  }

  LOGFONTA logFont{};
  logFont.lfHeight = def.fontHeight;
  logFont.lfWeight = FW_NORMAL;
  logFont.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(logFont.lfFaceName, def.fontFace, LF_FACESIZE);
  font_.Reset(CreateFontIndirectA(&logFont));
  logFont.lfWeight = FW_BOLD;
  boldFont_.Reset(CreateFontIndirectA(&logFont));
  if (!font_ || !boldFont_) throw std::runtime_error("Cannot create the form's font");

  // Fixed single border, system menu and minimize box only; centred on the whole screen.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT frame{0, 0, def.clientWidth, def.clientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  handle_ = CreateWindowExA(0, def.className, def.caption, style, left, top, width, height, nullptr,
                            nullptr, instance, this);
  if (!handle_) throw std::runtime_error("Cannot create the window");

  try {
    CreateComponents(layout, count);
  } catch (...) {
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
    throw;
  }
}

void Form::CreateComponents(const ComponentDef* layout, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const ComponentDef& row = layout[i];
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
        const bool first = std::none_of(siblings.begin(), siblings.end(), IsRadio);
        component = std::make_unique<RadioButton>(row, *this, parent, first);
        break;
      }
    }
    if (auto* graphic = dynamic_cast<GraphicControl*>(component.get())) {
      if (parent) parent->AddChild(graphic); else graphics_.push_back(graphic);
    } else if (auto* control = dynamic_cast<WinControl*>(component.get())) {
      if (parent) parent->AddChild(control); else controls_.push_back(control);
    }
    components_.push_back(std::move(component));
  }
}

Form::~Form() {
  if (handle_ && IsWindow(handle_)) {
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
      if (WinControl* control = WinControl::FromHandle(reinterpret_cast<HWND>(lParam)))
        control->Notify(HIWORD(wParam));
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(handle_, focus)) lastFocus_ = focus;
      } else {
        RestoreFocus();
      }
      return 0;
    case WM_SETFOCUS:
      RestoreFocus();
      return 0;
    case WM_CLOSE:
      DestroyWindow(handle_);
      return 0;
    case WM_DESTROY:
      if (application.MainForm() == this) application.Terminate();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
      handle_ = nullptr;
      return 0;
  }
  return DefWindowProcA(handle_, message, wParam, lParam);
}

void Form::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(handle_, &paint);
  for (const GraphicControl* graphic : graphics_) graphic->Paint(dc);
  EndPaint(handle_, &paint);
}

void Form::AppendTabOrder(const std::vector<WinControl*>& siblings, std::vector<WinControl*>& list) const {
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
      if (anyChecked ? !radio->Checked() : !isFirst) continue;
    }
    list.push_back(control);
  }
}

std::vector<WinControl*> Form::TabOrderList() const {
  std::vector<WinControl*> list;
  AppendTabOrder(controls_, list);
  return list;
}

void Form::MoveFocus(bool forward) {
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
    int index = current < 0 ? (forward ? step - 1 : count - step)
                            : ((current + (forward ? step : -step)) % count + count) % count;
    if (list[index]->Focusable()) {
      list[index]->SetFocus();
      if (dynamic_cast<Edit*>(list[index])) SendMessageA(list[index]->Handle(), EM_SETSEL, 0, -1);
      return;
    }
  }
}

void Form::MoveInRadioGroup(WinControl& current, bool forward) {
  std::vector<WinControl*> group;
  const std::vector<WinControl*>& siblings = current.Parent() ? current.Parent()->Controls() : controls_;
  for (WinControl* control : siblings)
    if (IsRadio(control) && control->Focusable()) group.push_back(control);
  auto at = std::find(group.begin(), group.end(), &current);
  if (at == group.end() || group.size() < 2) return;
  const int count = static_cast<int>(group.size());
  const int index = ((static_cast<int>(at - group.begin()) + (forward ? 1 : -1)) % count + count) % count;
  group[index]->SetFocus();
  SendMessageA(group[index]->Handle(), BM_CLICK, 0, 0);
}

void Form::RestoreFocus() {
  if (lastFocus_ && IsWindow(lastFocus_) && IsChild(handle_, lastFocus_) && IsWindowEnabled(lastFocus_)) {
    ::SetFocus(lastFocus_);
    return;
  }
  std::vector<WinControl*> list = TabOrderList();
  for (WinControl* control : list)
    if (control->Focusable()) {
      control->SetFocus();
      return;
    }
}

bool Form::PreTranslateMessage(const MSG& message) {
  if (!handle_ || (message.hwnd != handle_ && !IsChild(handle_, message.hwnd))) return false;
  if (message.message != WM_KEYDOWN) return false;
  // Leave Ctrl and Alt combinations to the controls (Ctrl+Tab, Alt+arrows...).
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
  WinControl* focused = WinControl::FromHandle(GetFocus());
  switch (message.wParam) {
    case VK_TAB:
      MoveFocus(GetKeyState(VK_SHIFT) >= 0);
      return true;
    case VK_RETURN:
      if (dynamic_cast<Button*>(focused)) SendMessageA(focused->Handle(), BM_CLICK, 0, 0);
      return true;
    case VK_ESCAPE:
      return true;
    case VK_UP:
    case VK_LEFT:
    case VK_DOWN:
    case VK_RIGHT:
      if (focused && IsRadio(focused)) {
        MoveInRadioGroup(*focused, message.wParam == VK_DOWN || message.wParam == VK_RIGHT);
        return true;
      }
      return false;
  }
  return false;
}

}  // namespace ui
