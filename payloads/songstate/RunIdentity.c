/* Which run of the script a tool belongs to (RunRecord.h): the script's cmd.exe. */
#include "RunRecord.h"

#include "RunListing.h"

#include <tlhelp32.h>

#include <stdlib.h>

#include <wchar.h>

static unsigned long long StartOf(DWORD process) {
  FILETIME created, exited, kernel, user;
  unsigned long long start = 0;
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process);
  if (h == NULL) return 0;
  if (GetProcessTimes(h, &created, &exited, &kernel, &user))
    start = ((unsigned long long)created.dwHighDateTime << 32) | created.dwLowDateTime;
  CloseHandle(h);
  return start;
}

static int Piped(DWORD which) { return GetFileType(GetStdHandle(which)) == FILE_TYPE_PIPE; }

/* The process that started process, and whether that one is the named program. */
static DWORD ParentOf(HANDLE snapshot, DWORD process, const wchar_t *program, int *is_program) {
  PROCESSENTRY32W entry;
  DWORD parent = 0;
  *is_program = 0;
  entry.dwSize = sizeof entry;
  if (process && Process32FirstW(snapshot, &entry)) do {
      if (entry.th32ProcessID == process) parent = entry.th32ParentProcessID;
    } while (Process32NextW(snapshot, &entry));
  entry.dwSize = sizeof entry;
  if (parent && Process32FirstW(snapshot, &entry)) do {
      if (entry.th32ProcessID == parent) *is_program = _wcsicmp(entry.szExeFile, program) == 0;
    } while (Process32NextW(snapshot, &entry));
  return parent;
}

/* The script's cmd.exe by the names of the processes above the tool (a snapshot of every
 * process: some milliseconds, so only where no record tells already). */
static int ByNames(unsigned long *process) {
  DWORD parent, above;
  int cmd, start, cmd_above;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  parent = ParentOf(snapshot, GetCurrentProcessId(), L"start.exe", &start);
  /* Wine's "start /B /WAIT" is a program of its own between cmd and the tool; Windows' is cmd's. */
  if (start) parent = ParentOf(snapshot, parent, L"cmd.exe", &cmd);
  else ParentOf(snapshot, GetCurrentProcessId(), L"cmd.exe", &cmd);
  above = cmd ? ParentOf(snapshot, parent, L"cmd.exe", &cmd_above) : 0;
  CloseHandle(snapshot);
  /* Only the script's tools have a run: a tool that cmd.exe did not start has none. */
  if (!parent || !cmd) return 0;
  /* Windows' cmd runs each side of a pipe in a cmd of its own ("cmd /S /D /c"), started by the
   * script's; Wine's runs them itself. */
  if ((Piped(STD_OUTPUT_HANDLE) || Piped(STD_INPUT_HANDLE)) && above && cmd_above) {
    const unsigned long long p = StartOf(parent), g = StartOf(above);
    if (g && p && g <= p) parent = above;
  }
  *process = parent;
  return 1;
}

/* The process that started the process of handle h (0 when unknown), through ntdll, which every
 * Windows since NT has: far cheaper than a snapshot. */
static DWORD ParentByHandle(HANDLE h) {
  typedef LONG(WINAPI * Query)(HANDLE, int, PVOID, ULONG, PULONG);
  struct {
    LONG_PTR exit_status;
    PVOID peb;
    ULONG_PTR affinity;
    LONG_PTR priority;
    ULONG_PTR id;
    ULONG_PTR parent;
  } info;
  static Query query;
  ULONG got = 0;
  if (!query) query = (Query)(void *)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
  if (!query || query(h, 0 /* ProcessBasicInformation */, &info, sizeof info, &got) != 0) return 0;
  return (DWORD)info.parent;
}

int qv_run_identity(unsigned long *process, unsigned long long *started) {
  static int known;
  static unsigned long cached_process;
  static unsigned long long cached_start;
  DWORD ancestor = 0;
  HANDLE h = GetCurrentProcess();
  int level;
  if (known) {
    *process = cached_process;
    *started = cached_start;
    return known > 0;
  }
  /* A run's record that exists already names the run: the nearest of the three processes above
   * the tool that has one (the script's cmd, past Wine's start.exe or a pipe's own cmd). */
  for (level = 0; level < 3 && (ancestor = ParentByHandle(h)) != 0; ++level) {
    const unsigned long long start = StartOf(ancestor);
    wchar_t *path = start ? qv_run_record_path(ancestor, start) : NULL;
    const int found = path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    free(path);
    if (h != GetCurrentProcess()) CloseHandle(h);
    h = NULL;
    if (found) {
      cached_process = ancestor;
      cached_start = start;
      break;
    }
    if (!(h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, ancestor))) break;
  }
  if (h && h != GetCurrentProcess()) CloseHandle(h);
  if (!cached_start && ByNames(&cached_process)) cached_start = StartOf(cached_process);
  known = cached_start ? 1 : -1;
  *process = cached_process;
  *started = cached_start;
  return known > 0;
}

int qv_run_going(unsigned long process, unsigned long long started) {
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, process);
  FILETIME created, exited, kernel, user;
  int going = 0;
  if (h == NULL) return GetLastError() == ERROR_ACCESS_DENIED; /* another user's: not ours to judge */
  if (GetProcessTimes(h, &created, &exited, &kernel, &user))
    going = (((unsigned long long)created.dwHighDateTime << 32) | created.dwLowDateTime) == started &&
            WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return going;
}

