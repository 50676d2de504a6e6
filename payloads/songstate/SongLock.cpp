#include "SongLock.h"

#include "FileReplacement.h"

#include <cstring>

namespace toolsupport {
namespace {

const char kMagic[] = "QUORVANE-BUSY\r\n";

bool Ours(HANDLE file) {
  char text[sizeof kMagic - 1];
  DWORD got = 0;
  return ReadFile(file, text, sizeof text, &got, nullptr) && got == sizeof text &&
         std::memcmp(text, kMagic, sizeof text) == 0;
}

}  // namespace

std::wstring LockName(const std::wstring& target) { return SideStem(target) + L".quorvane-busy"; }

SongLock::Outcome SongLock::Take(const std::wstring& target, DWORD& error) {
  const std::wstring name = LockName(target);
  error = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    file_ = winapi::WinHandle(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                          nullptr));
    if (file_.IsValid()) {
      DWORD written = 0;
      WriteFile(file_.Get(), kMagic, sizeof kMagic - 1, &written, nullptr);
      return Outcome::Taken;
    }
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return Outcome::Failed;
    // Held by a live process: it shares nothing (and a closed one may still be on its way out).
    winapi::WinHandle existing(
        CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!existing.IsValid()) {
      error = GetLastError();
      return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? Outcome::Busy : Outcome::Failed;
    }
    if (!Ours(existing.Get())) return Outcome::Foreign;
    // Ours, of a process whose system did not delete it (a power cut): stale.
    existing.Close();
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(name.c_str())) {
      error = GetLastError();
      return Outcome::Failed;
    }
  }
  return Outcome::Failed;
}

}  // namespace toolsupport
