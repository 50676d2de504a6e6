#include "Application.h"

#include "Form.h"

namespace ui {

Application application;

std::string ErrorBoxText(const std::string& message) {
  std::string text = message;
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
  return text;
}

void Application::Initialize() { instance_ = GetModuleHandleA(nullptr); }

void Application::AdoptForm(std::unique_ptr<Form> form) {
  if (mainForm_) throw std::logic_error("У программы может быть только одно главное окно");
  mainForm_ = std::move(form);
  Form& created = *mainForm_;
  if (created.OnCreate) Guard(created.OnCreate);
}

void Application::Run() {
  if (!mainForm_) return;
  // The taskbar shows the title as soon as the window is there.
  mainForm_->Show();
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (mainForm_->PreTranslateMessage(message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void Application::Terminate() { PostQuitMessage(0); }

void Application::ShowException(const std::exception& error) noexcept {
  std::string message;
  try {
    message = error.what();
  } catch (...) {
    // No memory for a copy: the box without the message still says that something failed.
  }
  ShowException(message);
}

void Application::ShowException(const std::string& message) noexcept {
  HWND owner = mainForm_ && IsWindow(mainForm_->Handle()) ? mainForm_->Handle() : nullptr;
  try {
    MessageBoxA(owner, ErrorBoxText(message).c_str(), title_.c_str(), MB_ICONERROR | MB_OK);
  } catch (...) {
    // No memory for the full stop: the message as it is.
    MessageBoxA(owner, message.c_str(), title_.c_str(), MB_ICONERROR | MB_OK);
  }
}

void Application::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::string());
  }
}

}  // namespace ui
