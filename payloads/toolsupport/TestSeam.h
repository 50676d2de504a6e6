// Named points in the tools' protocols where a test can stop the program as if it were killed,
// or make a step fail that it cannot make fail from outside (running as root under Wine, a
// read-only flag cannot be refused). Only the test build has them (QUORVANE_TEST_SEAMS, set with
// QUORVANE_TESTS); in the release they are empty.
//   QUORVANE_TEST_STOP=STEP   the program ends at once with exit status 99 at STEP
//   QUORVANE_TEST_FAIL=STEP   the step STEP reports a failure
//   and a number a test sets (NumberIfAsked), 0 where it sets none
#pragma once

namespace toolsupport {

#ifdef QUORVANE_TEST_SEAMS
void StopIfAsked(const wchar_t* step);
bool FailIfAsked(const wchar_t* step);
unsigned NumberIfAsked(const wchar_t* variable);
#else
inline void StopIfAsked(const wchar_t*) {}
inline bool FailIfAsked(const wchar_t*) { return false; }
inline unsigned NumberIfAsked(const wchar_t*) { return 0; }
#endif

}  // namespace toolsupport
