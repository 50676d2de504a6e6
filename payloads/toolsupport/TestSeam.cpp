/*
 * Lets environment variables stop a process, report a failure or supply a number at chosen steps.
 * It is compiled only when QUORVANE_TEST_SEAMS is defined.
 */
#include "TestSeam.h"

#ifdef QUORVANE_TEST_SEAMS
#include <windows.h>

#include <cwchar>
#include <cstdlib>

namespace toolsupport {
namespace {

bool Asked(const wchar_t* variable, const wchar_t* step) {
  wchar_t value[64];
  const DWORD length = GetEnvironmentVariableW(variable, value, 64);
  // A length of 64 or more means the value did not fit, so the buffer is not compared.
  return length > 0 && length < 64 && wcscmp(value, step) == 0;
}

}  // namespace

void StopIfAsked(const wchar_t* step) {
  // TerminateProcess runs no destructors, so the process ends as a killed one would.
  if (Asked(L"QUORVANE_TEST_STOP", step)) TerminateProcess(GetCurrentProcess(), 99);
}

bool FailIfAsked(const wchar_t* step) { return Asked(L"QUORVANE_TEST_FAIL", step); }

unsigned NumberIfAsked(const wchar_t* variable) {
  wchar_t value[16];
  const DWORD length = GetEnvironmentVariableW(variable, value, 16);
  if (length == 0 || length >= 16) return 0;
  const unsigned long number = std::wcstoul(value, nullptr, 10);
  // "250" gives 250, while "1000" and text without a leading number give 0.
  return number < 1000 ? static_cast<unsigned>(number) : 0;
}

}  // namespace toolsupport
#endif
