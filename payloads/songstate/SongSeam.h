/* Named points in the song-state protocol where a test can stop a tool as if it were killed, or
 * make a step fail that it cannot make fail from outside (running as root under Wine, a
 * read-only flag cannot be refused). Only the test build has them (QUORVANE_TEST_SEAMS); in the
 * release they are empty.
 *   QUORVANE_TEST_STOP=STEP   the program ends at once with exit status 99 at STEP
 *   QUORVANE_TEST_FAIL=STEP   the step STEP reports a failure
 *   and a number a test sets (qv_number_if_asked), 0 where it sets none
 * A step may be named for one tool, as "lame:STEP", or for every tool, as "STEP". */
#ifndef QUORVANE_SONG_SEAM_H
#define QUORVANE_SONG_SEAM_H

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef QUORVANE_TEST_SEAMS
void qv_stop_if_asked(const wchar_t *step);
int qv_fail_if_asked(const wchar_t *step);
unsigned qv_number_if_asked(const wchar_t *variable);
#else
static inline void qv_stop_if_asked(const wchar_t *step) { (void)step; }
static inline int qv_fail_if_asked(const wchar_t *step) { return (void)step, 0; }
static inline unsigned qv_number_if_asked(const wchar_t *variable) { return (void)variable, 0u; }
#endif

#ifdef __cplusplus
}
#endif

#endif
