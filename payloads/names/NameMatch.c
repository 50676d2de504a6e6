/* See NameMatch.h. Portable: no windows.h here. */
#include "NameMatch.h"

#include <stdlib.h>
#include <string.h>

size_t nm_length(const nm_unit *text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

static int is_separator(nm_unit c) { return c == '\\' || c == '/'; }

static nm_unit *copy_range(const nm_unit *text, size_t length) {
  nm_unit *copy = malloc((length + 1) * sizeof *copy);
  if (copy) {
    memcpy(copy, text, length * sizeof *copy);
    copy[length] = 0;
  }
  return copy;
}

/* prefix + '\' + name (no separator after an empty prefix, or one that ends in a separator or
 * a drive's colon). */
static nm_unit *join(const nm_unit *prefix, const nm_unit *name, size_t name_length) {
  /* The name need not be terminated, since its length is given. "C:" and "x" become "C:x", which
     stays relative to the drive's current folder; a separator there would change its meaning. */
  const size_t p = nm_length(prefix);
  const int separator = p > 0 && !is_separator(prefix[p - 1]) && prefix[p - 1] != ':';
  nm_unit *path = malloc((p + separator + name_length + 1) * sizeof *path);
  if (!path) return NULL;
  memcpy(path, prefix, p * sizeof *path);
  if (separator) path[p] = '\\';
  memcpy(path + p + separator, name, name_length * sizeof *path);
  path[p + separator + name_length] = 0;
  return path;
}

static nm_unit fold(nm_unit c) { return c >= 'a' && c <= 'z' ? (nm_unit)(c - 'a' + 'A') : c; }

/* Windows compares names without case; the console changes no letter's case, so ASCII folding
 * is enough for what the round trips give. */
static int same_name(const nm_unit *a, size_t a_length, const nm_unit *b, size_t b_length) {
  size_t i;
  if (a_length != b_length) return 0;
  for (i = 0; i < a_length; ++i)
    if (fold(a[i]) != fold(b[i])) return 0;
  return 1;
}

int nm_has_wildcard(const nm_unit *name) {
  for (; *name; ++name)
    if (*name == '?' || *name == '*') return 1;
  return 0;
}

/* Length of the root: "\\?\UNC\server\share\", "\\?\C:\", "\\server\share\", "C:\", "C:", "\",
 * or 0 for a relative path. */
static size_t root_length(const nm_unit *p) {
  const size_t n = nm_length(p);
  size_t i, parts;
  if (n >= 4 && p[0] == '\\' && p[1] == '\\' && (p[2] == '?' || p[2] == '.') && p[3] == '\\') {
    if (n >= 8 && fold(p[4]) == 'U' && fold(p[5]) == 'N' && fold(p[6]) == 'C' && p[7] == '\\') {
      i = 8;
      parts = 2;
    } else if (n >= 6 && p[5] == ':') {
      return n >= 7 && p[6] == '\\' ? 7 : 6;
    } else {
      return 4;
    }
  } else if (n >= 2 && is_separator(p[0]) && is_separator(p[1])) {
    i = 2;
    parts = 2;
  } else if (n >= 2 && p[1] == ':') {
    return n >= 3 && is_separator(p[2]) ? 3 : 2;
  } else {
    return n >= 1 && is_separator(p[0]) ? 1 : 0;
  }
  /* server and share */
  while (parts > 0 && i < n) {
    while (i < n && !is_separator(p[i])) ++i;
    /* The separator counts as part of the root. For "\\server\share\x" i goes from 2 to 9 to 15; a
       path that ends earlier stops at n. */
    if (i < n) ++i;
    --parts;
  }
  return i;
}

/* True for an argument that is nothing but an extension, such as ".mp3": a leading dot with no
   further dot or separator. "..", ".\x" and "a.mp3" are not. */
int nm_is_empty_expansion(const nm_unit *argument) {
  size_t i;
  if (argument[0] != '.') return 0;
  for (i = 1; argument[i]; ++i)
    if (argument[i] == '.' || is_separator(argument[i])) return 0;
  return 1;
}

/* Only a dot in the last part counts, and not one at its start. "A.b\song.mp3" gives 8, the length
   of "A.b\song"; "A.b\song" and ".mp3" have no extension and give their full length. */
size_t nm_stem_length(const nm_unit *path) {
  size_t n = nm_length(path), start = n, i;
  while (start > 0 && !is_separator(path[start - 1])) --start;
  for (i = n; i > start + 1; --i)
    if (path[i - 1] == '.') return i - 1;
  return n;
}

/* ---- the search ---- */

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
  return same_name(name, n, s->part, s->part_length) ||
         same_name(name, parsed_length(name, n), s->part, s->part_length);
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

/* Called by the seam for each entry of a folder. It returns nothing, so a failed allocation
   travels through the list's flag, and entries after that are ignored. */
static void on_entry(void *sink, const nm_unit *name, int kind) {
  part_search *s = sink;
  if (kind != s->want || s->out->failed) return;
  if (stands_for(s, name)) list_add(s->out, join(s->prefix, name, nm_length(name)));
}

static int is_dots(const nm_unit *part, size_t n) {
  return (n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.');
}

/* Hands the candidates over to the result; clearing the list leaves one owner, so nothing is freed
   twice. */
static void take_result(nm_result *result, path_list *found) {
  result->candidates = found->items;
  result->count = found->count;
  result->more = found->more;
  memset(found, 0, sizeof *found);
}

/* Tries the argument as it stands, then walks it part by part. The list level holds the real paths
   that fit the parts so far; every folder in it is listed, and the matching entries form the next
   level. After the last part, one path is the answer, and several mean that it is ambiguous. The
   caller releases the result with nm_result_free. */
nm_outcome nm_resolve(const nm_seam *seam, const nm_unit *argument, int want, nm_result *result) {
  const size_t n = nm_length(argument), root = root_length(argument);
  path_list level = {0}, next;
  part_search search;
  size_t start = root, end, i;
  int parts = 0;
  memset(result, 0, sizeof *result);

  /* Windows allows neither ? nor * in a file name, so such an argument goes straight to the
     search. */
  if (!nm_has_wildcard(argument) && seam->kind(seam->context, argument) == want) {
    result->path = copy_range(argument, n);
    result->outcome = result->path ? NM_EXACT : NM_FAILED;
    return result->outcome;
  }

  memset(&search, 0, sizeof search);
  search.seam = seam;
  /* For a relative path the root is an empty string. join adds no separator after it, so the paths
     found stay relative too. */
  list_add(&level, copy_range(argument, root));
  while (start < n && !level.failed && level.count > 0) {
    for (end = start; end < n && !is_separator(argument[end]); ++end) {}
    /* Happens only right after the root, as in "C:\\x"; separators after a part are skipped
       through rest. */
    if (end == start) { /* a doubled separator */
      start = end + 1;
      continue;
    }
    ++parts;
    {
      size_t rest = end;
      while (rest < n && is_separator(argument[rest])) ++rest;
      memset(&next, 0, sizeof next);
      search.part = argument + start;
      search.part_length = end - start;
      /* A trailing separator does not make another part: in "Music\" rest reaches n, so "Music" is
         the last part and is sought as the wanted kind. Parts before the last must be folders. */
      search.want = rest == n ? want : NM_FOLDER;
      search.out = &next;
      for (i = 0; i < level.count && !next.failed; ++i) {
        /* Dot parts are carried over without a listing. If join fails, the NULL path goes to
           list_add, which records the failure. */
        if (is_dots(search.part, search.part_length)) {
          nm_unit *path = join(level.items[i], search.part, search.part_length);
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
      /* Once a path has been dropped, a later level with a single match proves nothing, so the
         flag is carried to the end and prevents NM_FOUND. */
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
    /* A copy of its own, because the candidate list keeps the same path and nm_result_free
       releases both. */
    result->path = copy_range(level.items[0], nm_length(level.items[0]));
    take_result(result, &level);
    result->outcome = result->path ? NM_FOUND : NM_FAILED;
    return result->outcome;
  }
  result->outcome = level.count == 0 ? NM_NONE : NM_SEVERAL;
  take_result(result, &level);
  return result->outcome;
}

/* Finds the argument's real name through a file beside it. For "S?ng.mp3" and ".txt" it resolves
   "S?ng.txt"; if that is found as "Sông.txt", the result path is "Sông.mp3". That path is not
   itself looked up, and the candidates still name the companion files. */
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
    result->path = copy_range(argument, n);
  } else if (outcome == NM_FOUND) {
    const size_t real_stem = nm_stem_length(result->path);
    /* Real stem plus the argument's own extension with its terminator. With a real stem of 4, stem
       4 and n 8, that is 9 units, the last 5 copied from argument + stem. */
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

/* ---- the long form ---- */

int nm_needs_long_form(const nm_unit *path) {
  const size_t n = nm_length(path);
  size_t i;
  if (n >= 4 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\') return 0;
  /* The usual Windows limit of 260 counts the terminator. */
  if (n > 259) return 1;
  for (i = 0; i < n; ++i) {
    const int part_end = i + 1 == n || is_separator(path[i + 1]);
    if (part_end && (path[i] == '.' || path[i] == ' ')) {
      /* "." and ".." are no names */
      size_t start = i;
      while (start > 0 && !is_separator(path[start - 1])) --start;
      /* "Album.\x.mp3" needs the long form, as ordinary parsing would drop the dot. "..\x.mp3"
         does not, but a part of three dots does. */
      if (!is_dots(path + start, i + 1 - start)) return 1;
    }
  }
  return 0;
}

/* Builds an absolute path with the "\\?\" prefix. Windows does not parse such a path further, so
   separators, "." and ".." are settled here. A relative path is first joined to cwd and passed
   through again; cwd must therefore start with a full drive or share root, or the second pass gets
   no further. The caller frees the result. */
nm_unit *nm_long_form(const nm_unit *path, const nm_unit *cwd) {
  static const nm_unit prefix[] = {'\\', '\\', '?', '\\', 0};
  static const nm_unit unc[] = {'U', 'N', 'C', '\\', 0};
  const size_t n = nm_length(path), c = nm_length(cwd);
  size_t root = root_length(path), out_root, length = 0, i, start;
  nm_unit *out;
  if (n >= 4 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\')
    return copy_range(path, n);
  /* Prefix, "UNC\", cwd, a separator, the path, then one closing separator and the terminator. */
  out = malloc((4 + 4 + c + 1 + n + 2) * sizeof *out);
  if (!out) return NULL;
  memcpy(out, prefix, 4 * sizeof *out);
  length = 4;
  if (root >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    memcpy(out + length, unc, 4 * sizeof *out);
    length += 4;
    for (i = 2; i < root; ++i) out[length++] = is_separator(path[i]) ? '\\' : path[i];
  } else if (root >= 2 && path[1] == ':') {
    out[length++] = path[0];
    out[length++] = ':';
    out[length++] = '\\';
    /* "C:name" is relative to C:'s current folder, which is cwd when cwd is on C: */
    if (root == 2 && c >= 2 && cwd[1] == ':' && fold(cwd[0]) == fold(path[0])) {
      nm_unit *joined = join(cwd, path + 2, n - 2), *result;
      free(out);
      if (!joined) return NULL;
      result = nm_long_form(joined, cwd);
      free(joined);
      return result;
    }
  } else {
    /* "\name" is on cwd's root, "name" below cwd */
    nm_unit *joined = root == 1 ? join(cwd, path, 0) : join(cwd, path, n), *result;
    free(out);
    if (!joined) return NULL;
    if (root == 1) {
      /* join closed cwd with a separator, so even a bare "\\server\share" gives its whole root.
         For cwd "C:\Music" and "\x.mp3", 3 units of root and 6 from path + 1, terminator included,
         make "C:\x.mp3". */
      const size_t cwd_root = root_length(joined);
      nm_unit *on_root = malloc((cwd_root + n + 1) * sizeof *on_root);
      if (on_root) {
        memcpy(on_root, joined, cwd_root * sizeof *on_root);
        memcpy(on_root + cwd_root, path + 1, n * sizeof *on_root);
      }
      free(joined);
      joined = on_root;
      if (!joined) return NULL;
    }
    if (root_length(joined) == 0) { /* cwd itself was relative: nothing to anchor it to */
      result = copy_range(joined, nm_length(joined));
      free(joined);
      return result;
    }
    result = nm_long_form(joined, cwd);
    free(joined);
    return result;
  }
  if (length > 0 && out[length - 1] != '\\') out[length++] = '\\';
  /* The floor for "..", which cannot climb above the root. In "C:\A\..\b" the length goes from 7
     to 9 for "A\", back to 7, then to 9 for "b\", and the last separator is cut off. */
  out_root = length;
  /* the parts, with "." dropped and ".." taking back the part before it */
  for (start = root; start < n;) {
    size_t end = start;
    while (end < n && !is_separator(path[end])) ++end;
    if (end - start == 1 && path[start] == '.') {
    } else if (end - start == 2 && path[start] == '.' && path[start + 1] == '.') {
      if (length > out_root) {
        --length; /* the separator after the last part */
        while (length > out_root && out[length - 1] != '\\') --length;
      }
    } else if (end > start) {
      /* Copied unchanged, trailing dots and spaces included, since keeping them is what the long
         form is for. */
      memcpy(out + length, path + start, (end - start) * sizeof *out);
      length += end - start;
      out[length++] = '\\';
    }
    start = end < n ? end + 1 : end;
  }
  /* no trailing separator, unless the path was a root or asked for a folder by one */
  if (length > out_root && !(n > 0 && is_separator(path[n - 1]))) --length;
  out[length] = 0;
  return out;
}

/* ---- messages ---- */

typedef struct text {
  nm_unit *units;
  size_t length, capacity;
  /* Once set, later appends do nothing, so nm_refusal_text needs to check only at the end. */
  int failed;
} text;

static void append(text *t, const nm_unit *units, size_t n) {
  if (t->failed) return;
  if (t->length + n + 1 > t->capacity) {
    size_t capacity = (t->length + n + 1) * 2;
    nm_unit *bigger = realloc(t->units, capacity * sizeof *bigger);
    if (!bigger) {
      t->failed = 1;
      return;
    }
    t->units = bigger;
    t->capacity = capacity;
  }
  memcpy(t->units + t->length, units, n * sizeof *units);
  t->length += n;
  t->units[t->length] = 0;
}

static void append_ascii(text *t, const char *ascii) {
  while (*ascii) {
    /* Through unsigned char, so that a char above 127 does not become negative and widen into
       another unit. */
    const nm_unit c = (unsigned char)*ascii++;
    append(t, &c, 1);
  }
}

static void append_quoted(text *t, const nm_unit *name) {
  append_ascii(t, "\"");
  append(t, name, nm_length(name));
  append_ascii(t, "\"");
}

nm_unit *nm_refusal_text(const nm_unit *argument, const nm_result *result) {
  text t = {0};
  size_t i;
  append_quoted(&t, argument);
  if (result->outcome == NM_SEVERAL) {
    char count[32];
    size_t value = result->count, digits = 0;
    /* Digits come out lowest first, 12 as "21", and the loop below reverses them. The do loop
       writes a digit even for 0. */
    do count[digits++] = (char)('0' + value % 10); while ((value /= 10) > 0);
    count[digits] = 0;
    for (i = 0; i < digits / 2; ++i) {
      const char c = count[i];
      count[i] = count[digits - 1 - i];
      count[digits - 1 - i] = c;
    }
    append_ascii(&t, ": the console turned the names of ");
    append_ascii(&t, result->more ? "more than " : "");
    append_ascii(&t, count);
    append_ascii(&t, " files into this same name, so it is not clear which one is meant; none is"
                     " taken, and they stay as they are:");
    for (i = 0; i < result->count; ++i) {
      append_ascii(&t, i ? ", " : " ");
      append_quoted(&t, result->candidates[i]);
    }
    append_ascii(&t, ". Give each a name of letters that the console's code page holds");
  } else if (nm_is_empty_expansion(argument)) {
    append_ascii(&t, ": cmd handed over no file name (Wine's cmd does so when a path is longer"
                     " than 260 characters); the song stays as it is. Move it to a shorter path");
  } else {
    append_ascii(&t, ": no such file, and no file's name turns into this one in the console's"
                     " code page");
  }
  if (t.failed) {
    free(t.units);
    return NULL;
  }
  return t.units;
}
