/* quorv_ogg.bat finds its songs with "dir /S", which follows junctions and symbolic links to
 * folders, and a song or its Ogg may itself be a link: a symbolic link to a file elsewhere (on
 * another drive, in another folder, or another song of the same folder), or a hard link whose
 * data another name shares. Whatever the tools changed through such a name (a read-only flag, a
 * note, a rename, a replacement) would change the file behind it, which the user did not start
 * the script for; Wine even removes the target when the link is replaced. So a song, an Ogg or a
 * folder that is a link is never converted, replaced, flagged or given a note: the tools leave it
 * alone and say why.
 *
 * A folder counts from the current folder down (where the script was started): the folders
 * above it were chosen by the user. The file itself is a link when it is a reparse point, when
 * the system resolves it to another place than its own folder's resolved path and its own name
 * (Wine shows a Linux symbolic link so), or when it has more than one name (a hard link: which of
 * its names lies outside cannot be told). Every path form counts: \\?\ and \\?\UNC\ too.
 *
 * Plain C: all three tools use it. */
#ifndef QUORVANE_SONG_LINKS_H
#define QUORVANE_SONG_LINKS_H

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum qv_link {
  QV_NO_LINK = 0,
  QV_LINKED_FOLDER, /* a folder between the current folder and the file is a junction or link */
  QV_SYMBOLIC_LINK, /* the file is a symbolic link (or another reparse point) */
  QV_HARD_LINK      /* the file's data has more than one name */
} qv_link;

/* What path is, as above; QV_NO_LINK also for a path that does not exist (nothing to change). */
qv_link qv_linked(const wchar_t *path);

/* A short English reason for a link kind, for the tools' messages. */
const wchar_t *qv_link_reason(qv_link link);

#ifdef __cplusplus
}
#endif

#endif
