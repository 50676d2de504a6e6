/*
 * Builds the text of a run's record in memory, one checked line at a time. The folder walk turns
 * each matching file into a "song" line and passes it to qv_run_put, which makes room and has
 * qv_run_line add the check and line end. One listing, zeroed before first use, is shared by the
 * whole recursion; its buffer stays the caller's to free, even after a failure. Line order
 * matters, since later records refer to songs by their index.
 */
#include "RunListing.h"

#include "NameMatchWindows.h"
#include "RunRecord.h"
#include "SongDigest.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>


/* text + " #check\r\n" into out (capacity at least length + 12). */
size_t qv_run_line(const char *text, size_t length, char *out) {
  /* Eight characters of check and a terminator, which is not copied. For "listed 3" (length 8) the
     check fills out[10] to out[17], CR LF follows, and 20 is returned; out gets no terminating
     zero. */
  char check[9];
  qv_line_check(text, length, check);
  memcpy(out, text, length);
  memcpy(out + length, " #", 2);
  memcpy(out + length + 2, check, 8);
  memcpy(out + length + 10, "\r\n", 2);
  return length + 12;
}

char *qv_run_utf8(const wchar_t *text) {
  /* With length -1 the count includes the terminating zero, so the result is a complete C string. */
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  char *out = n > 0 ? (char *)malloc((size_t)n) : NULL;
  if (out && WideCharToMultiByte(CP_UTF8, 0, text, -1, out, n, NULL, NULL) != n) {
    free(out);
    out = NULL;
  }
  return out;
}

/* ---- The listing, as the loop's dir makes it ---- */

char *qv_run_number(char *out, unsigned long long n) {
  char digits[24];
  int count = 0;
  /* Digits come out lowest first and are then reversed; testing after the division makes 0 print
     as "0". */
  do digits[count++] = (char)('0' + n % 10); while ((n /= 10) != 0);
  while (count) *out++ = digits[--count];
  *out = 0;
  return out;
}

int qv_run_read_number(const char **text, unsigned long long *n) {
  const char *p = *text;
  while (*p == ' ') ++p;
  /* On failure neither *text nor *n is changed. From " 12 7" the first call gives 12 and leaves
     *text at " 7". */
  if (*p < '0' || *p > '9') return 0;
  for (*n = 0; *p >= '0' && *p <= '9'; ++p) *n = *n * 10 + (unsigned long long)(*p - '0');
  *text = p;
  return 1;
}

int qv_run_put(listing *l, const char *text, size_t length) {
  if (l->size + length + 12 > l->capacity) {
    /* Doubling keeps reallocations few: with 65530 bytes used, a 20-byte text needs 65562, so
       65536 becomes 131072. */
    size_t more = l->capacity ? l->capacity * 2 : 65536;
    char *grown;
    while (more < l->size + length + 12) more *= 2;
    /* On failure the old buffer remains in l->text, still valid and still to be freed. */
    if (!(grown = (char *)realloc(l->text, more))) return 0;
    l->text = grown;
    l->capacity = more;
  }
  l->size += qv_run_line(text, length, l->text + l->size);
  return 1;
}

/* A folder's path joined with a name (malloc'd). */
static wchar_t *Join(const wchar_t *folder, const wchar_t *name) {
  size_t a = wcslen(folder);
  const size_t b = wcslen(name);
  wchar_t *path = (wchar_t *)malloc((a + b + 2) * sizeof *path);
  if (!path) return NULL;
  wmemcpy(path, folder, a);
  /* A root such as "C:\" already ends in a backslash and gets no second one. */
  if (a && folder[a - 1] != L'\\') path[a++] = L'\\';
  wmemcpy(path + a, name, b + 1);
  return path;
}

/* In the plain form, as dir searches: "Album.\\*" lists the files of "Album" there too. */
static HANDLE Find(const wchar_t *folder, const wchar_t *pattern, WIN32_FIND_DATAW *found) {
  wchar_t *path = Join(folder, pattern);
  HANDLE search = INVALID_HANDLE_VALUE;
  if (!path) return search;
  search = FindFirstFileW(path, found);
  free(path);
  return search;
}

/* cmd's dir works in MAX_PATH buffers: deeper than that (a folder link back to its parent) it
 * lists nothing. */
int qv_run_list_folder(listing *l, const wchar_t *folder, int depth) {
  WIN32_FIND_DATAW found;
  HANDLE search;
  if (wcslen(folder) >= MAX_PATH || depth > 64) return 1;
  if ((search = Find(folder, L"*.mp3", &found)) != INVALID_HANDLE_VALUE) {
    do {
      wchar_t *path;
      char *utf8, head[64];
      unsigned long long bytes, ms;
      int ok;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (!(path = Join(folder, found.cFileName))) break;
      bytes = ((unsigned long long)found.nFileSizeHigh << 32) | found.nFileSizeLow;
      ms = qv_mp3_length_ms(path, bytes);
      utf8 = qv_run_utf8(path);
      free(path);
      if (!utf8) break;
      {
        /* The number's terminating zero is overwritten by the space that follows. At most 5 + 20 +
           1 + 20 + 1 = 47 bytes of head are used. */
        char *end = qv_run_number(head + 5, bytes);
        int n;
        memcpy(head, "song ", 5);
        *end++ = ' ';
        end = qv_run_number(end, ms);
        *end++ = ' ';
        n = (int)(end - head);
        const size_t length = strlen(utf8);
        char *text = (char *)malloc((size_t)n + length + 1);
        ok = text != NULL;
        if (ok) {
          memcpy(text, head, (size_t)n);
          memcpy(text + n, utf8, length + 1);
          ok = qv_run_put(l, text, (size_t)n + length);
          free(text);
        }
      }
      free(utf8);
      if (!ok) {
        FindClose(search);
        return 0;
      }
      /* Counted only once its line is stored, so the "listed" total agrees with the songs read
         back. */
      ++l->songs;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  /* A second search, because subfolders need not match *.mp3; running it afterwards puts a
     folder's own songs before those below it. */
  if ((search = Find(folder, L"*", &found)) == INVALID_HANDLE_VALUE) return 1;
  do {
    wchar_t *path;
    int ok;
    /* Following "." or ".." would walk the same folders again. */
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || wcscmp(found.cFileName, L".") == 0 ||
        wcscmp(found.cFileName, L"..") == 0)
      continue;
    if (!(path = Join(folder, found.cFileName))) break;
    ok = qv_run_list_folder(l, path, depth + 1);
    free(path);
    if (!ok) {
      FindClose(search);
      return 0;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return 1;
}

