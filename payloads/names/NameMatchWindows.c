/* See NameMatchWindows.h. */
#include "NameMatchWindows.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

/* Connects the portable name matching to the real file system and code pages, and lets an optional
   chooser settle which file a name means. A resolve builds a seam, whose callbacks probe paths,
   list folders and produce the round trips, runs the search through it and frees it again. The
   context holds the code pages and one reading of the current folder, so every relative path in a
   search is anchored to the same place. The chooser is process-wide state, consulted only after
   the plain search has found at least one file. */
typedef struct windows_context {
  UINT code_pages[2]; /* the console's (OEM), the ANSI one */
  wchar_t *cwd;
} windows_context;

static wchar_t *current_folder(void) {
  /* Called with no buffer, this returns the size including the terminator; the second call returns
     the length without it. So got >= n means that the folder changed to a longer one in between. */
  DWORD n = GetCurrentDirectoryW(0, NULL), got;
  wchar_t *cwd = n ? malloc(n * sizeof *cwd) : NULL;
  if (!cwd) return NULL;
  got = GetCurrentDirectoryW(n, cwd);
  if (got == 0 || got >= n) {
    free(cwd);
    return NULL;
  }
  return cwd;
}

static int kind(void *context, const nm_unit *path) {
  windows_context *c = context;
  wchar_t *name = nm_long_form(path, c->cwd);
  DWORD attributes;
  /* Running out of memory here looks the same to the search as a path that does not exist. */
  if (!name) return NM_MISSING;
  attributes = GetFileAttributesW(name);
  free(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return NM_MISSING;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? NM_FOLDER : NM_FILE;
}

static int list(void *context, const nm_unit *folder, nm_entry_fn entry, void *sink) {
  static const wchar_t current[] = L".";
  windows_context *c = context;
  wchar_t *name = nm_long_form(folder[0] ? folder : current, c->cwd), *pattern;
  size_t n;
  WIN32_FIND_DATAW found;
  HANDLE search;
  if (!name) return 0;
  n = wcslen(name);
  /* Room for a backslash, the star and the terminator: "C:\Music" (8 units) becomes "C:\Music\*"
     in 11. A root such as "C:\" already ends in a backslash and gets no second one. */
  pattern = malloc((n + 3) * sizeof *pattern);
  if (!pattern) {
    free(name);
    return 0;
  }
  memcpy(pattern, name, n * sizeof *pattern);
  if (n > 0 && pattern[n - 1] != L'\\') pattern[n++] = L'\\';
  pattern[n++] = L'*';
  pattern[n] = 0;
  free(name);
  search = FindFirstFileW(pattern, &found);
  free(pattern);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    /* The name lies in found, which the next FindNextFileW overwrites, so a sink that keeps it
       must copy it. */
    entry(sink, found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? NM_FOLDER : NM_FILE);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return 1;
}

/* Routes 0 and 1: the name written in the OEM or the ANSI code page (best-fit, '?' for the rest)
 * and read back in it, as cmd on Windows hands it over. Routes 2 and 3: the same bytes read back
 * one by one as U+0000-U+00FF, as Wine's cmd hands them over ("Кино" in 1251 as "Êèíî"). */
static int form(void *context, int route, const nm_unit *name, nm_unit *out, size_t capacity) {
  windows_context *c = context;
  /* The low bit picks the code page and route < 2 picks how the bytes are read back: route 3 is
     the ANSI page (3 & 1 = 1) read as Latin-1. */
  const UINT code_page = c->code_pages[route & 1];
  /* Length -1 makes the count include the terminator, so "Кино" in 1251 gives 5 bytes and the loop
     below copies the final zero too. */
  int bytes = WideCharToMultiByte(code_page, 0, name, -1, NULL, 0, NULL, NULL), i;
  char *text;
  if (bytes <= 0) return 0;
  text = malloc((size_t)bytes);
  if (!text) return 0;
  if (WideCharToMultiByte(code_page, 0, name, -1, text, bytes, NULL, NULL) != bytes) {
    free(text);
    return 0;
  }
  if (route < 2) {
    const int units = MultiByteToWideChar(code_page, 0, text, -1, out, (int)(capacity > 0x7FFFFFFF ? 0x7FFFFFFF : capacity));
    free(text);
    return units > 0;
  }
  if ((size_t)bytes > capacity) {
    free(text);
    return 0;
  }
  /* The cast keeps a byte from being sign-extended: 0xCA must become U+00CA, not U+FFCA. */
  for (i = 0; i < bytes; ++i) out[i] = (unsigned char)text[i];
  free(text);
  return 1;
}

int nm_windows_seam(nm_seam *seam, unsigned oem, unsigned ansi) {
  windows_context *c = malloc(sizeof *c);
  /* Cleared before the first possible failure, so nm_windows_seam_free also works on a seam that
     was never filled. */
  memset(seam, 0, sizeof *seam);
  if (!c) return 0;
  c->code_pages[0] = oem ? oem : GetOEMCP();
  c->code_pages[1] = ansi ? ansi : GetACP();
  c->cwd = current_folder();
  if (!c->cwd) {
    free(c);
    return 0;
  }
  seam->context = c;
  seam->kind = kind;
  seam->list = list;
  seam->routes = 4;
  seam->form = form;
  return 1;
}

void nm_windows_seam_free(nm_seam *seam) {
  windows_context *c = seam->context;
  if (c) {
    free(c->cwd);
    free(c);
  }
  memset(seam, 0, sizeof *seam);
}

nm_outcome nm_windows_resolve_as_given(const wchar_t *argument, const wchar_t *companion_extension, nm_result *result) {
  nm_seam seam;
  nm_outcome outcome;
  if (!nm_windows_seam(&seam, 0, 0)) {
    memset(result, 0, sizeof *result);
    return result->outcome = NM_FAILED;
  }
  outcome = companion_extension ? nm_resolve_companion(&seam, argument, companion_extension, result)
                                : nm_resolve(&seam, argument, NM_FILE, result);
  nm_windows_seam_free(&seam);
  return outcome;
}

static nm_chooser g_chooser;

void nm_windows_choose_with(nm_chooser chooser) { g_chooser = chooser; }

/* The first na units of a followed by all of b; with an empty b it is a plain copy. */
static wchar_t *Joined(const wchar_t *a, size_t na, const wchar_t *b) {
  const size_t nb = wcslen(b);
  wchar_t *text = malloc((na + nb + 1) * sizeof *text);
  if (!text) return NULL;
  memcpy(text, a, na * sizeof *text);
  memcpy(text + na, b, (nb + 1) * sizeof *text);
  return text;
}

nm_outcome nm_windows_resolve(const wchar_t *argument, const wchar_t *companion_extension, nm_result *result) {
  const nm_outcome outcome = nm_windows_resolve_as_given(argument, companion_extension, result);
  const size_t stem = nm_stem_length(argument);
  wchar_t *song, *chosen, *path, **one;
  if (!g_chooser || (outcome != NM_EXACT && outcome != NM_FOUND && outcome != NM_SEVERAL)) return outcome;
  /* For "x.ogg" with ".mp3" the stem is 1 and the song "x.mp3"; if the chooser answers "y.mp3",
     path below becomes "y.ogg". */
  song = companion_extension ? Joined(argument, stem, companion_extension) : Joined(argument, wcslen(argument), L"");
  chosen = song ? g_chooser(song) : NULL;
  if (!chosen) {
    free(song);
    return outcome;
  }
  /* For a companion (x.ogg beside x.mp3): the chosen MP3's stem with the argument's extension. */
  path = companion_extension ? Joined(chosen, nm_stem_length(chosen), argument + stem) : Joined(chosen, wcslen(chosen), L"");
  one = malloc(sizeof *one);
  /* Everything new is allocated before the old result is released, so a failure here still returns
     the plain search's result. one[0] is filled last, so the cleanup has no string in it to free. */
  if (!path || !one || !(one[0] = Joined(path, wcslen(path), L""))) {
    free(song), free(chosen), free(path), free(one);
    return outcome;
  }
  nm_result_free(result);
  memset(result, 0, sizeof *result);
  result->outcome = _wcsicmp(chosen, song) == 0 ? NM_EXACT : NM_FOUND;
  result->path = path;
  result->candidates = one;
  result->count = 1;
  free(song);
  free(chosen);
  return result->outcome;
}

wchar_t *nm_windows_open_name(const wchar_t *path) {
  wchar_t *cwd, *name;
  /* Both branches return memory that the caller frees, even when the path is unchanged. */
  if (!nm_needs_long_form(path)) {
    const size_t n = wcslen(path);
    name = malloc((n + 1) * sizeof *name);
    if (name) memcpy(name, path, (n + 1) * sizeof *name);
    return name;
  }
  cwd = current_folder();
  if (!cwd) return NULL;
  name = nm_long_form(path, cwd);
  free(cwd);
  return name;
}
