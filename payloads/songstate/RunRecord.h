/* The record of one run of quorv_ogg.bat: made by the first of the three tools that runs in it,
 * read and extended by all of them. It lives in the user's temporary folder (it is the run's,
 * not the music's), hidden, one file for each run of the script going on:
 *
 *   quorvane-run-<cmd process id>-<cmd start, 16 hex digits>.state
 *   QUORVANE-RUN 1 <cmd process id> <cmd start> <made at> #<check>
 *   folder <the folder the script runs in, UTF-8> #<check>
 *   song <bytes> <milliseconds of audio> <path, UTF-8> #<check>      one for each song, in the
 *   ...                                                             order of the script's loop
 *   listed <songs> #<check>                                           the listing is whole
 *   begin <song> <tool> <process> #<check>                            a tool began on a song
 *   done <song> <fate> <reason> <mp3 bytes> <ogg bytes> #<check>      tag.exe decided it
 *
 * The run is the cmd.exe that runs the script, known by its process id and its start time (so a
 * process id used again is another run) and the folder it runs in; a record whose cmd has ended
 * is another run's, and the next run that makes one removes it; tag.exe removes its own with the
 * run's summary. One cmd can run the script again (typed twice in one console): the loop
 * hands the songs over in the listing's order, so a song handed over that lies at or before the
 * last one begun, once that is decided, starts a new run and a new record.
 *
 * The listing is what the loop's "dir /S /A-D /B *.mp3" lists, in its order (each folder's
 * matches, then its folders, depth first; "*.mp3" matched as Windows matches it, short names
 * included), with each song's length from its first frame (its Xing/Info or VBRI frame count,
 * else the bit rate over the audio's size): no decoding. Records are appended in single writes,
 * each with a check of its own text, so that two tools at once (lame.exe and oggenc.exe in one
 * pipe) both get their records in and one cut off by a kill is ignored. */
#ifndef QUORVANE_RUN_RECORD_H
#define QUORVANE_RUN_RECORD_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_NO_SONG ((size_t)-1)

typedef enum qv_run_fate {
  QV_RUN_PENDING = 0,        /* not decided (yet) */
  QV_RUN_CONVERTED = 1,      /* its Ogg accepted, the MP3 for del to remove */
  QV_RUN_DAMAGED = 2,        /* the same, despite damage in the MP3 */
  QV_RUN_KEPT = 3,           /* kept as an MP3 (reason says why) */
  QV_RUN_CONVERTED_KEPT = 4  /* its Ogg accepted, but the user's read-only flag keeps the MP3 */
} qv_run_fate;

typedef struct qv_run_song {
  const char *utf8;               /* the real file, as the loop's dir lists it (in the record) */
  wchar_t *path;                  /* the same, once qv_run_path asked for it */
  unsigned long long bytes;       /* its size when the run began */
  unsigned long long audio_ms;    /* its length, 0 when unknown */
  int begun;                      /* some tool began on it */
  unsigned long begun_by;         /* the process that did so first */
  qv_run_fate fate;
  char reason[32];                /* QV_RUN_KEPT: a word for why (RunSummary.cpp names them) */
  unsigned long long mp3_bytes, ogg_bytes; /* at the decision */
} qv_run_song;

typedef struct qv_run {
  wchar_t *file;                  /* the record's path */
  char *text;                     /* its text, which the songs' names point into */
  unsigned long process;          /* the script's cmd.exe */
  unsigned long long started;     /* its start (FILETIME) */
  unsigned long long made;        /* when the record was made (FILETIME): the run's start */
  qv_run_song *songs;
  size_t count;
  size_t last_begun;              /* the last song a tool began, QV_NO_SONG before the first */
} qv_run;

/* The script's cmd.exe for this tool: the process that started it, or, for a tool in a pipe
 * that Windows' cmd runs in a cmd of its own, that cmd's parent. 0 when it cannot be told. */
int qv_run_identity(unsigned long *process, unsigned long long *started);

/* Whether the cmd.exe of a run (its process id and start) is still going. */
int qv_run_going(unsigned long process, unsigned long long started);

/* Reads this run's record into run. With make, makes it (listing the songs) when there is none,
 * or when the argument, as the loop hands it over, shows that the script started again. Returns
 * 0 or a Windows error code (ERROR_FILE_NOT_FOUND: no record and make was 0). */
DWORD qv_run_open(qv_run *run, const wchar_t *argument, int make);

/* The song that argument, as the loop hands it over now, stands for: the first song from the
 * last one begun on that the argument names (the loop's name of it, code page and all) and that
 * is not yet decided. QV_NO_SONG when none. */
size_t qv_run_find(qv_run *run, const wchar_t *argument);

/* The real file of song index, as the loop's dir lists it (kept in run; NULL when out of
 * memory). Songs are read as names in UTF-8 and made wide only when asked for: a collection of
 * thousands of songs is read by every tool of every song. */
const wchar_t *qv_run_path(qv_run *run, size_t index);

/* Appends a record (text without check and line end) to the run's file. */
DWORD qv_run_append(const qv_run *run, const char *text);

/* Removes the run's record (after its summary). */
void qv_run_remove(const qv_run *run);

void qv_run_free(qv_run *run);

/* The audio time of the songs before index, and of all of them (milliseconds). */
unsigned long long qv_run_audio_before(const qv_run *run, size_t index);

/* The length in milliseconds of the MP3 at path from its first frame, 0 when unknown
 * (RunLength.c). */
unsigned long long qv_mp3_length_ms(const wchar_t *path, unsigned long long size);

/* What the first tool of a song does (RunProgress.c): finds the song in this run's record
 * (making the record if needed), notes that the tool began on it and, if it is the first tool
 * to do so, writes the progress line on standard error: "Песня 37 из 412 · осталось около 14
 * мин". Returns the song's number from 1, 0 when it is not in the record. */
size_t qv_run_song_begin(const wchar_t *argument, const wchar_t *tool);

/* The progress line for song index (from 0) of run at now (FILETIME), without line end. */
void qv_run_progress_text(const qv_run *run, size_t index, unsigned long long now, wchar_t *text, size_t capacity);

unsigned long long qv_now(void);

#ifdef __cplusplus
}
#endif

#endif
