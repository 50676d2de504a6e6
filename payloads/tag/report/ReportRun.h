// Which run of the script wrote a report entry: the start of the process that ran tag.exe (the
// script's cmd.exe), as people write it, to the millisecond, so that the next run can drop what an
// earlier one found and two runs at once keep each other's entries.
#pragma once

#include <string>

namespace tagtool {

// This run: "01.01.2027 19:30:15,250", or a text that says the start is not known.
std::wstring ThisRun();

// Whether the run an entry names still goes on: a cmd.exe that started at that moment still runs.
bool RunGoingOn(const std::wstring& text);

}  // namespace tagtool
