// The wait for a key after the run's summary. Started by a double-click, the script's console
// window closes as the script ends, and the summary with it; so tag.exe waits for a key then, and
// only then: the console is the script's own (no process attached to it but the script's cmd.exe
// and tag.exe), it is a window the user sees, and standard input and error are that console. A
// run from an open console, a scheduled or redirected run, or one without a console goes on.
#pragma once

#include "ConsoleText.h"

namespace tagtool {

struct ConsoleFacts {
  bool inputIsConsole = false;   // standard input is a console
  bool errorIsConsole = false;   // standard error (the summary) is a console
  unsigned attached = 0;         // processes attached to the console (GetConsoleProcessList)
  bool parentAttached = false;   // the script's cmd.exe is one of them
  bool windowVisible = false;    // the console has a visible window on an interactive desktop
};

// Whether to wait for a key.
bool ShouldPause(const ConsoleFacts& facts);

// The facts of this process's console.
ConsoleFacts ThisConsole();

// Waits for a key when ShouldPause(ThisConsole()).
void PauseIfOwnConsole(toolsupport::ConsoleText& err);

}  // namespace tagtool
