#include "SongCase.h"

#include "SongDigest.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The names are compared as Windows folds them, letter by letter (Cyrillic too). */
static int same_ignoring_case(const wchar_t *a, const wchar_t *b) {
  const int length = (int)wcslen(a);
  if (length != (int)wcslen(b)) return 0;
  if (length == 0) return 1;
  wchar_t *folded = (wchar_t *)malloc(2 * (size_t)length * sizeof(wchar_t));
  if (!folded) return 0;
  LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, a, length, folded, length);
  LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, b, length, folded + length, length);
  const int same = memcmp(folded, folded + length, (size_t)length * sizeof(wchar_t)) == 0;
  free(folded);
  return same;
}

static const wchar_t *LastComponent(const wchar_t *path) {
  const wchar_t *slash = wcsrchr(path, L'\\');
  const wchar_t *forward = wcsrchr(path, L'/');
  if (forward && (!slash || forward > slash)) slash = forward;
  return slash ? slash + 1 : path;
}

/* Lists the files of path's folder whose names equal path's last component but for case: exact
 * is set when one has it exactly, variant when one has it in another case (copied to other). */
static void Scan(const wchar_t *path, int *exact, int *variant, wchar_t *other, size_t size) {
  const wchar_t *name = LastComponent(path);
  const size_t length = wcslen(name), total = wcslen(path);
  wchar_t *pattern;
  WIN32_FIND_DATAW found;
  HANDLE search;
  *exact = *variant = 0;
  if (length == 0 || wcspbrk(name, L"*?")) return;
  /* A lookup by the name itself may return either of two names that differ by case; a pattern
   * lists every one of them. */
  pattern = (wchar_t *)malloc((total + 1) * sizeof(wchar_t));
  if (!pattern) return;
  wcscpy(pattern, path);
  pattern[total - 1] = L'?';
  search = FindFirstFileW(pattern, &found);
  free(pattern);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (wcscmp(found.cFileName, name) == 0 ||
        (found.cAlternateFileName[0] && same_ignoring_case(found.cAlternateFileName, name))) {
      *exact = 1;
    } else if (!*variant && same_ignoring_case(found.cFileName, name)) {
      *variant = 1;
      if (other && size > 0) {
        wcsncpy(other, found.cFileName, size - 1);
        other[size - 1] = L'\0';
      }
    }
  } while (!(*exact && *variant) && FindNextFileW(search, &found));
  FindClose(search);
}

/* Wine keeps its folders on a Linux file system, which tells names apart by case, and looks up a
 * name without case as Windows does; a probe cannot show that, as every lookup folds case. */
static int UnderWine(void) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

/* Whether path's folder tells names apart by case. On Windows a probe file of ours is made there
 * and looked for under another case: only a folder where case matters (a case-sensitive folder)
 * does not find it. Where the probe cannot be made, the folder is taken to tell them apart: the
 * safe side, as the file found is then left alone. */
static int FolderTellsCase(const wchar_t *path) {
  const size_t folder = (size_t)(LastComponent(path) - path);
  wchar_t *lower = (wchar_t *)malloc((folder + 64) * sizeof(wchar_t)), *upper;
  HANDLE probe, found;
  int tells = 1;
  size_t i;
  if (UnderWine() || lower == NULL) {
    free(lower);
    return 1;
  }
  upper = (wchar_t *)malloc((folder + 64) * sizeof(wchar_t));
  if (upper == NULL) {
    free(lower);
    return 1;
  }
  wmemcpy(lower, path, folder);
  _snwprintf(lower + folder, 63, L"quorvane-case-%lu.probe", (unsigned long)GetCurrentProcessId());
  lower[folder + 63] = 0;
  wcscpy(upper, lower);
  for (i = folder; upper[i]; ++i)
    if (upper[i] >= L'a' && upper[i] <= L'z') upper[i] = (wchar_t)(upper[i] - L'a' + L'A');
  probe = CreateFileW(lower, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, CREATE_NEW,
                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, NULL);
  if (probe != INVALID_HANDLE_VALUE) {
    found = CreateFileW(upper, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                        OPEN_EXISTING, 0, NULL);
    if (found != INVALID_HANDLE_VALUE) {
      tells = 0;
      CloseHandle(found);
    }
    CloseHandle(probe);
  }
  free(lower);
  free(upper);
  return tells;
}

int qv_case_variant(const wchar_t *path, wchar_t *other, size_t size) {
  int exact, variant;
  Scan(path, &exact, &variant, other, size);
  return variant && !exact && FolderTellsCase(path);
}

int qv_case_twin(const wchar_t *path) {
  int exact, variant;
  Scan(path, &exact, &variant, NULL, 0);
  return variant && exact;
}

wchar_t *qv_case_alias(const wchar_t *path) {
  const wchar_t *name = LastComponent(path);
  const size_t folder = (size_t)(name - path);
  qv_digest digest;
  char hex[QV_DIGEST_TEXT];
  wchar_t *alias = (wchar_t *)malloc((folder + 9 + 16 + 1) * sizeof(wchar_t));
  size_t i;
  if (!alias) return NULL;
  qv_digest_init(&digest);
  qv_digest_add(&digest, name, wcslen(name) * sizeof(wchar_t));
  qv_digest_text(&digest, hex);
  wmemcpy(alias, path, folder);
  wcscpy(alias + folder, L"quorvane-");
  for (i = 0; i < 16; ++i) alias[folder + 9 + i] = (wchar_t)(unsigned char)hex[i];
  alias[folder + 25] = 0;
  return alias;
}
