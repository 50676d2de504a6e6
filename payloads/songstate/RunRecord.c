#include "RunRecord.h"

#include "NameMatchWindows.h"
#include "RunListing.h"
#include "SongDigest.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* A listing larger than this is not read back; a run of the script over more songs goes without
 * progress lines. */
static const DWORD kMaxRecord = 256u << 20;

unsigned long long qv_now(void) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return ((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime;
}

/* ---- The file ---- */

/* name in the user's temporary folder (malloc'd). The record is the run's and goes with it, so
 * it stays out of the music folder (which may be read-only, or a share). */
static wchar_t *Temporary(const wchar_t *name) {
  wchar_t folder[MAX_PATH + 1], *path;
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return NULL;
  if (!(path = (wchar_t *)malloc((n + wcslen(name) + 1) * sizeof *path))) return NULL;
  wcscpy(path, folder);
  wcscat(path, name);
  return path;
}

wchar_t *qv_run_record_path(unsigned long process, unsigned long long started) {
  wchar_t name[80];
  _snwprintf(name, 80, L"quorvane-run-%lu-%08lx%08lx.state", process, (unsigned long)(started >> 32),
             (unsigned long)(started & 0xFFFFFFFFu));
  name[79] = 0;
  return Temporary(name);
}

/* "folder <current folder>": a cmd that runs the script in another folder runs it anew. */
static char *FolderLine(void) {
  DWORD n = GetCurrentDirectoryW(0, NULL);
  wchar_t *cwd = n ? (wchar_t *)malloc((n + 8) * sizeof *cwd) : NULL;
  char *line;
  if (!cwd) return NULL;
  wcscpy(cwd, L"folder ");
  GetCurrentDirectoryW(n, cwd + 7);
  line = qv_run_utf8(cwd);
  free(cwd);
  return line;
}

static wchar_t *Wide(const char *text, size_t length) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, (int)length, NULL, 0);
  wchar_t *out = (wchar_t *)malloc(((size_t)(n > 0 ? n : 0) + 1) * sizeof *out);
  if (!out) return NULL;
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, (int)length, out, n);
  out[n > 0 ? n : 0] = 0;
  return out;
}

static char *ReadAll(const wchar_t *path, DWORD *size, DWORD *error) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                         OPEN_EXISTING, 0, NULL);
  DWORD high = 0, got = 0;
  char *text;
  *error = 0;
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return NULL;
  }
  *size = GetFileSize(h, &high);
  if (high || *size > kMaxRecord || !(text = (char *)malloc(*size + 1))) {
    CloseHandle(h);
    *error = ERROR_FILE_TOO_LARGE;
    return NULL;
  }
  if (!ReadFile(h, text, *size, &got, NULL)) got = 0;
  CloseHandle(h);
  *size = got;
  text[got] = 0;
  return text;
}

void qv_run_free(qv_run *run) {
  size_t i;
  for (i = 0; i < run->count; ++i) free(run->songs[i].path);
  free(run->songs);
  free(run->file);
  free(run->text);
  memset(run, 0, sizeof *run);
}

static int AddSong(qv_run *run, size_t *capacity, const char *path, unsigned long long bytes, unsigned long long ms) {
  qv_run_song *song;
  if (run->count == *capacity) {
    const size_t more = *capacity ? *capacity * 2 : 64;
    qv_run_song *grown = (qv_run_song *)realloc(run->songs, more * sizeof *grown);
    if (!grown) return 0;
    run->songs = grown;
    *capacity = more;
  }
  song = &run->songs[run->count++];
  memset(song, 0, sizeof *song);
  song->utf8 = path;
  song->bytes = bytes;
  song->audio_ms = ms;
  return 1;
}

/* "QUORVANE-RUN 1 <process> <started> <made>" */
static int Header(const char *line, unsigned long *process, unsigned long long *started, unsigned long long *made) {
  static const char kMagic[] = "QUORVANE-RUN 1 ";
  unsigned long long p;
  if (strncmp(line, kMagic, sizeof kMagic - 1) != 0) return 0;
  line += sizeof kMagic - 1;
  if (!qv_run_read_number(&line, &p) || !qv_run_read_number(&line, started) || !qv_run_read_number(&line, made))
    return 0;
  *process = (unsigned long)p;
  return 1;
}

/* The records of text whose checks hold; returns 0 when the file is not a whole record of the
 * run (no header, another run's, or its listing cut off). */
static int ParseIn(qv_run *run, char *text, size_t size, char *here);

static int Parse(qv_run *run, char *text, size_t size) {
  char *here = FolderLine();
  const int whole = here && ParseIn(run, text, size, here);
  free(here);
  return whole;
}

static int ParseIn(qv_run *run, char *text, size_t size, char *here) {
  size_t at = 0, capacity = 0;
  int header = 0, listed = 0, folder = 0;
  while (at < size) {
    char *line = text + at, *end = (char *)memchr(line, '\n', size - at), *mark;
    size_t length;
    char check[9];
    if (!end) break; /* a last record cut off */
    at = (size_t)(end - text) + 1;
    length = (size_t)(end - line);
    if (length && line[length - 1] == '\r') --length;
    if (length < 11 || line[length - 10] != ' ' || line[length - 9] != '#') continue;
    mark = line + length - 8;
    qv_line_check(line, length - 10, check);
    if (memcmp(mark, check, 8) != 0) continue;
    line[length - 10] = 0;
    if (!header) {
      unsigned long process;
      unsigned long long started, made;
      if (!Header(line, &process, &started, &made) ||
          process != run->process || started != run->started)
        return 0;
      run->made = made;
      header = 1;
    } else if (!folder) {
      if (strcmp(line, here) != 0) break;
      folder = 1;
    } else if (!listed && strncmp(line, "song ", 5) == 0) {
      unsigned long long bytes, ms;
      const char *p = line + 5;
      if (!qv_run_read_number(&p, &bytes) || !qv_run_read_number(&p, &ms) || *p++ != ' ') return 0;
      if (!AddSong(run, &capacity, p, bytes, ms)) return 0;
    } else if (!listed && strncmp(line, "listed ", 7) == 0) {
      const char *p = line + 7;
      unsigned long long songs;
      if (!qv_run_read_number(&p, &songs) || songs != run->count) return 0;
      listed = 1;
    } else if (listed && strncmp(line, "begin ", 6) == 0) {
      unsigned long long index, process;
      const char *p = line + 6;
      if (qv_run_read_number(&p, &index) && *p == ' ' && (p = strchr(p + 1, ' ')) != NULL &&
          qv_run_read_number(&p, &process) && index < run->count) {
        if (!run->songs[index].begun) run->songs[index].begun_by = (unsigned long)process;
        run->songs[index].begun = 1;
        if (run->last_begun == QV_NO_SONG || index > run->last_begun) run->last_begun = index;
      }
    } else if (listed && strncmp(line, "done ", 5) == 0) {
      unsigned long long index, fate, mp3, ogg;
      char reason[32];
      const char *p = line + 5;
      size_t n = 0;
      if (!qv_run_read_number(&p, &index) || !qv_run_read_number(&p, &fate) || *p++ != ' ') continue;
      while (p[n] && p[n] != ' ' && n < sizeof reason - 1) reason[n] = p[n], ++n;
      reason[n] = 0;
      p += n;
      if (qv_run_read_number(&p, &mp3) && qv_run_read_number(&p, &ogg) && index < run->count) {
        qv_run_song *song = &run->songs[index];
        song->fate = (qv_run_fate)fate;
        strcpy(song->reason, reason);
        song->mp3_bytes = mp3;
        song->ogg_bytes = ogg;
      }
    }
  }
  return header && folder && listed;
}

static DWORD Read(qv_run *run) {
  DWORD size = 0, error = 0;
  char *text = ReadAll(run->file, &size, &error);
  size_t i;
  if (!text) return error;
  for (i = 0; i < run->count; ++i) free(run->songs[i].path);
  free(run->songs);
  free(run->text);
  run->songs = NULL;
  run->count = 0;
  run->last_begun = QV_NO_SONG;
  run->text = text;
  if (!Parse(run, text, size)) error = ERROR_INVALID_DATA;
  return error;
}

const wchar_t *qv_run_path(qv_run *run, size_t index) {
  qv_run_song *song = &run->songs[index];
  if (!song->path) song->path = Wide(song->utf8, strlen(song->utf8));
  return song->path;
}

/* Removes the records of runs that have ended (only files that begin as ours). */
static void RemoveEnded(void) {
  WIN32_FIND_DATAW found;
  wchar_t *pattern = Temporary(L"quorvane-run-*.state");
  HANDLE search = pattern ? FindFirstFileW(pattern, &found) : INVALID_HANDLE_VALUE;
  free(pattern);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    unsigned long process;
    unsigned long long started, made;
    DWORD size, error;
    wchar_t *path = Temporary(found.cFileName);
    char *text = path ? ReadAll(path, &size, &error) : NULL;
    if (text && Header(text, &process, &started, &made) && !qv_run_going(process, started)) DeleteFileW(path);
    free(text);
    free(path);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

/* Lists the songs into a new file that takes the record's name only if none holds it yet (two
 * tools of one pipe may both make one: the first one's stays, and both read that). */
static DWORD Make(qv_run *run) {
  listing l = {0};
  wchar_t *cwd, *temporary, name[64];
  char text[128], *folder;
  DWORD n = GetCurrentDirectoryW(0, NULL), error = 0, written = 0;
  HANDLE file;
  int length;
  RemoveEnded();
  if (!n || !(cwd = (wchar_t *)malloc(n * sizeof *cwd))) return ERROR_NOT_ENOUGH_MEMORY;
  GetCurrentDirectoryW(n, cwd);
  run->made = qv_now();
  {
    char *end = text + _snprintf(text, sizeof text, "QUORVANE-RUN 1 %lu ", run->process);
    end = qv_run_number(end, run->started);
    *end++ = ' ';
    end = qv_run_number(end, run->made);
    length = (int)(end - text);
  }
  folder = FolderLine();
  if (!folder || !qv_run_put(&l, text, (size_t)length) || !qv_run_put(&l, folder, strlen(folder)) ||
      !qv_run_list_folder(&l, cwd, 0))
    error = ERROR_NOT_ENOUGH_MEMORY;
  free(folder);
  free(cwd);
  length = _snprintf(text, sizeof text, "listed %lu", (unsigned long)l.songs);
  if (!error && !qv_run_put(&l, text, (size_t)length)) error = ERROR_NOT_ENOUGH_MEMORY;
  if (error) {
    free(l.text);
    return error;
  }
  _snwprintf(name, 64, L"quorvane-run.%lu.new", (unsigned long)GetCurrentProcessId());
  name[63] = 0;
  if (!(temporary = Temporary(name))) {
    free(l.text);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  file = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    free(l.text);
    free(temporary);
    return GetLastError();
  }
  if (!WriteFile(file, l.text, (DWORD)l.size, &written, NULL) || written != l.size)
    error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  free(l.text);
  CloseHandle(file);
  if (!error && !MoveFileExW(temporary, run->file, 0) && GetLastError() != ERROR_ALREADY_EXISTS &&
      GetLastError() != ERROR_FILE_EXISTS)
    error = GetLastError();
  DeleteFileW(temporary);
  free(temporary);
  return error ? error : Read(run);
}

/* ---- Songs ---- */

static int SameText(const wchar_t *a, size_t na, const wchar_t *b, size_t nb) {
  return na == nb && CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, (int)na, b, (int)nb) == CSTR_EQUAL;
}

/* A song's path as the loop names it: its folders as Windows compares them (the current folder
 * comes as the user typed it), its own name exactly, since the loop hands over the names that dir
 * wrote, and on a folder where case matters Song.mp3 and song.mp3 are two songs (SongCase.h). */
static int SamePath(const wchar_t *a, size_t na, const wchar_t *b, size_t nb) {
  size_t name = na;
  if (na != nb) return 0;
  while (name > 0 && a[name - 1] != L'\\' && a[name - 1] != L'/') --name;
  return SameText(a, name, b, name) && wmemcmp(a + name, b + name, na - name) == 0;
}

/* Whether the loop hands the song at path over as argument: "%~dpnS.mp3" of the name dir wrote,
 * after the console's code page (NameMatchWindows.h's round trips). */
static int HandsOver(const nm_seam *seam, const wchar_t *path, const wchar_t *argument) {
  size_t stem = nm_stem_length(path), n = wcslen(argument), i, to = 0;
  size_t capacity = (stem + 5) * 3 + 1;
  wchar_t *name, *formed;
  int route, same = 0;
  if (n < 4 || !SameText(argument + n - 4, 4, L".mp3", 4)) return 0;
  /* Wine's cmd expands %~dpnS to nothing for a path over 260 characters. */
  if (nm_is_empty_expansion(argument)) return wcslen(path) > MAX_PATH;
  if (!(name = (wchar_t *)malloc((stem + 1) * sizeof *name))) return 0;
  /* %~dpnS drops a folder's trailing dots and spaces ("Album." arrives as "Album"). */
  for (i = 0; i < stem; ++i) {
    if (path[i] == L'\\')
      while (to > 0 && (name[to - 1] == L'.' || name[to - 1] == L' ') && name[to - 1] != L'\\') --to;
    name[to++] = path[i];
  }
  name[to] = 0;
  stem = to;
  if (SamePath(name, stem, argument, n - 4) || !seam) {
    same = SamePath(name, stem, argument, n - 4);
    free(name);
    return same;
  }
  if ((formed = (wchar_t *)malloc(capacity * sizeof *formed)) != NULL) {
    for (route = 0; route < seam->routes && !same; ++route)
      if (seam->form(seam->context, route, name, formed, capacity))
        same = SamePath(formed, wcslen(formed), argument, n - 4);
    free(formed);
  }
  free(name);
  return same;
}

size_t qv_run_find(qv_run *run, const wchar_t *argument) {
  nm_seam seam;
  const int have_seam = nm_windows_seam(&seam, 0, 0);
  size_t i = run->last_begun == QV_NO_SONG ? 0 : run->last_begun, found = QV_NO_SONG;
  for (; i < run->count && found == QV_NO_SONG; ++i)
    if (run->songs[i].fate == QV_RUN_PENDING && qv_run_path(run, i) &&
        HandsOver(have_seam ? &seam : NULL, run->songs[i].path, argument))
      found = i;
  if (have_seam) nm_windows_seam_free(&seam);
  return found;
}

/* Whether argument names a song at or before the last one begun: the loop began again. */
static int Again(qv_run *run, const wchar_t *argument) {
  nm_seam seam;
  const int have_seam = nm_windows_seam(&seam, 0, 0);
  size_t i;
  int again = 0;
  if (run->last_begun == QV_NO_SONG) return 0;
  for (i = 0; i <= run->last_begun && i < run->count && !again; ++i)
    again = qv_run_path(run, i) && HandsOver(have_seam ? &seam : NULL, run->songs[i].path, argument);
  if (have_seam) nm_windows_seam_free(&seam);
  return again;
}

DWORD qv_run_open(qv_run *run, const wchar_t *argument, int make) {
  DWORD error;
  memset(run, 0, sizeof *run);
  run->last_begun = QV_NO_SONG;
  if (!qv_run_identity(&run->process, &run->started)) return ERROR_INVALID_FUNCTION;
  if (!(run->file = qv_run_record_path(run->process, run->started))) return ERROR_NOT_ENOUGH_MEMORY;
  error = Read(run);
  if (!make || (error && error != ERROR_FILE_NOT_FOUND && error != ERROR_INVALID_DATA)) return error;
  if (error == 0 && !(argument && qv_run_find(run, argument) == QV_NO_SONG && Again(run, argument))) return 0;
  /* No record (or a cut one, or the script began again): make it anew. */
  DeleteFileW(run->file);
  return Make(run);
}

DWORD qv_run_append(const qv_run *run, const char *text) {
  char line[512];
  const size_t length = strlen(text);
  DWORD written = 0, error = 0;
  HANDLE h;
  if (length + 12 > sizeof line) return ERROR_INVALID_PARAMETER;
  h = CreateFileW(run->file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                  OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  if (!WriteFile(h, line, (DWORD)qv_run_line(text, length, line), &written, NULL)) error = GetLastError();
  CloseHandle(h);
  return error;
}

void qv_run_remove(const qv_run *run) {
  if (run->file) DeleteFileW(run->file);
}

unsigned long long qv_run_audio_before(const qv_run *run, size_t index) {
  unsigned long long ms = 0;
  size_t i;
  for (i = 0; i < index && i < run->count; ++i) ms += run->songs[i].audio_ms;
  return ms;
}
