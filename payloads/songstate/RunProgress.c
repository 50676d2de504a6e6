/* The progress line of a run (RunRecord.h), written by the first of a song's tools to run:
 * lame.exe as a rule, oggenc.exe or tag.exe when the ones before are missing. */
#include "RunRecord.h"

#include "NameMatchWindows.h"
#include "SongConsole.h"

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

/* The song this tool works on: the loop's name for it and the real file the run's record says it
 * is this time (qv_run_chosen). */
static wchar_t *g_argument, *g_path;

static wchar_t *Copy(const wchar_t *text) {
  const size_t n = wcslen(text) + 1;
  wchar_t *copy = (wchar_t *)malloc(n * sizeof *copy);
  if (copy) wmemcpy(copy, text, n);
  return copy;
}

static wchar_t *Chosen(const wchar_t *argument) {
  wchar_t *open;
  DWORD attributes;
  if (!g_argument || !g_path || _wcsicmp(argument, g_argument) != 0 || !(open = nm_windows_open_name(g_path)))
    return NULL;
  attributes = GetFileAttributesW(open);
  free(open);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? Copy(g_path) : NULL;
}

/* "около 14 мин", "около 2 ч 5 мин"; never less than a minute. */
static void Remaining(unsigned long long seconds, wchar_t *text, size_t capacity) {
  unsigned long long minutes = (seconds + 30) / 60;
  if (minutes < 1) minutes = 1;
  if (minutes < 60)
    _snwprintf(text, capacity, L"около %lu мин", (unsigned long)minutes);
  else if (minutes % 60 == 0)
    _snwprintf(text, capacity, L"около %lu ч", (unsigned long)(minutes / 60));
  else
    _snwprintf(text, capacity, L"около %lu ч %lu мин", (unsigned long)(minutes / 60), (unsigned long)(minutes % 60));
  text[capacity - 1] = 0;
}

void qv_run_progress_text(const qv_run *run, size_t index, unsigned long long now, wchar_t *text, size_t capacity) {
  const unsigned long long before = qv_run_audio_before(run, index), all = qv_run_audio_before(run, run->count);
  const unsigned long long elapsed = now > run->made ? (now - run->made) / 10000 : 0; /* milliseconds */
  _snwprintf(text, capacity, L"Песня %lu из %lu", (unsigned long)(index + 1), (unsigned long)run->count);
  text[capacity - 1] = 0;
  /* The speed so far: audio done per second of the run. Before the first song is done there is
   * none to go by. */
  if (before > 0 && elapsed > 0 && all > before) {
    const size_t n = wcslen(text);
    const double seconds = (double)(all - before) * (double)elapsed / (double)before / 1000.0;
    wchar_t left[48];
    Remaining((unsigned long long)seconds, left, 48);
    if (n + 16 < capacity) {
      _snwprintf(text + n, capacity - n, L" \x00B7 осталось %ls", left);
      text[capacity - 1] = 0;
    }
  }
}

size_t qv_run_song_begin(const wchar_t *argument, const wchar_t *tool) {
  qv_run run;
  size_t index = QV_NO_SONG;
  char record[64];
  if (qv_run_open(&run, argument, 1) == 0 && (index = qv_run_find(&run, argument)) != QV_NO_SONG) {
    /* From here on every tool looks the name up as this song (NameMatchWindows.h's chooser). */
    free(g_argument);
    free(g_path);
    g_argument = Copy(argument);
    g_path = qv_run_path(&run, index) ? Copy(run.songs[index].path) : NULL;
    nm_windows_choose_with(Chosen);
  }
  if (index != QV_NO_SONG && !run.songs[index].begun) {
    const unsigned long self = GetCurrentProcessId();
    _snprintf(record, sizeof record, "begin %lu %ls %lu", (unsigned long)index, tool, self);
    record[sizeof record - 1] = 0;
    /* Two tools of one pipe may begin at once: the first record written wins the line. */
    if (qv_run_append(&run, record) == 0) {
      qv_run check;
      if (qv_run_open(&check, NULL, 0) == 0 && index < check.count && check.songs[index].begun_by == self) {
        wchar_t line[128];
        qv_run_progress_text(&check, index, qv_now(), line, 126);
        wcscat(line, L"\n");
        qv_console_write(STD_ERROR_HANDLE, line, wcslen(line));
      }
      qv_run_free(&check);
    }
  }
  qv_run_free(&run);
  return index == QV_NO_SONG ? 0 : index + 1;
}
