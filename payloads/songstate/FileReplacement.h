// All-or-nothing replacement of a file, as both tools do it: the new content goes into a
// temporary file beside the target (the same folder, so the final rename never crosses volumes)
// and is renamed onto the target in one step only once it is complete and on disk.
//
// Temporary files are named TARGET.<process id>[-n].tmp. In the script's form they are recorded
// as ours before they exist (Temporaries.h), so that the next run for the same target can remove
// what a killed run left behind, and nothing else.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace toolsupport {

// The stem that files beside target are named after: target, or a short alias of it where a
// suffix of ours would not fit (qv_side_stem).
std::wstring SideStem(const std::wstring& target);

// The name of a new temporary file beside target for this process; attempt counts retries after
// a name turned out to be taken.
std::wstring TemporaryName(const std::wstring& target, unsigned attempt);

// Makes a file under a free temporary name beside target: make(name) creates it there and returns
// 0 or a Windows error code; a name that is taken (ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS) is
// given up for the next one. Returns 0 with the name in made, or the last error code. recorded:
// the file is recorded as ours first (see above); Released() must follow once it is gone.
DWORD MakeBeside(const std::wstring& target, const std::function<DWORD(const std::wstring&)>& make,
                 std::wstring& made, bool recorded = false);

// A recorded temporary file was renamed or removed.
void Released(const std::wstring& temporary);

// Renames finished onto target, through to the disk; an existing target is replaced when replace
// is true. Returns 0 or a Windows error code.
DWORD PutInPlace(const std::wstring& finished, const std::wstring& target, bool replace = true);

// Deletes a file, a read-only one too; 0 when it is gone (or was not there).
DWORD RemoveFile(const std::wstring& path);

// Deletes the temporary files that earlier, killed runs left beside target (TARGET.<digits>.tmp
// and TARGET.<digits>-<digits>.tmp) and that are recorded as ours, never released. A file that
// another process still holds open stays, and so does every file of such a name that is not ours.
void RemoveLeftovers(const std::wstring& target);

}  // namespace toolsupport
