// The installer's entry point: the application object, its title, the main window, the loop.
#include <windows.h>

#include <exception>
#include <string>

#include "Application.h"
#include "DllSearch.h"
#include "Mainform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything could load a DLL on demand.
  quorvane::RestrictDllSearch();
  using ui::application;
  try {
    application.Initialize();
    application.SetTitle(quorvane::kApplicationTitle);
    application.CreateForm(quorvane::frmMain);
    application.Run();
  } catch (const std::exception& error) {
    application.ShowException(error);
  } catch (...) {
    // Whatever is not one of our errors still gets the error box, without a message.
    application.ShowException(std::string());
  }
  return 0;
}
