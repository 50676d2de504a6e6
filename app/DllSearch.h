// Where the installer lets Windows look for the DLLs it loads at run time.
#pragma once

namespace quorvane {

// The installer is usually started elevated from the Downloads folder, where any web page may
// have left a DLL named like a system one. Called first thing: it takes the current folder out
// of the DLL search (SetDllDirectoryA("")) and, where the system offers it, restricts the search
// of every later LoadLibrary, also those made by the shell and common controls on our behalf, to
// system32 (SetDefaultDllDirectories). Both are looked up at run time: Windows XP before SP1 has
// neither, and XP, Vista and Windows 7 without its update KB2533623 lack the second.
void RestrictDllSearch();

}  // namespace quorvane
