#include "SongIdentity.h"

#include <wchar.h>

/* A rename keeps the file ID on NTFS only; see the header. Asked of the open file where Windows
 * can (Vista and later): the path's volume root may not be readable (a share, or Wine, which then
 * complains on the console). */
static int KeepsFileIds(HANDLE file, const wchar_t *path) {
  typedef BOOL(WINAPI * ByHandle)(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD);
  static ByHandle byHandle;
  static int looked;
  wchar_t system[MAX_PATH + 1];
  if (!looked) {
    byHandle = (ByHandle)(void (*)(void))GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                          "GetVolumeInformationByHandleW");
    looked = 1;
  }
  if (byHandle) {
    if (!byHandle(file, NULL, 0, NULL, NULL, NULL, system, MAX_PATH + 1)) return 0;
  } else {
    wchar_t root[MAX_PATH + 1];
    if (!GetVolumePathNameW(path, root, MAX_PATH + 1)) return 0;
    if (!GetVolumeInformationW(root, NULL, 0, NULL, NULL, NULL, system, MAX_PATH + 1)) return 0;
  }
  return _wcsicmp(system, L"NTFS") == 0;
}

/* FNV-1a over the bytes of 64-bit values. */
static uint64_t Fnv(uint64_t hash, uint64_t value) {
  int i;
  for (i = 0; i < 8; ++i) {
    hash ^= (value >> (8 * i)) & 0xFF;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

static uint64_t Join(DWORD high, DWORD low) { return (uint64_t)high << 32 | low; }

DWORD qv_read_identity_of(HANDLE file, const wchar_t *path, uint64_t *identity) {
  BY_HANDLE_FILE_INFORMATION info;
  uint64_t hash = 0xCBF29CE484222325ull;
  if (!GetFileInformationByHandle(file, &info)) return GetLastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_DIRECTORY;
  hash = Fnv(hash, info.dwVolumeSerialNumber);
  hash = Fnv(hash, KeepsFileIds(file, path) ? Join(info.nFileIndexHigh, info.nFileIndexLow) : 0);
  hash = Fnv(hash, Join(info.nFileSizeHigh, info.nFileSizeLow));
  hash = Fnv(hash, Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  *identity = hash;
  return 0;
}

DWORD qv_read_identity(const wchar_t *path, uint64_t *identity) {
  /* No access asked: works on files that others hold open, read-only ones, and our own. */
  HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, NULL);
  DWORD error;
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  error = qv_read_identity_of(file, path, identity);
  CloseHandle(file);
  return error;
}

void qv_identity_text(uint64_t identity, wchar_t text[17]) {
  static const wchar_t kHex[] = L"0123456789abcdef";
  int i;
  for (i = 0; i < 16; ++i) text[i] = kHex[(identity >> (60 - 4 * i)) & 15];
  text[16] = L'\0';
}

int qv_parse_identity(const wchar_t *text, size_t length, uint64_t *identity) {
  uint64_t value = 0;
  size_t i;
  if (length != 16) return 0;
  for (i = 0; i < 16; ++i) {
    const wchar_t c = text[i];
    unsigned digit;
    if (c >= L'0' && c <= L'9') digit = (unsigned)(c - L'0');
    else if (c >= L'a' && c <= L'f') digit = (unsigned)(c - L'a' + 10);
    else return 0;
    value = value << 4 | digit;
  }
  *identity = value;
  return 1;
}
