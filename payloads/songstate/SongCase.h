/* Folders where case matters: a case-sensitive folder on Windows, a share of a disk that tells
 * Song.ogg from song.ogg, and every folder under Wine. They can hold both names side by side,
 * while Windows' lookups (cmd's "if EXIST", a tool opening a file) take either one for the other
 * whenever only one of them exists. So an Ogg that stands there only under another case is not
 * this song's: on such a folder it is another song's, and it is neither replaced nor set aside for
 * this one. */
#ifndef QUORVANE_SONG_CASE_H
#define QUORVANE_SONG_CASE_H

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* True when no file stands in path's folder under the exact last component of path, but one does
 * under a name that differs from it by case alone, and the folder tells the two apart (a probe
 * file shows it; on an ordinary Windows folder SONG.ogg is song.ogg's own name). That name goes
 * to other (size characters with the terminator, cut if longer). False for a name with wildcards
 * (LoopProtection.h takes those). */
int qv_case_variant(const wchar_t *path, wchar_t *other, size_t size);

/* True when path exists under its exact name and another file of its folder has a name that
 * differs from it by case alone: Song.mp3 beside song.mp3. */
int qv_case_twin(const wchar_t *path);

/* Where the side files of a song with such a twin go, so that neither's lands on the other's:
 * path's folder, then "quorvane-" and 16 hex digits of the digest of the exact name. NULL when out
 * of memory; free() it. */
wchar_t *qv_case_alias(const wchar_t *path);

#ifdef __cplusplus
}
#endif

#endif
