#include "FileIdentity.h"

#include "Handles.h"

#include <cwchar>

namespace toolsupport {
namespace {

// A rename keeps the file ID on NTFS only; see the header. Asked of the open file where Windows
// can (Vista and later): the path's volume root may not be readable (a share, or Wine, which then
// complains on the console).
bool KeepsFileIds(HANDLE file, const std::wstring& path) {
  using ByHandle = BOOL(WINAPI*)(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD);
  static const ByHandle byHandle = reinterpret_cast<ByHandle>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetVolumeInformationByHandleW")));
  wchar_t system[MAX_PATH + 1];
  if (byHandle) {
    if (!byHandle(file, nullptr, 0, nullptr, nullptr, nullptr, system, MAX_PATH + 1)) return false;
  } else {
    wchar_t root[MAX_PATH + 1];
    if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1)) return false;
    if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, system, MAX_PATH + 1)) return false;
  }
  return _wcsicmp(system, L"NTFS") == 0;
}

class Fnv1a {
 public:
  void Add(uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash_ ^= (value >> (8 * i)) & 0xFF;
      hash_ *= 0x100000001B3ull;
    }
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

uint64_t Join(DWORD high, DWORD low) { return static_cast<uint64_t>(high) << 32 | low; }

}  // namespace

DWORD ReadIdentity(HANDLE file, const std::wstring& path, uint64_t& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return GetLastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_DIRECTORY;
  Fnv1a hash;
  hash.Add(info.dwVolumeSerialNumber);
  hash.Add(KeepsFileIds(file, path) ? Join(info.nFileIndexHigh, info.nFileIndexLow) : 0);
  hash.Add(Join(info.nFileSizeHigh, info.nFileSizeLow));
  hash.Add(Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  identity = hash.Value();
  return 0;
}

DWORD ReadIdentity(const std::wstring& path, uint64_t& identity) {
  // No access asked: works on files that others hold open, read-only ones, and our own.
  winapi::WinHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.IsValid()) return GetLastError();
  return ReadIdentity(file.Get(), path, identity);
}

std::wstring IdentityText(uint64_t identity) {
  wchar_t text[17];
  swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(identity));
  return text;
}

bool ParseIdentity(const std::wstring& text, uint64_t& identity) {
  if (text.size() != 16) return false;
  uint64_t value = 0;
  for (wchar_t c : text) {
    int digit;
    if (c >= L'0' && c <= L'9') digit = c - L'0';
    else if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
    else return false;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  identity = value;
  return true;
}

}  // namespace toolsupport
