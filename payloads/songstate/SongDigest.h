/* A 128-bit digest of a byte stream, for the records that tie a song's MP3, the PCM that LAME
 * decodes from it and the Ogg encoded from that PCM together (ConversionProof.h). Not a
 * cryptographic hash: it only has to tell apart the files and streams that happen to meet in
 * one music folder, and it has to keep up with a decoder's output (several GB/s natively).
 *
 * Portable C without windows.h, so that the Ogg parser that checks a proof also builds natively. */
#ifndef QUORVANE_SONG_DIGEST_H
#define QUORVANE_SONG_DIGEST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qv_digest {
  uint64_t lane[4];
  uint64_t length;          /* bytes taken in so far */
  unsigned char tail[32];   /* the part of the last 32-byte stripe not taken in yet */
  size_t tail_length;
} qv_digest;

#define QV_DIGEST_TEXT 33 /* 32 lower-case hexadecimal digits and a NUL */

void qv_digest_init(qv_digest *digest);
void qv_digest_add(qv_digest *digest, const void *data, size_t size);
/* A number taken in as 8 little-endian bytes (a packet's length, say). */
void qv_digest_add_number(qv_digest *digest, uint64_t value);
/* The digest of everything taken in so far (the state stays usable). */
void qv_digest_text(const qv_digest *digest, char text[QV_DIGEST_TEXT]);

/* Whether text is 32 lower-case hexadecimal digits followed by NUL or a blank. */
int qv_is_digest_text(const char *text);

/* The check that ends each line of our record files (quorvane.state, a run's record): the first
 * 8 hex digits of the digest of the line's text, and a NUL. */
void qv_line_check(const char *text, size_t length, char out[9]);

#ifdef __cplusplus
}
#endif

#endif
