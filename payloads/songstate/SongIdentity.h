/* What a file left beside a song belongs to. The tools leave files behind on purpose (an earlier
 * Ogg set aside, a result waiting for tag.exe, the note of a read-only flag), and a user may have
 * files of the same names. A file is taken for ours only when its identity matches the one
 * recorded for it: the volume, the file ID, the size and the modification time.
 *
 * The file ID counts only where the file system keeps it across a rename (NTFS). FAT32 and exFAT,
 * where much music lives, derive it from the place of the directory entry, which a rename may
 * move; there size and time alone identify the file.
 *
 * Plain C: lame.exe links it too (ConversionProof.h). */
#ifndef QUORVANE_SONG_IDENTITY_H
#define QUORVANE_SONG_IDENTITY_H

#include <windows.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A 64-bit check of the identity of the file at path (a folder is refused). Returns 0 or a
 * Windows error code. */
DWORD qv_read_identity(const wchar_t *path, uint64_t *identity);

/* The same for a file that is open; path names the volume. */
DWORD qv_read_identity_of(HANDLE file, const wchar_t *path, uint64_t *identity);

/* 16 lower-case hexadecimal digits and a NUL, and back from exactly 16 digits (0 for anything
 * else). */
void qv_identity_text(uint64_t identity, wchar_t text[17]);
int qv_parse_identity(const wchar_t *text, size_t length, uint64_t *identity);

#ifdef __cplusplus
}
#endif

#endif
