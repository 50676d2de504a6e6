/* See NameMatch.h: the search. Portable: no windows.h here. */
#include "NamePaths.h"

#include <stdlib.h>
#include <string.h>

typedef struct path_list {
  nm_unit **items;
  size_t count, capacity;
  /* more: a path was dropped at the limit, so the count is only a lower bound. failed: memory ran
     out and the list is incomplete. Callers check these after a run of list_add calls. */
  int more, failed;
} path_list;

static void list_free(path_list *list) {
  size_t i;
  for (i = 0; i < list->count; ++i) free(list->items[i]);
  free(list->items);
  memset(list, 0, sizeof *list);
}

/* Takes ownership of path. */
static void list_add(path_list *list, nm_unit *path) {
  if (!path) {
    list->failed = 1;
    return;
  }
  /* Paths beyond the limit are freed, not kept, but the flag still rules out a single clear
     answer. */
  if (list->count == NM_MAX_CANDIDATES) {
    list->more = 1;
    free(path);
    return;
  }
  if (list->count == list->capacity) {
    size_t capacity = list->capacity ? list->capacity * 2 : 4;
    /* Kept in a second variable, because on failure the old array is still valid and list_free has
       to release it. */
    nm_unit **items = realloc(list->items, capacity * sizeof *items);
    if (!items) {
      list->failed = 1;
      free(path);
      return;
    }
    list->items = items;
    list->capacity = capacity;
  }
  list->items[list->count++] = path;
}

/* What on_entry needs while one folder is listed. nm_resolve changes prefix for each folder and
   part, want and out for each part; the buffer grows as needed and serves the whole search. */
typedef struct part_search {
  const nm_seam *seam;
  const nm_unit *prefix;
  const nm_unit *part; /* the argument's part, not terminated */
  size_t part_length;
  int want;            /* kind of entry wanted */
  nm_unit *buffer;     /* for the round trips */
  size_t buffer_capacity;
  path_list *out;
} part_search;

/* Windows' path parsing drops a part's trailing dots and spaces, and so does cmd's %~dpnS: the
 * file in folder "Album." arrives as "Album\x.mp3". */
static size_t parsed_length(const nm_unit *name, size_t n) {
  while (n > 0 && (name[n - 1] == '.' || name[n - 1] == ' ')) --n;
  return n;
}

static int same_part(const nm_unit *name, size_t n, const part_search *s) {
  return nm_same_name(name, n, s->part, s->part_length) ||
         nm_same_name(name, parsed_length(name, n), s->part, s->part_length);
}

/* Whether the entry could have arrived as the wanted part: as it is, or after one of the seam's
   routes. With the part "S?ng", an entry "Sông" matches if a route turns it into "S?ng". Running
   out of memory sets failed on the output list. */
static int stands_for(part_search *s, const nm_unit *name) {
  const size_t n = nm_length(name);
  int route;
  if (same_part(name, n, s)) return 1;
  /* Room for three units per unit of the name and a terminator: 16 for "x.mp3". */
  if (s->buffer_capacity < 3 * n + 1) {
    nm_unit *bigger = realloc(s->buffer, (3 * n + 1) * sizeof *bigger);
    if (!bigger) {
      s->out->failed = 1;
      return 0;
    }
    s->buffer = bigger;
    s->buffer_capacity = 3 * n + 1;
  }
  for (route = 0; route < s->seam->routes; ++route) {
    if (!s->seam->form(s->seam->context, route, name, s->buffer, s->buffer_capacity)) continue;
    /* Ends the text even if the route filled the whole buffer, so that nm_length stays inside it. */
    s->buffer[s->buffer_capacity - 1] = 0;
    if (same_part(s->buffer, nm_length(s->buffer), s)) return 1;
  }
  return 0;
}

static void on_entry(void *sink, const nm_unit *name, int kind) {
  part_search *s = sink;
  if (kind != s->want || s->out->failed) return;
  if (stands_for(s, name)) list_add(s->out, nm_join(s->prefix, name, nm_length(name)));
}

/* Hands the candidates over to the result; clearing the list leaves one owner, so nothing is freed
   twice. */
static void take_result(nm_result *result, path_list *found) {
  result->candidates = found->items;
  result->count = found->count;
  result->more = found->more;
  memset(found, 0, sizeof *found);
}

nm_outcome nm_resolve(const nm_seam *seam, const nm_unit *argument, int want, nm_result *result) {
  const size_t n = nm_length(argument), root = nm_root_length(argument);
  path_list level = {0}, next;
  part_search search;
  size_t start = root, end, i;
  int parts = 0;
  memset(result, 0, sizeof *result);

  if (!nm_has_wildcard(argument) && seam->kind(seam->context, argument) == want) {
    result->path = nm_copy_range(argument, n);
    result->outcome = result->path ? NM_EXACT : NM_FAILED;
    return result->outcome;
  }

  memset(&search, 0, sizeof search);
  search.seam = seam;
  list_add(&level, nm_copy_range(argument, root));
  while (start < n && !level.failed && level.count > 0) {
    for (end = start; end < n && !nm_is_separator(argument[end]); ++end) {}
    if (end == start) { /* a doubled separator */
      start = end + 1;
      continue;
    }
    ++parts;
    {
      size_t rest = end;
      while (rest < n && nm_is_separator(argument[rest])) ++rest;
      memset(&next, 0, sizeof next);
      search.part = argument + start;
      search.part_length = end - start;
      search.want = rest == n ? want : NM_FOLDER;
      search.out = &next;
      for (i = 0; i < level.count && !next.failed; ++i) {
        if (nm_is_dots(search.part, search.part_length)) {
          nm_unit *path = nm_join(level.items[i], search.part, search.part_length);
          if (path && search.want == NM_FILE && seam->kind(seam->context, path) != NM_FILE) {
            free(path); /* "." and ".." are folders */
            continue;
          }
          list_add(&next, path);
          continue;
        }
        search.prefix = level.items[i];
        seam->list(seam->context, level.items[i], on_entry, &search);
      }
      next.more |= level.more;
      list_free(&level);
      level = next;
      start = rest;
    }
  }
  free(search.buffer);

  if (level.failed) {
    list_free(&level);
    result->outcome = NM_FAILED;
    return NM_FAILED;
  }
  if (parts == 0) list_free(&level); /* a root alone names no file */
  if (level.count == 1 && !level.more) {
    result->path = nm_copy_range(level.items[0], nm_length(level.items[0]));
    take_result(result, &level);
    result->outcome = result->path ? NM_FOUND : NM_FAILED;
    return result->outcome;
  }
  result->outcome = level.count == 0 ? NM_NONE : NM_SEVERAL;
  take_result(result, &level);
  return result->outcome;
}

nm_outcome nm_resolve_companion(const nm_seam *seam, const nm_unit *argument,
                                const nm_unit *companion_extension, nm_result *result) {
  const size_t stem = nm_stem_length(argument), n = nm_length(argument);
  const size_t extension = nm_length(companion_extension);
  nm_unit *companion = malloc((stem + extension + 1) * sizeof *companion);
  nm_outcome outcome;
  memset(result, 0, sizeof *result);
  if (!companion) return result->outcome = NM_FAILED;
  memcpy(companion, argument, stem * sizeof *companion);
  memcpy(companion + stem, companion_extension, (extension + 1) * sizeof *companion);
  outcome = nm_resolve(seam, companion, NM_FILE, result);
  free(companion);
  if (outcome == NM_EXACT) {
    free(result->path);
    result->path = nm_copy_range(argument, n);
  } else if (outcome == NM_FOUND) {
    const size_t real_stem = nm_stem_length(result->path);
    nm_unit *path = malloc((real_stem + n - stem + 1) * sizeof *path);
    if (path) {
      memcpy(path, result->path, real_stem * sizeof *path);
      memcpy(path + real_stem, argument + stem, (n - stem + 1) * sizeof *path);
    }
    free(result->path);
    result->path = path;
  } else {
    return outcome;
  }
  if (!result->path) result->outcome = NM_FAILED;
  return result->outcome;
}

/* Fits every outcome, NM_FAILED included, which may still carry candidates. Clearing the result
   makes a second call do nothing. */
void nm_result_free(nm_result *result) {
  size_t i;
  free(result->path);
  for (i = 0; i < result->count; ++i) free(result->candidates[i]);
  free(result->candidates);
  memset(result, 0, sizeof *result);
}
