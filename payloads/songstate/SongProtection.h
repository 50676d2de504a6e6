/* quorv_ogg.bat deletes x.mp3 as soon as x.ogg exists, with a plain "del", which refuses read-only
 * files. So whichever of our tools runs first for a song (lame.exe, oggenc.exe or tag.exe) makes
 * the MP3 read-only before it writes a byte, and only tag.exe clears the flag, once it has
 * accepted the conversion. A run that is killed, crashes, refuses, or lacks one of its tools
 * leaves the song protected.
 *
 * A flag the user set is not ours to clear. So before it sets the flag, a tool writes a small
 * hidden note beside the source, SOURCE.quorvane-readonly, that records the source's identity
 * (SongIdentity.h); a later run clears only a flag whose note matches the file. The note comes
 * first, so that a run killed in between leaves a note without a flag (harmless), never a flag
 * that no later run would clear. A note of ours that no longer matches (the song was replaced) is
 * stale and removed; a file of that name that is not our note is never touched, and then the
 * source cannot be protected. (A note in a file works on every file system: FAT32 and exFAT,
 * where music often lives, have no alternate data streams.)
 *
 * Plain C: lame.exe links it too. */
#ifndef QUORVANE_SONG_PROTECTION_H
#define QUORVANE_SONG_PROTECTION_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum qv_protect_outcome {
  QV_PROTECTED, /* read-only, by our flag or the user's */
  QV_NO_FILE,   /* no file of that name (missing, or a folder): nothing that del could remove */
  QV_UNPROTECTED /* a file that is not read-only; nothing of ours is left beside it */
} qv_protect_outcome;

/* Why protecting or releasing failed. */
typedef enum qv_protect_failure {
  QV_FAILED_NONE,
  QV_FAILED_ATTRIBUTES,    /* the file's attributes cannot be read (code) */
  QV_FAILED_FOLDER,        /* it is a folder */
  QV_FAILED_IDENTITY,      /* its identity cannot be read (code) */
  QV_FAILED_FOREIGN_NOTE,  /* a file that is not our note holds the note's name */
  QV_FAILED_NOTE,          /* the note cannot be written (code) */
  QV_FAILED_FLAG,          /* the flag cannot be set, or does not read back (code) */
  QV_FAILED_CLEAR,         /* the flag cannot be cleared (code) */
  QV_FAILED_NOTE_REMOVAL,  /* the note cannot be removed (code) */
  QV_FAILED_LINK           /* a symbolic or hard link: nothing is changed through it (SongLinks.h) */
} qv_protect_failure;

typedef struct qv_protection {
  int ours;            /* the flag is ours: set now, or noted by an earlier run */
  int users_own;       /* the flag was there without a matching note of ours */
  int made_read_only;  /* this call set the flag */
  qv_protect_failure failure;
  DWORD code;          /* the Windows error code of the failure, where there is one */
  int link;            /* QV_FAILED_LINK: the qv_link kind */
} qv_protection;

/* The note's name beside source (malloc'd; NULL when out of memory). */
wchar_t *qv_protection_note_name(const wchar_t *source);

/* Makes source read-only, or finds it so. */
qv_protect_outcome qv_protect(const wchar_t *source, qv_protection *state);

/* Clears the flag if it is ours (state from qv_protect) and removes the note. 0 with
 * state->failure set when that failed. */
int qv_release(const wchar_t *source, qv_protection *state);

#ifdef __cplusplus
}
#endif

#endif
