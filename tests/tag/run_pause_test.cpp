// The wait for a key after the run's summary (RunPause.h): only a console that is the script's
// own, visible, with standard input and error on it, waits. A real console of that kind cannot
// be made under the test, so the decision is checked over the facts it is made of.
#include "RunPause.h"

#include <gtest/gtest.h>

namespace {

using tagtool::ConsoleFacts;
using tagtool::ShouldPause;

ConsoleFacts OwnConsole() {
  ConsoleFacts f;
  f.inputIsConsole = true;
  f.errorIsConsole = true;
  f.attached = 2;  // the script's cmd.exe and tag.exe
  f.parentAttached = true;
  f.windowVisible = true;
  return f;
}

TEST(RunPause, OnlyTheScriptsOwnVisibleConsoleWaits) {
  struct Case {
    const char* what;
    void (*change)(ConsoleFacts&);
    bool pauses;
  };
  const Case cases[] = {
      {"started by a double-click: a console of its own", [](ConsoleFacts&) {}, true},
      {"standard input redirected (a file, a pipe, NUL)", [](ConsoleFacts& f) { f.inputIsConsole = false; }, false},
      {"the summary redirected to a log", [](ConsoleFacts& f) { f.errorIsConsole = false; }, false},
      {"another process attached (run from an open console, or a program waits on it)",
       [](ConsoleFacts& f) { f.attached = 3; }, false},
      {"no console at all", [](ConsoleFacts& f) { f = ConsoleFacts(); }, false},
      {"the console list could not be read", [](ConsoleFacts& f) { f.attached = 0; }, false},
      {"two processes, but the script's cmd.exe is not one of them", [](ConsoleFacts& f) { f.parentAttached = false; },
       false},
      {"a scheduled run: no window on a desktop anyone sees", [](ConsoleFacts& f) { f.windowVisible = false; }, false},
  };
  for (const Case& c : cases) {
    ConsoleFacts f = OwnConsole();
    c.change(f);
    EXPECT_EQ(ShouldPause(f), c.pauses) << c.what;
  }
}

TEST(RunPause, ThisTestHasNoConsoleOfItsOwn) {
  // Run by ctest under Wine, standard input and error are pipes or files: never a wait.
  EXPECT_FALSE(ShouldPause(tagtool::ThisConsole()));
}

}  // namespace
