/* The proof that an Ogg file is the conversion of an MP3: it was encoded from exactly the PCM
 * that LAME decodes from exactly this MP3. The same length is not enough (an earlier Ogg of
 * another song may have it), and neither are names, sizes and times, which any file can share.
 *
 * The script's pipe, "lame --decode x.mp3 - | oggenc -o x.ogg -", leaves two records in the
 * folder's state file (FolderState.h), each naming what it vouches for by content:
 * - lame.exe, once it has decoded the MP3 to its end: "decoded M P frames rate channels", M the
 *   digest of the MP3's bytes, P the digest of the PCM it wrote;
 * - oggenc.exe, before its result appears: "encoded A P frames", P the digest of the PCM it
 *   read, A the digest of the Ogg's audio (every packet but the comment header, which tag.exe
 *   rewrites; OggVorbisAudio.h computes it the same way from the file).
 * tag.exe accepts an Ogg only when both records exist for the MP3 as it is now and the Ogg as it
 * is now, with the same P. The proof travels with the folder: copied to another drive or
 * restored from a backup, an Ogg and its MP3 are still recognised.
 *
 * Plain C: lame.exe links it (LameSongState.h). */
#ifndef QUORVANE_CONVERSION_PROOF_H
#define QUORVANE_CONVERSION_PROOF_H

#include "LameSongState.h"
#include "SongDigest.h"

#include <windows.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_decoded {
  char pcm[QV_DIGEST_TEXT];
  uint64_t frames;
  int rate;
  int channels;
} qv_decoded;

/* The digest of a file's bytes (M). Returns 0 or a Windows error code. */
DWORD qv_file_digest(const wchar_t *path, char digest[QV_DIGEST_TEXT]);

DWORD qv_record_decoded(const wchar_t *mp3, const char *mp3_digest, const qv_decoded *decoded);
DWORD qv_record_encoded(const wchar_t *ogg, const char *audio_digest, const char *pcm_digest, uint64_t frames);

/* The last decoded record for an MP3 of that digest, in the state file of mp3's folder. 1 when
 * found; 0 when not, with *error a Windows error code where the state file could not be read. */
int qv_find_decoded(const wchar_t *mp3, const char *mp3_digest, qv_decoded *decoded, DWORD *error);

/* Whether oggenc recorded an Ogg of that audio digest as encoded from PCM of that digest, in the
 * state file of ogg's folder. */
int qv_find_encoded(const wchar_t *ogg, const char *audio_digest, const char *pcm_digest, DWORD *error);

/* Whether oggenc recorded any Ogg as encoded from PCM of that digest, in the state file of ogg's
 * folder: a stream of that audio is one the script converted already. */
int qv_find_encoded_pcm(const wchar_t *ogg, const char *pcm_digest);

/* The user's own read-only MP3 keeps itself from the script's del, so the script would convert
 * it again on every run. tag.exe records such an MP3's accepted conversion, "accepted M F bytes",
 * F the digest of the Ogg's bytes as tag.exe left it (read now), bytes its size. Returns 0 or a Windows error code. */
DWORD qv_record_accepted(const wchar_t *mp3, const char *mp3_digest, const wchar_t *ogg);
/* Whether mp3 is read-only by the user's own flag: no note of ours matches it (SongProtection.h). */
int qv_users_read_only(const wchar_t *mp3);
/* Whether mp3 is read-only by the user's own flag and ogg, as it is now, is its accepted
 * conversion as recorded; mp3_digest may be NULL (then it is computed). */
int qv_made_and_users_read_only(const wchar_t *mp3, const char *mp3_digest, const wchar_t *ogg);
#ifdef __cplusplus
}
#endif

#endif
