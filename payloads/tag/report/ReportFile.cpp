#include "ReportFile.h"

#include "ConsoleText.h"
#include "Handles.h"
#include "SongLock.h"
#include "SongReport.h"
#include "TestSeam.h"

#include <windows.h>

#include <vector>

namespace tagtool {
namespace {

// Waiting for another run, or for a program that holds a file for a moment (a virus scanner),
// lasts up to 20 s in all.
class Patience {
 public:
  // True, after a pause, when the step that failed with error is worth another try.
  bool Again(DWORD error) {
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION) return false;
    if (left_ == 0) return false;
    --left_;
    Sleep(50);
    return true;
  }

 private:
  int left_ = 400;
};

std::wstring NotOurs(bool ru) {
  return ru ? L"там лежит файл с тем же именем, который записал не tag.exe; он оставлен как есть"
            : L"a file of that name that tag.exe did not write stands there; it was left alone";
}

// Where the lock or the new text should go.
std::wstring InTheWay(const std::wstring& name, bool ru) {
  return ru ? L"мешает файл \"" + name + L"\", который записал не tag.exe; он оставлен как есть"
            : L"a file named \"" + name + L"\" that tag.exe did not write stands in the way; it was left alone";
}

// The error of the call that just failed, never 0.
DWORD LastError() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_GEN_FAILURE;
}

// 0 and the whole content of a file, or the error.
DWORD ReadAll(const std::wstring& name, std::string& text) {
  text.clear();
  winapi::WinHandle file(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return LastError();
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) return LastError();
    if (got == 0) return 0;
    text.append(buffer, got);
  }
}

// Makes NAME.quorvane-writing. The report's lock keeps every other run out of it, so a file found
// there is a killed run's, or the user's.
DWORD MakeNew(const std::wstring& name, winapi::WinHandle& file, Patience& patience, std::wstring& problem, bool ru) {
  for (;;) {
    file = winapi::WinHandle(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid()) return 0;
    DWORD error = LastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      std::string left;
      error = ReadAll(name, left);
      if (!error && !ReportOfOurs(left)) {
        problem = InTheWay(name, ru);
        return ERROR_FILE_EXISTS;
      }
      if (!error && !DeleteFileW(name.c_str())) error = LastError();
      if (!error || error == ERROR_FILE_NOT_FOUND) continue;
    }
    if (!patience.Again(error)) return error;
  }
}

// Puts text in the report's place in one step. Returns an empty string, or what went wrong.
std::wstring PutInPlace(const std::wstring& report, const std::string& text, Patience& patience, bool ru) {
  const std::wstring name = report + L".quorvane-writing";
  winapi::WinHandle file;
  std::wstring problem;
  DWORD error = MakeNew(name, file, patience, problem, ru);
  if (error) return problem.empty() ? toolsupport::SystemErrorText(error) : problem;
  const auto write = [&](const char* data, size_t size) {
    DWORD done = 0;
    if (error) return;
    if (!WriteFile(file.Get(), data, static_cast<DWORD>(size), &done, nullptr)) error = LastError();
    else if (done != size) error = ERROR_HANDLE_DISK_FULL;
  };
  // In two halves, so that the test build can stop between them as a kill would.
  write(text.data(), text.size() / 2);
  toolsupport::StopIfAsked(L"report-half");
  write(text.data() + text.size() / 2, text.size() - text.size() / 2);
  if (!error && !FlushFileBuffers(file.Get())) error = LastError();
  if (!file.Close() && !error) error = LastError();
  while (!error && !MoveFileExW(name.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastError();
    if (patience.Again(error)) error = 0;
  }
  if (!error) return std::wstring();
  DeleteFileW(name.c_str());  // made by this run above, under the lock
  return toolsupport::SystemErrorText(error);
}

}  // namespace

std::wstring RewriteReport(const std::wstring& name, bool create, bool ru,
                           const std::function<bool(const std::string& before, std::string& after)>& change) {
  // Nothing to take out of a report that is not there, and no lock to make for it (in a folder
  // that may be read-only).
  if (!create && GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::wstring();
  }
  Patience patience;
  toolsupport::SongLock lock;
  for (;;) {
    DWORD error = 0;
    const toolsupport::SongLock::Outcome outcome = lock.Take(name, error);
    if (outcome == toolsupport::SongLock::Outcome::Taken) break;
    if (outcome == toolsupport::SongLock::Outcome::Foreign) return InTheWay(toolsupport::LockName(name), ru);
    // Held by another run; or a stale lock (a power cut's) that another run removed first.
    if (outcome == toolsupport::SongLock::Outcome::Busy || error == 0 || error == ERROR_FILE_NOT_FOUND)
      error = ERROR_SHARING_VIOLATION;
    if (!patience.Again(error)) return toolsupport::SystemErrorText(error);
  }

  std::string before;
  bool exists = true;
  for (;;) {
    const DWORD error = ReadAll(name, before);
    if (!error) break;
    if (error == ERROR_FILE_NOT_FOUND) {
      exists = false;
      break;
    }
    if (!patience.Again(error)) return toolsupport::SystemErrorText(error);
  }
  std::string after;
  if (!change(before, after)) return NotOurs(ru);
  if (!after.empty()) return after == before ? std::wstring() : PutInPlace(name, after, patience, ru);
  while (exists && !DeleteFileW(name.c_str())) {
    const DWORD error = LastError();
    if (error == ERROR_FILE_NOT_FOUND) break;
    if (!patience.Again(error)) return toolsupport::SystemErrorText(error);
  }
  return std::wstring();
}

}  // namespace tagtool
