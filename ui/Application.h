// The application object: title, main form, message loop and the one error box.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace ui {

class Form;

// The text the error box shows for an error message: a full stop is appended when the message is
// not empty and its last character sorts after "." (a letter gets one; "." or "!" do not).
// Bytes compare unsigned, so a Cyrillic last letter gets one too.
std::string ErrorBoxText(const std::string& message);

class Application {
 public:
  void Initialize();

  // The application title: the caption of every error box and the label of the taskbar button.
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }

  // Makes a form of class T; the first one made becomes the main form, whose closing ends Run.
  template <typename T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>();
    reference = form.get();
    AdoptForm(std::move(form));
  }

  // Shows the main form and dispatches messages until it has closed.
  void Run();

  // The uniform error box: the message with the full-stop rule, the title as caption, the error
  // icon and one OK button, modal to the main form while it exists.
  // It throws nothing, as it is called from catch blocks inside window procedures.
  void ShowException(const std::exception& error) noexcept;
  void ShowException(const std::string& message) noexcept;

  // Runs an event handler; whatever it throws goes to ShowException and the program goes on.
  void Guard(const std::function<void()>& handler);

  Form* MainForm() const { return mainForm_.get(); }
  HINSTANCE Instance() const { return instance_; }

  // Called by the main form when its window is gone.
  void Terminate();

 private:
  void AdoptForm(std::unique_ptr<Form> form);

  std::string title_;
  HINSTANCE instance_ = nullptr;
  std::unique_ptr<Form> mainForm_;
};

// The one application object of the process.
extern Application application;

}  // namespace ui
