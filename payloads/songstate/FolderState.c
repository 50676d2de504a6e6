/*
 * Keeps one append-only text file of records per folder, shared by processes that may write at the
 * same time. qv_state_append finds or creates the file, confirms its header and adds one line
 * holding the text and a checksum. qv_state_read loads the file, verifies each line and hands the
 * text to a callback in file order, so later records come last. Both report a file with a foreign
 * header as ERROR_FILE_EXISTS and leave it unchanged.
 */
#include "FolderState.h"

#include "NameMatchWindows.h"
#include "SongDigest.h"
#include "SongSeam.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* Written and compared without its terminating zero, hence the "sizeof kHeader - 1" throughout;
   records begin right after these 18 bytes. */
static const char kHeader[] = "QUORVANE-STATE 1\r\n";
/* Larger than any folder's records will grow to; more is not read. */
static const DWORD kMaxSize = 64u << 20;

/* Keeps everything up to the last separator and puts the state name after it: for "D:\Music\a.mp3"
   folder is 9, which keeps "D:\Music\". A bare file name leaves folder at 0, so the path is
   relative. The caller frees the result; NULL is treated as out of memory. */
wchar_t *qv_state_path(const wchar_t *file) {
  const size_t length = wcslen(file);
  size_t folder = length;
  wchar_t *path, *open;
  while (folder > 0 && file[folder - 1] != L'\\' && file[folder - 1] != L'/' && file[folder - 1] != L':') --folder;
  path = (wchar_t *)malloc((folder + sizeof QV_STATE_NAME / sizeof(wchar_t)) * sizeof(wchar_t));
  if (path == NULL) return NULL;
  wmemcpy(path, file, folder);
  wcscpy(path + folder, QV_STATE_NAME);
  open = nm_windows_open_name(path);
  free(path);
  return open;
}


/* A new state file appears whole, header and all, by a rename that does not replace: a run
 * that finds the name taken reads what is there instead. */
static DWORD Create(const wchar_t *path) {
  const size_t length = wcslen(path);
  wchar_t *temporary = (wchar_t *)malloc((length + 32) * sizeof(wchar_t));
  HANDLE file;
  DWORD written = 0, error = 0;
  if (temporary == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  _snwprintf(temporary, length + 32, L"%ls.%lu.new", path, (unsigned long)GetCurrentProcessId());
  temporary[length + 31] = 0;
  /* The process id keeps concurrent runs on separate temporary names, and CREATE_NEW refuses one
     that already exists. */
  file = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    free(temporary);
    return error;
  }
  if (!WriteFile(file, kHeader, sizeof kHeader - 1, &written, NULL) || written != sizeof kHeader - 1)
    error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  if (!CloseHandle(file) && !error) error = GetLastError();
  if (!error && !MoveFileExW(temporary, path, MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    /* Both codes mean another run won the rename, so they are merged for the test at the end. */
    if (error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
  }
  if (error) DeleteFileW(temporary);
  free(temporary);
  return error == ERROR_FILE_EXISTS ? 0 : error; /* another run made it meanwhile */
}

/* Reads at an explicit offset of 0, whatever the handle's position. A file shorter than the header
   is not ours either. */
static int IsOurs(HANDLE file) {
  char header[sizeof kHeader - 1];
  DWORD got = 0;
  OVERLAPPED at;
  memset(&at, 0, sizeof at);
  return ReadFile(file, header, sizeof header, &got, &at) && got == sizeof header &&
         memcmp(header, kHeader, sizeof header) == 0;
}

static HANDLE Open(const wchar_t *path, DWORD access, DWORD *error) {
  /* Others append meanwhile, sharing it; a moment's exclusive hold (a virus scanner's) is waited out. */
  int attempt;
  /* Up to 50 tries 20 ms apart, about a second in all; errors other than a sharing violation end
     the loop at once. */
  for (attempt = 0; attempt < 50; ++attempt) {
    HANDLE file = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      *error = 0;
      return file;
    }
    *error = GetLastError();
    if (*error != ERROR_SHARING_VIOLATION) break;
    Sleep(20);
  }
  return INVALID_HANDLE_VALUE;
}

DWORD qv_state_append(const wchar_t *file, const char *text) {
  char record[QV_RECORD_MAX];
  char check[9];
  const size_t length = strlen(text);
  wchar_t *path;
  HANDLE state;
  DWORD error = 0, written = 0;
  /* The line adds 12 bytes to the text: " #", eight check characters and CR LF. Line breaks would
     split a record, and a '#' could be mistaken for the mark that qv_state_read searches for. */
  if (length + 13 > sizeof record || strchr(text, '\n') || strchr(text, '\r') || strchr(text, '#'))
    return ERROR_INVALID_PARAMETER;
  if (qv_fail_if_asked(L"record")) return ERROR_DISK_FULL;
  path = qv_state_path(file);
  if (path == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  /* Append access without general write access makes the system put each write at the current end
     of the file, even after IsOurs has read from the start. */
  state = Open(path, FILE_APPEND_DATA | GENERIC_READ, &error);
  if (state == INVALID_HANDLE_VALUE && (error == ERROR_FILE_NOT_FOUND)) {
    error = Create(path);
    if (!error) state = Open(path, FILE_APPEND_DATA | GENERIC_READ, &error);
  }
  free(path);
  if (state == INVALID_HANDLE_VALUE) return error;
  if (!IsOurs(state)) {
    CloseHandle(state);
    return ERROR_FILE_EXISTS;
  }
  qv_line_check(text, length, check);
  memcpy(record, text, length);
  memcpy(record + length, " #", 2);
  memcpy(record + length + 2, check, 8);
  memcpy(record + length + 10, "\r\n", 2);
  /* One write: appends of others land before or after it, never inside. */
  if (!WriteFile(state, record, (DWORD)(length + 12), &written, NULL) || written != length + 12)
    error = GetLastError() ? GetLastError() : ERROR_DISK_FULL;
  /* Not flushed: a record lost to a power cut only keeps a song (or a leftover) for the next run. */
  CloseHandle(state);
  return error;
}

/* The callback returns nonzero to continue and 0 to stop; stopping early still returns 0. The text
   lives in a buffer freed on return, so the callback must copy what it keeps. A missing state file
   comes back as an error, not as an empty list. */
DWORD qv_state_read(const wchar_t *file, int (*found)(void *context, const char *text), void *context) {
  wchar_t *path = qv_state_path(file);
  HANDLE state;
  DWORD error = 0, size, got = 0;
  char *bytes, *line, *end;
  if (path == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  state = Open(path, GENERIC_READ, &error);
  free(path);
  if (state == INVALID_HANDLE_VALUE) return error;
  size = GetFileSize(state, NULL);
  if (size == INVALID_FILE_SIZE || size > kMaxSize) size = kMaxSize;
  /* The extra byte holds a terminating zero, which strstr needs to stop within the buffer. */
  bytes = (char *)malloc((size_t)size + 1);
  if (bytes == NULL) {
    CloseHandle(state);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (!ReadFile(state, bytes, size, &got, NULL)) error = GetLastError();
  CloseHandle(state);
  if (!error && (got < sizeof kHeader - 1 || memcmp(bytes, kHeader, sizeof kHeader - 1) != 0)) error = ERROR_FILE_EXISTS;
  if (error) {
    free(bytes);
    return error;
  }
  bytes[got] = 0;
  for (line = bytes + sizeof kHeader - 1; line < bytes + got; line = end + 1) {
    char *mark, check[9];
    /* After the cut, end points at the LF, so the loop's end + 1 is the start of the next line. */
    end = strstr(line, "\r\n");
    if (end == NULL) break; /* cut off */
    *end++ = 0;
    mark = strstr(line, " #");
    /* A malformed line, or below one whose checksum differs, is skipped alone; the records after
       it are still delivered. */
    if (mark == NULL || strlen(mark + 2) != 8) continue;
    qv_line_check(line, (size_t)(mark - line), check);
    if (memcmp(check, mark + 2, 8) != 0) continue;
    *mark = 0;
    if (!found(context, line)) break;
  }
  free(bytes);
  return 0;
}
