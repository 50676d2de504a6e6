/* Finds the file that a name from quorv_ogg.bat's loop meant.
 *
 * The loop reads "dir /B" through "for /F", so every name passes through a code page on its way
 * to the tools: a character outside it comes back best-fit (é as e) or as '?', and under Wine's
 * cmd the bytes come back as Latin-1 letters (Кино as Êèíî). The tools then get a name that is
 * not the file's name, or one that, given to "del", is a pattern.
 *
 * Given such an argument, this module finds the file it stands for: an exact name always wins;
 * otherwise exactly one path whose every part (folders included) gives the argument's part when
 * it goes through one of the round trips is taken; none or several is a refusal. A part's
 * trailing dots and spaces count as dropped too, as cmd's %~dpnS drops them ("Album." arrives
 * as "Album"). The directory
 * listing and the round trips come in through a seam, so the matching builds and is tested and
 * fuzzed natively; NameMatchWindows.c is the seam over the real file system and code pages.
 *
 * Plain C, so that LAME's frontend (C) links the same code as our C++ tools. */
#ifndef QUORVANE_NAME_MATCH_H
#define QUORVANE_NAME_MATCH_H

#include <stddef.h>

#ifdef _WIN32
#include <wchar.h>
typedef wchar_t nm_unit; /* one UTF-16 code unit */
#else
#include <stdint.h>
typedef uint16_t nm_unit;
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum { NM_MISSING = 0, NM_FILE = 1, NM_FOLDER = 2 };

typedef void (*nm_entry_fn)(void *sink, const nm_unit *name, int kind);

typedef struct nm_seam {
  void *context;
  /* NM_MISSING, NM_FILE or NM_FOLDER for a path as this module builds it (the argument itself,
   * or a real folder's path with real names below it). */
  int (*kind)(void *context, const nm_unit *path);
  /* Calls entry for every name in folder ("" is the current folder), "." and ".." left out.
   * Returns 0 when the folder cannot be listed. */
  int (*list)(void *context, const nm_unit *folder, nm_entry_fn entry, void *sink);
  /* The number of round trips, and the name as round trip 'route' hands it over. Returns 0 when
   * the route gives nothing for this name (or out is too small: capacity is at least 3 units per
   * unit of name, plus one). */
  int routes;
  int (*form)(void *context, int route, const nm_unit *name, nm_unit *out, size_t capacity);
} nm_seam;

typedef enum nm_outcome {
  NM_EXACT,   /* the argument names the file as it is */
  NM_FOUND,   /* exactly one file stands for the argument: path */
  NM_NONE,    /* no file does */
  NM_SEVERAL, /* more than one does: candidates */
  NM_FAILED   /* out of memory */
} nm_outcome;

typedef struct nm_result {
  nm_outcome outcome;
  nm_unit *path;         /* NM_EXACT, NM_FOUND: the file's path (malloc'd) */
  nm_unit **candidates;  /* every path that stands for the argument (NM_FOUND: one) */
  size_t count;
  int more;              /* 1 when the search stopped at NM_MAX_CANDIDATES */
} nm_result;

#define NM_MAX_CANDIDATES 256

/* The file (want NM_FILE) or folder (NM_FOLDER) that argument stands for. Returns the outcome,
 * also kept in result; free result with nm_result_free. */
nm_outcome nm_resolve(const nm_seam *seam, const nm_unit *argument, int want, nm_result *result);

/* For a file that is made beside another one, as x.ogg beside x.mp3: looks for the companion
 * (argument with its extension replaced by companion_extension, e.g. ".mp3"). When the
 * companion exists as named, the argument is taken as it is (NM_EXACT); when one real companion
 * stands for it, path is that companion's path with the argument's extension (NM_FOUND); NM_NONE
 * and NM_SEVERAL give the companion's candidates. */
nm_outcome nm_resolve_companion(const nm_seam *seam, const nm_unit *argument,
                                const nm_unit *companion_extension, nm_result *result);

void nm_result_free(nm_result *result);

/* Whether the name holds '?' or '*': no real file name does, so such an argument is a pattern
 * to "del" and "if EXIST". */
int nm_has_wildcard(const nm_unit *name);

/* Whether the argument is what cmd makes of "%~dpnS.mp3" when %~dpnS expands to nothing (Wine's
 * cmd does so for a path longer than 260 characters): an extension alone. */
int nm_is_empty_expansion(const nm_unit *argument);

/* Length of the path up to its last part's extension (the last '.' of the last part, when that
 * is not the part's first character), i.e. where the extension starts. */
size_t nm_stem_length(const nm_unit *path);

/* The path in the form Windows opens without its 260-character limit and without dropping a
 * part's trailing dots and spaces ("\\?\C:\...", "\\?\UNC\server\share\..."): made absolute
 * against cwd, '/' as '\', "." and ".." parts resolved. NULL when out of memory. */
nm_unit *nm_long_form(const nm_unit *path, const nm_unit *cwd);

/* Whether the path needs that form: longer than 259 units, or a part that ends in '.' or ' '. */
int nm_needs_long_form(const nm_unit *path);

size_t nm_length(const nm_unit *text);

/* What a tool says when it refuses an argument (NM_NONE, NM_SEVERAL), without the tool's name
 * and without a line end; malloc'd, NULL when out of memory. */
nm_unit *nm_refusal_text(const nm_unit *argument, const nm_result *result);

#ifdef __cplusplus
}
#endif

#endif
