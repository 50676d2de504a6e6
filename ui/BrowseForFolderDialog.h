// The folder picker: the shell's browse-for-folder dialog, modal to its owner.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace ui {

class BrowseForFolderDialog {
 public:
  // The dialog's options, as BIF_* flags of SHBrowseForFolderA.
  enum Option : unsigned {
    odOnlyDirectory = 0x0001,    // BIF_RETURNONLYFSDIRS: OK only for file-system folders
    odStatusAvailable = 0x0004,  // BIF_STATUSTEXT
    odEditBox = 0x0010,          // BIF_EDITBOX: a field to type a folder into
    odNewDialogStyle = 0x0040,   // BIF_NEWDIALOGSTYLE: resizable, with a new-folder button
  };

  unsigned Options = odNewDialogStyle;
  // The instruction shown above the folder tree (CP1251).
  std::string StatusText;
  // In: the folder to open with, selected where it exists. Out: the chosen folder's full path.
  std::string Directory;

  // Called while the dialog is open, whenever the selection in its tree changes: the selected
  // folder's path, empty for a virtual folder. Whatever it throws ends in the error box.
  std::function<void(const std::string& folder)> OnSelectionChange;

  // Shows the dialog, owned by `owner` and modal to it. True only when the user confirmed a
  // folder; then Directory holds its full path. On cancel Directory stays as it was.
  bool Execute(HWND owner);

 private:
  static int CALLBACK Callback(HWND dialog, UINT message, LPARAM lParam, LPARAM data);
  static LRESULT CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

  // While the dialog is open: its own window procedure, the folder selected in the tree, the
  // name the dialog showed for it in the edit box, and what the user typed there instead.
  WNDPROC dialogProc_ = nullptr;
  std::string selected_, shownName_, typedChoice_;
};

}  // namespace ui
