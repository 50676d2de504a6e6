// Test helper: keeps a file open the way another program might while tag.exe works on it.
//   hold_file exclusive|read PATH
// "exclusive" shares nothing; "read" lets others read the file but not write, rename or delete
// it. Prints "holding" once the file is open and keeps it open until its standard input closes.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (wcscmp(argv[1], L"exclusive") != 0 && wcscmp(argv[1], L"read") != 0)) {
    fputws(L"usage: hold_file exclusive|read PATH\n", stderr);
    return 2;
  }
  const DWORD share = wcscmp(argv[1], L"read") == 0 ? FILE_SHARE_READ : 0;
  HANDLE file = CreateFileW(argv[2], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    fwprintf(stderr, L"hold_file: cannot open the file (error %lu)\n", GetLastError());
    return 1;
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "holding\n", 8, &written, nullptr);

  char buffer[64];
  DWORD read = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
  CloseHandle(file);
  return 0;
}
