#include "SongLinks.h"

#include <windows.h>

#include <stdlib.h>
#include <wchar.h>

/* A path without its \\?\ or \\?\UNC\ prefix, as the current folder is written; malloc'd. */
static wchar_t *Plain(const wchar_t *path) {
  const size_t length = wcslen(path);
  wchar_t *plain = (wchar_t *)malloc((length + 2) * sizeof(wchar_t));
  if (plain == NULL) return NULL;
  if (_wcsnicmp(path, L"\\\\?\\UNC\\", 8) == 0) {
    plain[0] = L'\\';
    wcscpy(plain + 1, path + 7); /* \\?\UNC\server\share -> \\server\share */
  } else if (wcsncmp(path, L"\\\\?\\", 4) == 0) {
    wcscpy(plain, path + 4);
  } else {
    wcscpy(plain, path);
  }
  return plain;
}

/* The full path of path (long form kept as it is); malloc'd, NULL on failure. */
static wchar_t *Full(const wchar_t *path) {
  const DWORD size = GetFullPathNameW(path, 0, NULL, NULL);
  wchar_t *full;
  DWORD length;
  if (size == 0) return NULL;
  full = (wchar_t *)malloc((size + 1) * sizeof(wchar_t));
  if (full == NULL) return NULL;
  length = GetFullPathNameW(path, size + 1, full, NULL);
  if (length == 0 || length > size) {
    free(full);
    return NULL;
  }
  return full;
}

static int IsReparsePoint(const wchar_t *path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

/* Whether a folder below the current folder, on the way to full (a plain full path), is a link. */
static int ThroughLinkedFolder(const wchar_t *full, const wchar_t *original) {
  const DWORD size = GetCurrentDirectoryW(0, NULL);
  wchar_t *base = size ? (wchar_t *)malloc((size + 2) * sizeof(wchar_t)) : NULL;
  DWORD length = base ? GetCurrentDirectoryW(size, base) : 0;
  size_t at, prefix = wcslen(original) - wcslen(full); /* what Plain() took off */
  wchar_t *part;
  int linked = 0;
  if (length == 0 || length >= size) {
    free(base);
    return 0;
  }
  if (base[length - 1] != L'\\') base[length++] = L'\\', base[length] = 0;
  if (wcslen(full) <= length || _wcsnicmp(full, base, length) != 0) {
    free(base);
    return 0;
  }
  free(base);
  part = (wchar_t *)malloc((wcslen(original) + 1) * sizeof(wchar_t));
  if (part == NULL) return 0;
  /* Each folder below the base, looked at in the path's own form (so a long path still works). */
  for (at = length; full[at] && !linked; ++at) {
    if (full[at] != L'\\') continue;
    wmemcpy(part, original, prefix + at);
    part[prefix + at] = 0;
    linked = IsReparsePoint(part);
  }
  free(part);
  return linked;
}

typedef DWORD(WINAPI *FinalPath)(HANDLE, LPWSTR, DWORD, DWORD);

static FinalPath FinalPathFunction(void) {
  static FinalPath function;
  static int looked;
  if (!looked) {
    function = (FinalPath)(void (*)(void))GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                         "GetFinalPathNameByHandleW");
    looked = 1;
  }
  return function;
}

/* The resolved path of what path names (a file or a folder), without prefix; malloc'd. */
static wchar_t *Resolved(const wchar_t *path) {
  FinalPath final = FinalPathFunction();
  HANDLE handle;
  wchar_t buffer[1024], *plain = NULL;
  DWORD length;
  if (final == NULL) return NULL; /* Windows XP: reparse points show as attributes there */
  handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (handle == INVALID_HANDLE_VALUE) return NULL;
  length = final(handle, buffer, 1024, 0);
  CloseHandle(handle);
  if (length > 0 && length < 1024) plain = Plain(buffer);
  return plain;
}

/* Whether the system resolves the file to another place than its folder's resolved path and its
 * own (long) name. */
static int ResolvesElsewhere(const wchar_t *path) {
  const size_t length = wcslen(path);
  size_t slash = length;
  wchar_t *folder, *resolvedFolder = NULL, *resolvedFile = NULL, *expected = NULL;
  WIN32_FIND_DATAW found;
  HANDLE search;
  int elsewhere = 0;
  while (slash > 0 && path[slash - 1] != L'\\' && path[slash - 1] != L'/') --slash;
  if (slash == 0) return 0;
  search = FindFirstFileW(path, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  folder = (wchar_t *)malloc((slash + 1) * sizeof(wchar_t));
  if (folder == NULL) return 0;
  wmemcpy(folder, path, slash);
  folder[slash] = 0;
  resolvedFolder = Resolved(folder);
  resolvedFile = Resolved(path);
  if (resolvedFolder && resolvedFile) {
    const size_t n = wcslen(resolvedFolder);
    expected = (wchar_t *)malloc((n + wcslen(found.cFileName) + 2) * sizeof(wchar_t));
    if (expected) {
      wcscpy(expected, resolvedFolder);
      if (n == 0 || expected[n - 1] != L'\\') wcscat(expected, L"\\");
      wcscat(expected, found.cFileName);
      elsewhere = _wcsicmp(expected, resolvedFile) != 0;
    }
  }
  free(expected);
  free(resolvedFile);
  free(resolvedFolder);
  free(folder);
  return elsewhere;
}

qv_link qv_linked(const wchar_t *path) {
  wchar_t *full = Full(path), *plain = full ? Plain(full) : NULL;
  qv_link link = QV_NO_LINK;
  HANDLE handle;
  BY_HANDLE_FILE_INFORMATION info;
  if (plain && ThroughLinkedFolder(plain, full)) link = QV_LINKED_FOLDER;
  free(plain);
  if (link == QV_NO_LINK && full) {
    handle = CreateFileW(full, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (handle != INVALID_HANDLE_VALUE) {
      if (GetFileInformationByHandle(handle, &info)) {
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) link = QV_SYMBOLIC_LINK;
        else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info.nNumberOfLinks > 1) link = QV_HARD_LINK;
      }
      CloseHandle(handle);
      if (link == QV_NO_LINK && ResolvesElsewhere(full)) link = QV_SYMBOLIC_LINK;
    }
  }
  free(full);
  return link;
}

const wchar_t *qv_link_reason(qv_link link) {
  switch (link) {
    case QV_LINKED_FOLDER:
      return L"it lies behind a junction or symbolic link below the current folder, in another folder";
    case QV_SYMBOLIC_LINK:
      return L"it is a symbolic link to a file elsewhere";
    case QV_HARD_LINK:
      return L"it is a hard link: its data has another name too";
    default:
      return L"";
  }
}
