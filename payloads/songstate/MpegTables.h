/* The MPEG audio frame header's tables, as ISO 11172-3 and 13818-3 give them: the bit rates in
 * kbit/s by [MPEG-1: 0, MPEG-2 and 2.5: 1][layer - 1][bit rate index] (index 0: free format,
 * 15: not allowed), and MPEG-1's sample rates by their index (MPEG-2 halves them, 2.5 quarters
 * them). Portable: the run's listing (RunLength.c), lame.exe with it, and tag.exe's frame walk
 * share them. */
#ifndef QUORVANE_MPEG_TABLES_H
#define QUORVANE_MPEG_TABLES_H

#ifdef __cplusplus
extern "C" {
#endif

extern const int qv_mpeg_kbps[2][3][16];
extern const int qv_mpeg_rates[3];

#ifdef __cplusplus
}
#endif

#endif
