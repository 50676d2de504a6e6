#include "BrowseForFolderDialog.h"

#include <commctrl.h>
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

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The path of a shell item; empty for one without a file-system path (a virtual folder).
std::string PathOf(LPCITEMIDLIST item) {
  char path[MAX_PATH] = {};
  return item && SHGetPathFromIDListA(item, path) ? path : std::string();
}

}  // namespace

void BrowseForFolderDialog::RefuseTyped(HWND dialog, const std::string& typed) {
  const std::string text = "Каталог «" + typed + "» не существует.";
  MessageBoxA(dialog, text.c_str(), application.Title().c_str(), MB_OK | MB_ICONEXCLAMATION);
}

int CALLBACK BrowseForFolderDialog::Callback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
  auto* self = reinterpret_cast<BrowseForFolderDialog*>(data);
  // No C++ exception may cross into Windows: the shell's frames lie between here and Execute.
  try {
    switch (message) {
      case BFFM_INITIALIZED:
        if (self->Options & odEditBox) self->WatchEditBoxOnWine(dialog);
        if (!self->Directory.empty() && IsFolder(self->Directory))
          SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(self->Directory.c_str()));
        break;
      case BFFM_SELCHANGED:
        self->selected_ = PathOf(reinterpret_cast<LPCITEMIDLIST>(lParam));
        if (self->OnSelectionChange) self->OnSelectionChange(self->selected_);
        break;
      // The shell could not read the typed text as an item: nonzero keeps the dialog open.
      case BFFM_VALIDATEFAILEDA:
        RefuseTyped(dialog, reinterpret_cast<const char*>(lParam));
        return 1;
      case BFFM_VALIDATEFAILEDW: {
        const auto* typed = reinterpret_cast<const wchar_t*>(lParam);
        const int size = WideCharToMultiByte(CP_ACP, 0, typed, -1, nullptr, 0, nullptr, nullptr);
        std::vector<char> text(size > 0 ? size : 1, '\0');
        if (size > 0) WideCharToMultiByte(CP_ACP, 0, typed, -1, text.data(), size, nullptr, nullptr);
        RefuseTyped(dialog, text.data());
        return 1;
      }
    }
  } catch (const std::exception& error) {
    application.ShowException(error);
  } catch (...) {
    application.ShowException(std::string());
  }
  // Also after an error while validating: the dialog stays open rather than taking a text that
  // was not checked.
  return message == BFFM_VALIDATEFAILEDA || message == BFFM_VALIDATEFAILEDW ? 1 : 0;
}

bool BrowseForFolderDialog::Execute(HWND owner) {
  // The new dialog style needs COM in a single-threaded apartment.
  winapi::ComApartment com;
  selected_.clear();
  shownOnWine_.clear();
  typedOnWine_.clear();
  char displayName[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = StatusText.empty() ? nullptr : StatusText.c_str();
  // With BIF_VALIDATE the shell reads a typed text itself (relative to the selected folder) and
  // returns that item; a text it cannot read comes back as BFFM_VALIDATEFAILED.
  info.ulFlags = Options | ((Options & odEditBox) ? BIF_VALIDATE : 0);
  info.lpfn = &BrowseForFolderDialog::Callback;
  info.lParam = reinterpret_cast<LPARAM>(this);
  winapi::ShellMemory<ITEMIDLIST> chosen(SHBrowseForFolderA(&info));
  if (!chosen.Get()) return false;
  const std::string path = typedOnWine_.empty() ? PathOf(chosen.Get()) : typedOnWine_;
  // A virtual folder has no path: no folder to install into.
  if (path.empty()) return false;
  // The shell also reads a typed file's name; only a folder is a choice.
  if (!IsFolder(path)) {
    RefuseTyped(owner, path);
    return false;
  }
  Directory = path;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Wine's dialog (Wine 8.0, measured) ignores the edit box: OK returns the tree's selection
// whatever was typed, and BFFM_VALIDATEFAILED never comes. Under Wine only, the dialog is
// subclassed to do on OK what the shell does on Windows; on Windows none of this runs.
namespace {

bool RunningOnWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Common Controls' subclassing, from the copy the dialog has loaded for its tree.
template <typename Function>
Function CommonControls(const char* name) {
  const HMODULE comctl32 = GetModuleHandleA("comctl32.dll");
  return comctl32 ? reinterpret_cast<Function>(GetProcAddress(comctl32, name)) : nullptr;
}
using SetSubclassFunction = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
using RemoveSubclassFunction = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR);
using DefSubclassFunction = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

std::string EditBoxText(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char className[16] = {};
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Edit") != 0) continue;
    const int length = GetWindowTextLengthA(child);
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    GetWindowTextA(child, text.data(), length + 1);
    return text.data();
  }
  return std::string();
}

// The folder a typed text names, as the shell reads it: a full path; a drive alone, which is its
// root (never the drive's current folder); otherwise a name relative to the selected folder. A
// path relative to a drive's current folder or to the current drive ("D:Music", "\Music") names
// nothing. Empty when no existing folder is named.
std::string TypedFolder(const std::string& typed, const std::string& selected) {
  if (typed.empty()) return std::string();
  const bool drive = typed.size() >= 2 && typed[1] == ':';
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  std::string path;
  if (drive && typed.size() == 2) {
    path = typed + "\\";
  } else if ((drive && separator(typed[2])) || (typed.size() >= 2 && separator(typed[0]) && separator(typed[1]))) {
    path = typed;
  } else if (drive || separator(typed[0]) || selected.empty()) {
    return std::string();
  } else {
    path = selected + (separator(selected.back()) ? "" : "\\") + typed;
  }
  // The path is full, so only its "." and ".." are resolved here, not the current folder.
  char full[MAX_PATH] = {};
  const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return std::string();
  path.assign(full, length);
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return IsFolder(path) ? path : std::string();
}

}  // namespace

void BrowseForFolderDialog::WatchEditBoxOnWine(HWND dialog) {
  if (!RunningOnWine()) return;
  const auto subclass = CommonControls<SetSubclassFunction>("SetWindowSubclass");
  if (subclass && CommonControls<DefSubclassFunction>("DefSubclassProc") &&
      CommonControls<RemoveSubclassFunction>("RemoveWindowSubclass"))
    subclass(dialog, &BrowseForFolderDialog::WineDialogProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK BrowseForFolderDialog::WineDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                                                       UINT_PTR id, DWORD_PTR data) {
  static const auto defaultProc = CommonControls<DefSubclassFunction>("DefSubclassProc");
  auto* self = reinterpret_cast<BrowseForFolderDialog*>(data);
  if (message == WM_NOTIFY) {
    const LRESULT result = defaultProc(dialog, message, wParam, lParam);
    const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
    // Having handled a new selection, the dialog shows its name in the edit box.
    if (code == TVN_SELCHANGEDA || code == TVN_SELCHANGEDW) {
      try {
        self->shownOnWine_ = EditBoxText(dialog);
      } catch (...) {
        self->shownOnWine_.clear();
      }
    }
    return result;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    // No C++ exception may cross into Windows; after an error the dialog stays open.
    bool accepted = false;
    try {
      // An edit box still showing what the dialog put there holds no typed text.
      const std::string typed = EditBoxText(dialog);
      self->typedOnWine_.clear();
      if (!typed.empty() && typed != self->shownOnWine_) {
        self->typedOnWine_ = TypedFolder(typed, self->selected_);
        if (self->typedOnWine_.empty()) RefuseTyped(dialog, typed);
      }
      accepted = typed.empty() || typed == self->shownOnWine_ || !self->typedOnWine_.empty();
    } catch (const std::exception& error) {
      application.ShowException(error);
    } catch (...) {
      application.ShowException(std::string());
    }
    if (!accepted) {
      self->typedOnWine_.clear();
      return 0;
    }
  } else if (message == WM_NCDESTROY) {
    const auto remove = CommonControls<RemoveSubclassFunction>("RemoveWindowSubclass");
    if (remove) remove(dialog, &BrowseForFolderDialog::WineDialogProc, id);
  }
  return defaultProc(dialog, message, wParam, lParam);
}

}  // namespace ui
