#include "ReportRun.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>

namespace tagtool {

namespace {

const wchar_t kUnknownStart[] = L"время начала не известно";

// A process's start as people write it, to the millisecond (two runs started within one second
// are still two runs): "01.01.2027 19:30:15,250".
std::wstring StartOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  SYSTEMTIME utc, local;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user) || !FileTimeToSystemTime(&created, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) || (!created.dwHighDateTime && !created.dwLowDateTime))
    return std::wstring();
  wchar_t text[32];
  swprintf(text, 32, L"%02u.%02u.%04u %02u:%02u:%02u,%03u", local.wDay, local.wMonth, local.wYear, local.wHour,
           local.wMinute, local.wSecond, local.wMilliseconds);
  return text;
}

}  // namespace

std::wstring ThisRun() {
  DWORD parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
      if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
  }
  std::wstring start;
  if (HANDLE process = parent ? OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, parent) : nullptr) {
    start = StartOf(process);
    CloseHandle(process);
  }
  return start.empty() ? kUnknownStart : start;
}

// Is a run that wrote an entry still going: does a cmd.exe that started at that moment still run?
// (Other processes start in the same moment often enough: the console's host, Wine's services.)
bool RunGoingOn(const std::wstring& text) {
  if (text == kUnknownStart) return false;
  bool going = false;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !going; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"cmd.exe") != 0) continue;
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (!h) continue;
    going = StartOf(h) == text && WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
  }
  CloseHandle(snapshot);
  return going;
}

}  // namespace tagtool
