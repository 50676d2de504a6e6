/* Protection of the MP3 that a name from quorv_ogg.bat's loop stands for, before a tool does
 * anything else with it. The names come through the console's code page (payloads/names/), so:
 * - a name that holds '?' or '*' is a pattern to the script's "if EXIST ... del": every file it
 *   matches is made read-only, so that del cannot remove a song that has no confirmed Ogg;
 * - the real file the name stands for is made read-only too, and where it stands for several
 *   (or for none that exists as named), every candidate.
 * Each file is protected as SongProtection.h says; a flag that was there already stays as it was.
 *
 * Plain C: lame.exe, oggenc.exe and tag.exe all call it, whichever of them runs first. */
#ifndef QUORVANE_LOOP_PROTECTION_H
#define QUORVANE_LOOP_PROTECTION_H

#include "SongProtection.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum qv_loop_reason {
  QV_AS_PATTERN,  /* the argument is a pattern that del would apply to the file */
  QV_AS_UNCLEAR,  /* the argument stands for several files, and it is not clear which is meant */
  QV_AS_SONG,     /* the file the argument stands for */
  QV_OGG_ASIDE    /* an Ogg that the argument's Ogg name matches, set aside (path: its new name) */
} qv_loop_reason;

/* Told of every file whose protection is news: made read-only now (outcome QV_PROTECTED), or
 * not protectable (QV_UNPROTECTED, with the failure in state). */
typedef void (*qv_protect_report)(void *context, const wchar_t *path, qv_loop_reason reason,
                                  qv_protect_outcome outcome, const qv_protection *state);

/* A report that says what happened on standard error, each line begun with the tool's name
 * (context: a wide string such as L"lame"): the files made read-only because of the pattern or
 * an unclear name, and every file that could not be made so, with the reason. */
void qv_say_protection(void *context, const wchar_t *path, qv_loop_reason reason, qv_protect_outcome outcome,
                       const qv_protection *state);

/* Protects what argument stands for; returns 1 when every file it may stand for is read-only
 * now, 0 when some could not be made so (each told to report, which may be NULL). Where one
 * could not be, the Ogg that the script's "if EXIST" tests (the argument's stem and ".ogg") is set
 * aside, and for a pattern every file that it matches, another song's Ogg too, so that the
 * script's del does not run; each is told to report as QV_OGG_ASIDE, and a later run puts it
 * back once no MP3 needs it away (PendingOutput.h, PutBackStranded). */
int qv_protect_loop_argument(const wchar_t *argument, qv_protect_report report, void *context);

#ifdef __cplusplus
}
#endif

#endif
