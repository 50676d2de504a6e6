/* The record of a folder's songs: one small hidden file of ours per folder, quorvane.state, whose
 * name always fits and that no file of the user's can stand in for (a file of that name that
 * does not begin as ours is never read, written or removed). Each tool appends its records to it
 * in single writes, so that several tools and runs can write at once; a record carries a check
 * of its own text, so that one cut off by a kill or a full disk is ignored, never misread.
 *
 *   QUORVANE-STATE 1
 *   decoded <mp3 digest> <pcm digest> <frames> <rate> <channels> #<check>
 *   encoded <ogg audio digest> <pcm digest> <frames> #<check>
 *
 * What the records mean is ConversionProof.h's business; this module only keeps them. */
#ifndef QUORVANE_FOLDER_STATE_H
#define QUORVANE_FOLDER_STATE_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_STATE_NAME L"quorvane.state"
#define QV_RECORD_MAX 256 /* bytes of one record's text, its check and line end included */

/* The state file's path for the folder that holds file (malloc'd, in the form Windows opens
 * whatever its length; NULL when out of memory). */
wchar_t *qv_state_path(const wchar_t *file);

/* Appends one record (text without check and line end) to the state file of file's folder,
 * creating the file if needed. Returns 0 or a Windows error code (ERROR_FILE_EXISTS: a file of
 * the user's holds the name). */
DWORD qv_state_append(const wchar_t *file, const char *text);

/* Calls found(context, text) for every sound record of the state file of file's folder, in the
 * order they were written, text without check and line end; stops early when found returns 0.
 * Returns 0 or a Windows error code (ERROR_FILE_NOT_FOUND: no state file; ERROR_FILE_EXISTS:
 * the file is not ours). */
DWORD qv_state_read(const wchar_t *file, int (*found)(void *context, const char *text), void *context);

#ifdef __cplusplus
}
#endif

#endif
