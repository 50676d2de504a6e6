/* The temporary files that the tools make beside a song in the script's form (oggenc's Ogg in
 * the making, tag.exe's working copy), recorded in the folder's state file (FolderState.h) before
 * they exist and again once they are gone or renamed. A killed run leaves one behind; the next
 * run removes it only when the record says that it was ours and never released: a file of the
 * user's with a name like ours (x.ogg.1.tmp) is never removed by its name alone.
 *
 * A file is named in its record by the digest of its name in lower case, so that the record
 * always fits whatever the name's length. Plain C. */
#ifndef QUORVANE_TEMPORARIES_H
#define QUORVANE_TEMPORARIES_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The stem that the files beside target are named after (target with a suffix of ours: a
 * note, a lock, a temporary, set-aside or waiting file): target itself, or, where its name with
 * the longest suffix of ours would not fit in a folder entry (255 characters), a short alias in
 * the same folder that stands for that name alone, "quorvane-<16 hex digits>" of the digest of the
 * name in lower case. malloc'd; NULL when out of memory. */
#define QV_LONGEST_SUFFIX 35
wchar_t *qv_side_stem(const wchar_t *target);

/* Before path is created. Returns 0 or a Windows error code: without the record the file would
 * not be known as ours, so a caller does not make it (or makes it unrecorded, and never removes
 * it as a leftover). */
DWORD qv_temporary_begin(const wchar_t *path);

/* Once path is renamed, removed, or turned out to be taken by another file. */
void qv_temporary_end(const wchar_t *path);

/* Whether path is a temporary file of ours that no run released. */
int qv_temporary_is_ours(const wchar_t *path);

/* A file that waits beside a song (PendingOutput.h: an earlier Ogg set aside, a result waiting for
 * tag.exe) carries its identity in its name, which a copy of the folder to another drive or a
 * restore from a backup no longer matches. So before it is renamed to aside_path, the digest of
 * its content (content_path) is recorded under the new name, and a file of that name whose
 * content still has that digest is ours wherever the folder went. */
DWORD qv_aside_begin(const wchar_t *aside_path, const wchar_t *content_path);
int qv_aside_is_ours(const wchar_t *aside_path);

/* Renames target beside itself to TARGET.<identity>.quorvane-previous (PendingOutput.h), its
 * content recorded first. Returns 0 or a Windows error code (target then as it was); the new name
 * goes to aside (NULL: none, when there was no target), which the caller frees. */
DWORD qv_set_aside(const wchar_t *target, wchar_t **aside);

/* Every file that pattern matches set aside as qv_set_aside does, each new name told to told
 * (which may be NULL), but for those that another live run has in work (SongLock.h). Returns 0
 * or the first error code. */
DWORD qv_set_aside_matches(const wchar_t *pattern, void (*told)(void *context, const wchar_t *aside), void *context);

#ifdef __cplusplus
}
#endif

#endif
