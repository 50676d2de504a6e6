/* See NameMatch.h: the paths. Portable: no windows.h here. */
#include "NamePaths.h"

#include <stdlib.h>
#include <string.h>

size_t nm_length(const nm_unit *text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

int nm_is_separator(nm_unit c) { return c == '\\' || c == '/'; }

nm_unit *nm_copy_range(const nm_unit *text, size_t length) {
  nm_unit *copy = malloc((length + 1) * sizeof *copy);
  if (copy) {
    memcpy(copy, text, length * sizeof *copy);
    copy[length] = 0;
  }
  return copy;
}

/* prefix + '\' + name (no separator after an empty prefix, or one that ends in a separator or
 * a drive's colon). */
nm_unit *nm_join(const nm_unit *prefix, const nm_unit *name, size_t name_length) {
  const size_t p = nm_length(prefix);
  const int separator = p > 0 && !nm_is_separator(prefix[p - 1]) && prefix[p - 1] != ':';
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
int nm_same_name(const nm_unit *a, size_t a_length, const nm_unit *b, size_t b_length) {
  size_t i;
  if (a_length != b_length) return 0;
  for (i = 0; i < a_length; ++i)
    if (fold(a[i]) != fold(b[i])) return 0;
  return 1;
}

int nm_is_dots(const nm_unit *part, size_t n) {
  return (n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.');
}

int nm_has_wildcard(const nm_unit *name) {
  for (; *name; ++name)
    if (*name == '?' || *name == '*') return 1;
  return 0;
}

/* Length of the root: "\\?\UNC\server\share\", "\\?\C:\", "\\server\share\", "C:\", "C:", "\",
 * or 0 for a relative path. */
size_t nm_root_length(const nm_unit *p) {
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
  } else if (n >= 2 && nm_is_separator(p[0]) && nm_is_separator(p[1])) {
    i = 2;
    parts = 2;
  } else if (n >= 2 && p[1] == ':') {
    return n >= 3 && nm_is_separator(p[2]) ? 3 : 2;
  } else {
    return n >= 1 && nm_is_separator(p[0]) ? 1 : 0;
  }
  /* server and share */
  while (parts > 0 && i < n) {
    while (i < n && !nm_is_separator(p[i])) ++i;
    if (i < n) ++i;
    --parts;
  }
  return i;
}

int nm_is_empty_expansion(const nm_unit *argument) {
  size_t i;
  if (argument[0] != '.') return 0;
  for (i = 1; argument[i]; ++i)
    if (argument[i] == '.' || nm_is_separator(argument[i])) return 0;
  return 1;
}

size_t nm_stem_length(const nm_unit *path) {
  size_t n = nm_length(path), start = n, i;
  while (start > 0 && !nm_is_separator(path[start - 1])) --start;
  for (i = n; i > start + 1; --i)
    if (path[i - 1] == '.') return i - 1;
  return n;
}

/* ---- the long form ---- */

int nm_needs_long_form(const nm_unit *path) {
  const size_t n = nm_length(path);
  size_t i;
  if (n >= 4 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\') return 0;
  if (n > 259) return 1;
  for (i = 0; i < n; ++i) {
    const int part_end = i + 1 == n || nm_is_separator(path[i + 1]);
    if (part_end && (path[i] == '.' || path[i] == ' ')) {
      /* "." and ".." are no names */
      size_t start = i;
      while (start > 0 && !nm_is_separator(path[start - 1])) --start;
      if (!nm_is_dots(path + start, i + 1 - start)) return 1;
    }
  }
  return 0;
}

nm_unit *nm_long_form(const nm_unit *path, const nm_unit *cwd) {
  static const nm_unit prefix[] = {'\\', '\\', '?', '\\', 0};
  static const nm_unit unc[] = {'U', 'N', 'C', '\\', 0};
  const size_t n = nm_length(path), c = nm_length(cwd);
  size_t root = nm_root_length(path), out_root, length = 0, i, start;
  nm_unit *out;
  if (n >= 4 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\')
    return nm_copy_range(path, n);
  out = malloc((4 + 4 + c + 1 + n + 2) * sizeof *out);
  if (!out) return NULL;
  memcpy(out, prefix, 4 * sizeof *out);
  length = 4;
  if (root >= 2 && nm_is_separator(path[0]) && nm_is_separator(path[1])) {
    memcpy(out + length, unc, 4 * sizeof *out);
    length += 4;
    for (i = 2; i < root; ++i) out[length++] = nm_is_separator(path[i]) ? '\\' : path[i];
  } else if (root >= 2 && path[1] == ':') {
    out[length++] = path[0];
    out[length++] = ':';
    out[length++] = '\\';
    /* "C:name" is relative to C:'s current folder, which is cwd when cwd is on C: */
    if (root == 2 && c >= 2 && cwd[1] == ':' && fold(cwd[0]) == fold(path[0])) {
      nm_unit *joined = nm_join(cwd, path + 2, n - 2), *result;
      free(out);
      if (!joined) return NULL;
      result = nm_long_form(joined, cwd);
      free(joined);
      return result;
    }
  } else {
    /* "\name" is on cwd's root, "name" below cwd */
    nm_unit *joined = root == 1 ? nm_join(cwd, path, 0) : nm_join(cwd, path, n), *result;
    free(out);
    if (!joined) return NULL;
    if (root == 1) {
      const size_t cwd_root = nm_root_length(joined);
      nm_unit *on_root = malloc((cwd_root + n + 1) * sizeof *on_root);
      if (on_root) {
        memcpy(on_root, joined, cwd_root * sizeof *on_root);
        memcpy(on_root + cwd_root, path + 1, n * sizeof *on_root);
      }
      free(joined);
      joined = on_root;
      if (!joined) return NULL;
    }
    if (nm_root_length(joined) == 0) { /* cwd itself was relative: nothing to anchor it to */
      result = nm_copy_range(joined, nm_length(joined));
      free(joined);
      return result;
    }
    result = nm_long_form(joined, cwd);
    free(joined);
    return result;
  }
  if (length > 0 && out[length - 1] != '\\') out[length++] = '\\';
  out_root = length;
  /* the parts, with "." dropped and ".." taking back the part before it */
  for (start = root; start < n;) {
    size_t end = start;
    while (end < n && !nm_is_separator(path[end])) ++end;
    if (end - start == 1 && path[start] == '.') {
    } else if (end - start == 2 && path[start] == '.' && path[start + 1] == '.') {
      if (length > out_root) {
        --length; /* the separator after the last part */
        while (length > out_root && out[length - 1] != '\\') --length;
      }
    } else if (end > start) {
      memcpy(out + length, path + start, (end - start) * sizeof *out);
      length += end - start;
      out[length++] = '\\';
    }
    start = end < n ? end + 1 : end;
  }
  /* no trailing separator, unless the path was a root or asked for a folder by one */
  if (length > out_root && !(n > 0 && nm_is_separator(path[n - 1]))) --length;
  out[length] = 0;
  return out;
}
