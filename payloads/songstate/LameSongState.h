/* What LAME's frontend calls in quorv_ogg.bat's form, "lame --decode x.mp3 -" (see
 * ConversionProof.h): before the output is opened, qv_lame_begin protects what the argument
 * stands for (LoopProtection.h) and takes the MP3's digest; qv_lame_pcm sees every byte of PCM
 * written after the WAV header (qv_lame_begin says when there is nothing to decode); after the last, qv_lame_end records what was decoded, when the
 * decoding reached the end of the input (complete). Each says on standard error what failed;
 * none stops the decoding. Without windows.h, so that LAME's sources include it as they are. */
#ifndef QUORVANE_LAME_SONG_STATE_H
#define QUORVANE_LAME_SONG_STATE_H

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when there is nothing to decode: the user's read-only MP3 whose Ogg is made already
 * (ConversionProof.h), or a song behind a folder link (SongLinks.h), which is not converted from
 * here; the frontend then ends without writing anything. */
int qv_lame_begin(const wchar_t *argument);
void qv_lame_pcm(const void *data, size_t size);
void qv_lame_end(int complete, unsigned long long frames, int rate, int channels);

#ifdef __cplusplus
}
#endif

#endif
