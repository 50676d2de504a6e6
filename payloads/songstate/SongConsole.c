/*
 * Writes UTF-16 text to a standard stream and turns system error codes into text. Output first
 * gets its line ends expanded in a heap copy, then goes out as UTF-16 to a console or as converted
 * bytes to anything else. Failures are dropped silently, since the functions return nothing.
 */
#include "SongConsole.h"

#include <stdlib.h>
#include <wchar.h>
#include <wctype.h>

/* A pipe may take fewer bytes than offered, so the rest is offered again; a write of zero bytes
   ends the loop, which could otherwise spin forever. */
static void WriteBytes(HANDLE handle, const char *at, DWORD left) {
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, at, left, &written, NULL) || written == 0) return;
    at += written;
    left -= written;
  }
}

void qv_console_write(DWORD which, const wchar_t *text, size_t length) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  wchar_t *lines;
  size_t i, n = 0;
  if (handle == NULL || handle == INVALID_HANDLE_VALUE || length == 0) return;
  /* Room for the worst case, text made only of line feeds: "a\nb" grows from 3 units to 4, "\n\n"
     from 2 to 4. */
  lines = (wchar_t *)malloc(2 * length * sizeof(wchar_t));
  if (lines == NULL) return;
  for (i = 0; i < length; ++i) {
    if (text[i] == L'\n') lines[n++] = L'\r';
    lines[n++] = text[i];
  }
  /* This call succeeds only on a console handle, which is how a redirected stream is told apart. */
  if (GetConsoleMode(handle, &mode)) {
    /* WriteConsoleW takes a limited amount per call on old consoles; write in slices. A slice
     * never ends between the two halves of a surrogate pair. */
    size_t at = 0;
    while (at < n) {
      size_t count = n - at < 8192 ? n - at : 8192;
      DWORD written = 0;
      if (at + count < n && IS_HIGH_SURROGATE(lines[at + count - 1])) --count;
      if (!WriteConsoleW(handle, lines + at, (DWORD)count, &written, NULL)) break;
      at += count;
    }
  } else {
    /* 0 when no console is attached, which WideCharToMultiByte reads as CP_ACP. */
    const UINT codePage = GetConsoleOutputCP();
    const int size = WideCharToMultiByte(codePage, 0, lines, (int)n, NULL, 0, NULL, NULL);
    char *bytes = size > 0 ? (char *)malloc((size_t)size) : NULL;
    if (bytes != NULL) {
      WideCharToMultiByte(codePage, 0, lines, (int)n, bytes, size, NULL, NULL);
      WriteBytes(handle, bytes, (DWORD)size);
      free(bytes);
    }
  }
  free(lines);
}

void qv_error_text(DWORD code, wchar_t *text, size_t capacity) {
  wchar_t *buffer = NULL;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                NULL, code, 0, (wchar_t *)&buffer, 0, NULL);
  if (length && buffer) {
    while (length > 0 && (iswspace(buffer[length - 1]) || buffer[length - 1] == L'.')) --length;
    /* Leaves room for the terminator: with capacity 32, a 40-unit message keeps 31 units. */
    if (length >= capacity) length = (DWORD)capacity - 1;
    wmemcpy(text, buffer, length);
    text[length] = 0;
  } else {
    length = 0;
  }
  if (buffer) LocalFree(buffer);
  /* Also reached when trimming left nothing. _snwprintf adds no terminator when the text fills the
     buffer, so the last unit is set by hand. */
  if (length == 0) _snwprintf(text, capacity, L"Windows error %lu", (unsigned long)code), text[capacity - 1] = 0;
}
