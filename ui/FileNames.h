// The two file-name routines the main window relies on.
#pragma once

#include <string>

namespace ui {

// The folder part of a file name: everything before its last backslash or colon. The backslash
// itself is dropped unless it follows a colon or another backslash, so "C:\setup.exe" gives "C:\"
// and "C:\Setup\setup.exe" gives "C:\Setup". A name without either character gives "".
// Works byte-wise: the program's code page, 1251, has single-byte characters only.
std::string ExtractFileDir(const std::string& fileName);

// ParamStr(0): the full path of the running program's own file, whatever the current folder.
std::string ProgramFileName();

}  // namespace ui
