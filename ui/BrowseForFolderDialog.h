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
    odEditBox = 0x0010,          // BIF_EDITBOX: a field to type a folder into, always validated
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

  // Shows the dialog, owned by `owner` and modal to it. True only when the user confirmed an
  // existing file-system folder; then Directory holds its full path as the shell gives it, without
  // a trailing backslash unless it is a drive root. A typed text names a folder as the shell reads
  // it: a full path, a drive alone (its root), or a name relative to the selected folder; one that
  // names no existing folder is refused with a message and the dialog stays open. On cancel, and
  // for a virtual folder without a file-system path, Directory stays as it was.
  bool Execute(HWND owner);

 private:
  static int CALLBACK Callback(HWND dialog, UINT message, LPARAM lParam, LPARAM data);
  // A typed text that names no folder: tells the user so, over the dialog, which stays open.
  static void RefuseTyped(HWND dialog, const std::string& typed);

  // Under Wine only: the dialog's edit box, read on OK (see the .cpp).
  void WatchEditBoxOnWine(HWND dialog);
  static LRESULT CALLBACK WineDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR data);

  // While the dialog is open: the folder selected in the tree (empty for a virtual folder).
  std::string selected_;
  // Under Wine only: the text the dialog put into the edit box for the selection, and the folder
  // the user typed there instead.
  std::string shownOnWine_, typedOnWine_;
};

}  // namespace ui
