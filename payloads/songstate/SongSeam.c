/*
 * Lets the environment steer a running tool at named steps. The stop and fail hooks pass a
 * variable and the step just reached to Asked, which compares them and consults ToolName when the
 * value carries a tool prefix; the number hook reads its variable directly. Unset, empty or
 * overlong values change nothing.
 */
#include "SongSeam.h"

#ifdef QUORVANE_TEST_SEAMS
#include <windows.h>

#include <stdlib.h>
#include <wchar.h>

/* The program's own name without ".exe", as a step's "tool:" prefix names it. */
static const wchar_t *ToolName(void) {
  static wchar_t name[64];
  if (name[0] == 0) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    const wchar_t *start = path;
    size_t i, n;
    if (length == 0 || length >= MAX_PATH) return L"";
    for (i = 0; i < length; ++i)
      if (path[i] == L'\\' || path[i] == L'/') start = path + i + 1;
    n = wcslen(start);
    if (n > 4 && _wcsicmp(start + n - 4, L".exe") == 0) n -= 4;
    if (n >= 63) n = 63;
    wmemcpy(name, start, n);
    name[n] = 0;
  }
  return name;
}

static int Asked(const wchar_t *variable, const wchar_t *step) {
  wchar_t value[96];
  const DWORD length = GetEnvironmentVariableW(variable, value, 96);
  const wchar_t *colon;
  if (length == 0 || length >= 96) return 0;
  colon = wcschr(value, L':');
  if (colon == NULL) return wcscmp(value, step) == 0;
  /* Equal letters before the colon are not enough: for "la:STEP" in lame.exe the first two agree,
     but ToolName()[2] is 'm' and not the end, so the value is refused. */
  return _wcsnicmp(value, ToolName(), (size_t)(colon - value)) == 0 && ToolName()[colon - value] == 0 &&
         wcscmp(colon + 1, step) == 0;
}

void qv_stop_if_asked(const wchar_t *step) {
  if (Asked(L"QUORVANE_TEST_STOP", step)) TerminateProcess(GetCurrentProcess(), 99);
}

int qv_fail_if_asked(const wchar_t *step) { return Asked(L"QUORVANE_TEST_FAIL", step); }

unsigned qv_number_if_asked(const wchar_t *variable) {
  wchar_t value[16];
  unsigned long number;
  const DWORD length = GetEnvironmentVariableW(variable, value, 16);
  if (length == 0 || length >= 16) return 0;
  number = wcstoul(value, NULL, 10);
  /* Text without digits gives 0, and "-1" wraps to a huge value that this limit turns into 0 as
     well. */
  return number < 1000 ? (unsigned)number : 0;
}
#endif
