/* The name matching over this machine's file system and code pages (see NameMatch.h), for
 * lame.exe, oggenc.exe and tag.exe. */
#ifndef QUORVANE_NAME_MATCH_WINDOWS_H
#define QUORVANE_NAME_MATCH_WINDOWS_H

#include "NameMatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The seam: files and folders through the \\?\ form (so long paths and parts with trailing dots
 * are seen as they are), and the round trips that cmd applies to the names it hands over: the
 * console's (OEM) and the ANSI code page with Windows' best-fit mapping, and what Wine's cmd does
 * (those bytes read back as Latin-1 letters). oem and ansi 0 mean this system's code pages.
 * Returns 0 when out of memory; free with nm_windows_seam_free. */
int nm_windows_seam(nm_seam *seam, unsigned oem, unsigned ansi);
void nm_windows_seam_free(nm_seam *seam);

/* nm_resolve / nm_resolve_companion (companion_extension not NULL) over the seam above. */
nm_outcome nm_windows_resolve_as_given(const wchar_t *argument, const wchar_t *companion_extension, nm_result *result);

/* Which file a name stands for this time in the run of the script: given the song's name as the
 * loop hands it over (x.mp3), the real MP3 (malloc'd), or NULL when the run does not say. Where
 * several files reach the loop under one name, the loop hands it over once for each, in its
 * order, and only the run's record knows which one is meant now. */
typedef wchar_t *(*nm_chooser)(const wchar_t *argument);
void nm_windows_choose_with(nm_chooser chooser);

/* nm_windows_resolve_as_given, but where a chooser is set and names an existing file that the
 * argument (or its companion) stands for, that file: NM_EXACT when it is the argument itself,
 * else NM_FOUND. Protection (LoopProtection.h) looks the name up as given, so that everything
 * del may reach is protected whatever the choice. */
nm_outcome nm_windows_resolve(const wchar_t *argument, const wchar_t *companion_extension, nm_result *result);

/* The name to open a resolved path by: its \\?\ form where it needs one (nm_needs_long_form),
 * else a copy of it. malloc'd; NULL when out of memory. */
wchar_t *nm_windows_open_name(const wchar_t *path);

#ifdef __cplusplus
}
#endif

#endif
