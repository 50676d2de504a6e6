#include "BrowseForFolderDialog.h"

#include <shlobj.h>

#include <vector>

#include "Application.h"
#include "Handles.h"

namespace ui {

static_assert(BrowseForFolderDialog::odOnlyDirectory == BIF_RETURNONLYFSDIRS, "");
static_assert(BrowseForFolderDialog::odStatusAvailable == BIF_STATUSTEXT, "");
static_assert(BrowseForFolderDialog::odEditBox == BIF_EDITBOX, "");
static_assert(BrowseForFolderDialog::odNewDialogStyle == BIF_NEWDIALOGSTYLE, "");

namespace {

const char kSelfProperty[] = "QuorvaneBrowseForFolder";

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthA(window);
  std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
  GetWindowTextA(window, text.data(), length + 1);
  return text.data();
}

// The dialog's edit box: the one EDIT child that is not part of another control.
HWND FindEditBox(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char className[16] = {};
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Edit") == 0) return child;
  }
  return nullptr;
}

// A typed name is taken relative to the folder selected in the tree, as the shell does;
// the result is a full path without a trailing backslash, unless it is a root.
std::string ResolveTyped(const std::string& typed, const std::string& selected) {
  if (typed.empty()) return std::string();
  const bool absolute = (typed.size() >= 2 && typed[1] == ':') || typed[0] == '\\';
  if (!absolute && selected.empty()) return std::string();
  std::string combined = typed;
  if (!absolute) combined = selected + (selected.back() == '\\' ? "" : "\\") + typed;
  char full[MAX_PATH] = {};
  const DWORD length = GetFullPathNameA(combined.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string path(full, length);
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return IsFolder(path) ? path : std::string();
}

}  // namespace

int CALLBACK BrowseForFolderDialog::Callback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
  auto* self = reinterpret_cast<BrowseForFolderDialog*>(data);
  // No C++ exception may cross into Windows: the shell's frames lie between here and Execute.
  try {
    switch (message) {
      case BFFM_INITIALIZED:
        // Watch OK, to see what the user typed into the edit box (Wine's dialog ignores it).
        SetPropA(dialog, kSelfProperty, self);
        self->dialogProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BrowseForFolderDialog::DialogProc)));
        if (!self->Directory.empty() && IsFolder(self->Directory))
          SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(self->Directory.c_str()));
        break;
      case BFFM_SELCHANGED: {
        // The dialog puts the selected folder's name into the edit box before telling us.
        char path[MAX_PATH] = {};
        self->selected_ = SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), path) ? path : "";
        HWND edit = FindEditBox(dialog);
        self->shownName_ = edit ? WindowText(edit) : std::string();
        if (self->OnSelectionChange) self->OnSelectionChange(self->selected_);
        break;
      }
    }
  } catch (const std::exception& error) {
    application.ShowException(error);
  } catch (...) {
    application.ShowException(std::string());
  }
  return 0;
}

LRESULT CALLBACK BrowseForFolderDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<BrowseForFolderDialog*>(GetPropA(dialog, kSelfProperty));
  if (!self) return DefWindowProcA(dialog, message, wParam, lParam);
  const WNDPROC original = self->dialogProc_;
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    // No C++ exception may cross into Windows. A typed name that could not be taken leaves the
    // tree's selection in force.
    try {
      HWND edit = FindEditBox(dialog);
      const std::string typed = edit ? WindowText(edit) : std::string();
      self->typedChoice_ = typed != self->shownName_ ? ResolveTyped(typed, self->selected_) : std::string();
    } catch (const std::exception& error) {
      self->typedChoice_.clear();
      application.ShowException(error);
    } catch (...) {
      self->typedChoice_.clear();
      application.ShowException(std::string());
    }
  } else if (message == WM_NCDESTROY) {
    RemovePropA(dialog, kSelfProperty);
    SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  }
  return CallWindowProcA(original, dialog, message, wParam, lParam);
}

bool BrowseForFolderDialog::Execute(HWND owner) {
  // The new dialog style needs COM in a single-threaded apartment.
  winapi::ComApartment com;
  selected_.clear();
  shownName_.clear();
  typedChoice_.clear();
  char displayName[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = StatusText.empty() ? nullptr : StatusText.c_str();
  info.ulFlags = Options;
  info.lpfn = &BrowseForFolderDialog::Callback;
  info.lParam = reinterpret_cast<LPARAM>(this);
  winapi::ShellMemory<ITEMIDLIST> chosen(SHBrowseForFolderA(&info));
  if (!chosen.Get()) return false;
  // A folder typed into the edit box wins over the tree's selection, if it exists.
  if (!typedChoice_.empty()) {
    Directory = typedChoice_;
    return true;
  }
  char path[MAX_PATH] = {};
  // A choice without a file-system path (a virtual folder) is no folder to install into.
  if (!SHGetPathFromIDListA(chosen.Get(), path)) return false;
  Directory = path;
  return true;
}

}  // namespace ui
