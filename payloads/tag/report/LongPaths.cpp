// The songs that cmd cannot hand over are found by walking the folder the script runs in, as its
// "dir /S" does, but without entering folder links (a link back to a parent would never end).
#include "SongReport.h"

#include <windows.h>


namespace tagtool {
namespace {

bool EndsInMp3(const wchar_t* name) {
  const size_t n = wcslen(name);
  return n >= 4 && _wcsicmp(name + n - 4, L".mp3") == 0;
}

// folder: a plain full path; search by its \\?\ form, which reaches any length.
void Walk(const std::wstring& folder, std::vector<LongFolder>& found) {
  WIN32_FIND_DATAW data;
  const std::wstring prefix = folder.compare(0, 2, L"\\\\") == 0 ? L"\\\\?\\UNC" + folder.substr(1) : L"\\\\?\\" + folder;
  HANDLE search = FindFirstFileW((prefix + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  size_t songs = 0;
  std::vector<std::wstring> below;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) below.push_back(path);
    } else if (EndsInMp3(data.cFileName) && path.size() >= MAX_PATH) {
      ++songs;
    }
  } while (FindNextFileW(search, &data));
  FindClose(search);
  if (songs) found.push_back({folder, songs});
  for (const std::wstring& next : below) Walk(next, found);
}

}  // namespace

std::vector<LongFolder> FindLongPaths() {
  std::vector<LongFolder> found;
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring base(size, L'\0');
  const DWORD n = size ? GetCurrentDirectoryW(size, &base[0]) : 0;
  if (n == 0 || n >= size) return found;
  base.resize(n);
  if (base.compare(0, 4, L"\\\\?\\") == 0) base = base.compare(4, 4, L"UNC\\") == 0 ? L"\\" + base.substr(7) : base.substr(4);
  while (!base.empty() && base.back() == L'\\') base.pop_back();
  Walk(base, found);
  return found;
}

}  // namespace tagtool
