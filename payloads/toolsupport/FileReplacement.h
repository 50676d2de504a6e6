// All-or-nothing replacement of a file, as both tools do it: the new content goes into a
// temporary file beside the target (the same folder, so the final rename never crosses volumes)
// and is renamed onto the target in one step only once it is complete and on disk.
//
// Temporary files are named TARGET.<process id>[-n].tmp, so that the next run for the same
// target finds and removes what a killed run left behind.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace toolsupport {

// The name of a new temporary file beside target for this process; attempt counts retries after
// a name turned out to be taken.
std::wstring TemporaryName(const std::wstring& target, unsigned attempt);

// Makes a file under a free temporary name beside target: make(name) creates it there and returns
// 0 or a Windows error code; a name that is taken (ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS) is
// given up for the next one. Returns 0 with the name in made, or the last error code.
DWORD MakeBeside(const std::wstring& target, const std::function<DWORD(const std::wstring&)>& make,
                 std::wstring& made);

// Renames finished onto target, through to the disk; an existing target is replaced when replace
// is true. Returns 0 or a Windows error code.
DWORD PutInPlace(const std::wstring& finished, const std::wstring& target, bool replace = true);

// Deletes a file, a read-only one too; 0 when it is gone (or was not there).
DWORD RemoveFile(const std::wstring& path);

// Deletes the temporary files that earlier, killed runs left beside target (TARGET.<digits>.tmp
// and TARGET.<digits>-<digits>.tmp). A file that another process still holds open stays.
void RemoveLeftovers(const std::wstring& target);

}  // namespace toolsupport
