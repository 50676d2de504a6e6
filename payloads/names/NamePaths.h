/* The path helpers that the search (NameMatch.c), the long form (NamePaths.c) and the refusal
 * texts (NameRefusal.c) share. Internal to payloads/names: the tools use NameMatch.h. */
#ifndef QUORVANE_NAME_PATHS_H
#define QUORVANE_NAME_PATHS_H

#include "NameMatch.h"

#ifdef __cplusplus
extern "C" {
#endif

int nm_is_separator(nm_unit c);

/* Whether a part of a path (not terminated, n units) is "." or "..". */
int nm_is_dots(const nm_unit *part, size_t n);

/* A copy of text's first length units, terminated (malloc'd; NULL when out of memory). */
nm_unit *nm_copy_range(const nm_unit *text, size_t length);

/* prefix + '\' + name (no separator after an empty prefix, or one that ends in a separator or a
 * drive's colon); malloc'd. */
nm_unit *nm_join(const nm_unit *prefix, const nm_unit *name, size_t name_length);

/* Whether two names are the same to Windows, as far as the console can tell (ASCII without case). */
int nm_same_name(const nm_unit *a, size_t a_length, const nm_unit *b, size_t b_length);

/* Length of the root: "\\?\UNC\server\share\", "\\?\C:\", "\\server\share\", "C:\", "C:", "\",
 * or 0 for a relative path. */
size_t nm_root_length(const nm_unit *p);

#ifdef __cplusplus
}
#endif

#endif
