// Where the installer lets Windows look for the DLLs it loads at run time.
#pragma once

#include <windows.h>

namespace quorvane {

// The two kernel32 functions that decide it. Both are looked up at run time: Windows XP before
// SP1 has neither, and XP, Vista and Windows 7 without its update KB2533623 lack the second.
struct DllSearchFunctions {
  BOOL(WINAPI* setDllDirectory)(LPCSTR) = nullptr;
  BOOL(WINAPI* setDefaultDllDirectories)(DWORD) = nullptr;
};
DllSearchFunctions KernelDllSearchFunctions();

// What the search was restricted to.
enum class DllSearch {
  Unchanged,             // neither function: the current folder and the program's are searched
  NoCurrentFolder,       // SetDllDirectoryA only: the program's folder is still searched first
  SystemFolderOnly,      // SetDefaultDllDirectories: system32 alone
};

// The installer is usually started elevated from the Downloads folder, where any web page may
// have left a DLL named like a system one. Called first thing: it takes the current folder out
// of the DLL search (SetDllDirectoryA puts system32 in its place) and, where the system offers it, restricts the search of every later
// LoadLibrary, also those made by the shell and common controls on our behalf, to system32.
// Where it does not, the program's own folder stays first in the search; that is why the
// installer imports only DLLs that those Windows keep among their KnownDLLs (always loaded from
// system32) and loads no other DLL by name itself.
DllSearch RestrictDllSearch();
// The same with the functions given: tests hide SetDefaultDllDirectories to take the older path.
DllSearch RestrictDllSearch(const DllSearchFunctions& functions);

}  // namespace quorvane
