/*
 * Keeps written evidence of which files beside a song belong to the tools, and moves existing
 * files out of the way under recorded names. Record turns a path into a line keyed by the digest
 * of its name; the begin and end functions append such lines to the folder's state, and the two
 * "is ours" questions run the stored lines through Match. Setting a file aside builds a name from
 * stem and identity, records the content, then renames. The pattern version lists its matches,
 * skips those in work and sets the others aside one by one.
 */
#include "Temporaries.h"

#include "ConversionProof.h"
#include "FolderState.h"
#include "SongDigest.h"
#include "SongIdentity.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* "KIND <digest of the name in lower case>" */
static int Record(const wchar_t *path, const char *kind, char *text) {
  /* The folder part stays out of the digest, so a record still fits after the folder has moved.
     text needs room for kind, a space, 32 hex digits and the terminator: 43 characters for
     "temporary". */
  const size_t length = wcslen(path);
  size_t start = length;
  wchar_t *name;
  qv_digest digest;
  char hex[QV_DIGEST_TEXT];
  while (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/' && path[start - 1] != L':') --start;
  name = (wchar_t *)malloc((length - start + 1) * sizeof(wchar_t));
  if (name == NULL) return 0;
  /* Copied with its terminator before the mapping, so that name holds the unmapped letters if the
     mapping fails. */
  wmemcpy(name, path + start, length - start + 1);
  /* kernel32's mapping: user32's CharLower would load user32, which costs every Wine start dearly. */
  LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, path + start, (int)(length - start), name, (int)(length - start));
  qv_digest_init(&digest);
  qv_digest_add(&digest, name, (length - start) * sizeof(wchar_t));
  qv_digest_text(&digest, hex);
  free(name);
  strcpy(text, kind);
  strcat(text, " ");
  strcat(text, hex);
  return 1;
}

wchar_t *qv_side_stem(const wchar_t *target) {
  const size_t length = wcslen(target);
  size_t start = length, i;
  wchar_t *stem;
  char text[64];
  while (start > 0 && target[start - 1] != L'\\' && target[start - 1] != L'/' && target[start - 1] != L':') --start;
  /* With 35 characters reserved, a name of 220 keeps its own stem (220 + 35 = 255), while one of
     221 gets the alias. */
  if (length - start + QV_LONGEST_SUFFIX <= 255) {
    stem = (wchar_t *)malloc((length + 1) * sizeof(wchar_t));
    if (stem) wcscpy(stem, target);
    return stem;
  }
  /* An empty kind still leaves the space in front, so the digest starts at text[1]. The alias
     takes its first 16 digits: 9 + 16 = 25 characters after the folder. */
  if (!Record(target, "", text)) return NULL;
  stem = (wchar_t *)malloc((start + 9 + 16 + 1) * sizeof(wchar_t));
  if (stem == NULL) return NULL;
  wmemcpy(stem, target, start);
  wcscpy(stem + start, L"quorvane-");
  for (i = 0; i < 16; ++i) stem[start + 9 + i] = (wchar_t)(unsigned char)text[1 + i];
  stem[start + 25] = 0;
  return stem;
}

DWORD qv_temporary_begin(const wchar_t *path) {
  char text[64];
  return Record(path, "temporary", text) ? qv_state_append(path, text) : ERROR_NOT_ENOUGH_MEMORY;
}

void qv_temporary_end(const wchar_t *path) {
  char text[64];
  if (Record(path, "released", text)) qv_state_append(path, text);
}

typedef struct Search {
  const char *digest;
  const char *content; /* aside: the content's digest it must name */
  int open;
} Search;

/* Each matching record overwrites the answer so far, so "temporary", "released", "temporary" ends
   open. Aside records count just when a content digest is sought: "aside " fills positions 0 to 5,
   the name's digest 6 to 37, a space 38, and the content's digest starts at 39. */
static int Match(void *context, const char *text) {
  Search *search = (Search *)context;
  if (strncmp(text, "temporary ", 10) == 0 && strcmp(text + 10, search->digest) == 0) search->open = 1;
  if (strncmp(text, "released ", 9) == 0 && strcmp(text + 9, search->digest) == 0) search->open = 0;
  if (search->content && strncmp(text, "aside ", 6) == 0 && strncmp(text + 6, search->digest, 32) == 0 &&
      text[38] == ' ' && strcmp(text + 39, search->content) == 0)
    search->open = 1;
  return 1;
}

int qv_temporary_is_ours(const wchar_t *path) {
  char text[64];
  Search search;
  if (!Record(path, "", text)) return 0;
  search.digest = text + 1;
  search.content = NULL;
  search.open = 0;
  /* When the records cannot be read the answer is no, the same as for a file without a record. */
  return qv_state_read(path, Match, &search) == 0 && search.open;
}

DWORD qv_aside_begin(const wchar_t *aside_path, const wchar_t *content_path) {
  char text[96], content[QV_DIGEST_TEXT];
  DWORD error;
  if (!Record(aside_path, "aside", text)) return ERROR_NOT_ENOUGH_MEMORY;
  if ((error = qv_file_digest(content_path, content)) != 0) return error;
  strcat(text, " ");
  strcat(text, content);
  return qv_state_append(aside_path, text);
}

int qv_aside_is_ours(const wchar_t *aside_path) {
  char text[64], content[QV_DIGEST_TEXT];
  Search search;
  /* The content is digested afresh, so a file edited since it was set aside no longer matches its
     aside record. */
  if (!Record(aside_path, "", text) || qv_file_digest(aside_path, content) != 0) return 0;
  search.digest = text + 1;
  search.content = content;
  search.open = 0;
  return qv_state_read(aside_path, Match, &search) == 0 && search.open;
}

DWORD qv_set_aside(const wchar_t *target, wchar_t **aside) {
  static const wchar_t kSuffix[] = L".quorvane-previous";
  uint64_t identity = 0;
  wchar_t *stem, *name, hex[17];
  size_t length;
  DWORD error;
  *aside = NULL;
  if ((error = qv_read_identity(target, &identity)) != 0)
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
  if ((stem = qv_side_stem(target)) == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  length = wcslen(stem);
  name = (wchar_t *)malloc((length + 1 + 16 + sizeof kSuffix / sizeof kSuffix[0]) * sizeof(wchar_t));
  if (name == NULL) {
    free(stem);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  qv_identity_text(identity, hex);
  wmemcpy(name, stem, length);
  name[length] = L'.';
  /* For a stem of 8 characters the dot stands at 8, the digits at 9 to 24 and the suffix from 25;
     copying the suffix also brings the terminator. */
  wmemcpy(name + length + 1, hex, 16);
  wcscpy(name + length + 17, kSuffix);
  free(stem);
  /* Unrecorded (a state file that is not ours, say), it is known by its name's identity alone. */
  qv_aside_begin(name, target);
  /* No replace flag is given, so a file already standing at the new name makes the move fail
     instead of being overwritten. */
  if (!MoveFileExW(target, name, MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    free(name);
    return error;
  }
  *aside = name;
  return 0;
}

/* Whether another live run holds target's lock (SongLock.h: TARGET.quorvane-busy, opened without
 * sharing while a tool works on the song). */
static int InWork(const wchar_t *target) {
  static const wchar_t kSuffix[] = L".quorvane-busy";
  wchar_t *stem = qv_side_stem(target), *lock;
  HANDLE file;
  int busy = 0;
  if (stem == NULL) return 0;
  lock = (wchar_t *)malloc((wcslen(stem) + sizeof kSuffix / sizeof kSuffix[0]) * sizeof(wchar_t));
  if (lock) {
    wcscpy(lock, stem);
    wcscat(lock, kSuffix);
    /* A lock that opens has no live holder, and a missing one gives a different error, so both
       count as free. */
    file = CreateFileW(lock, GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (file != INVALID_HANDLE_VALUE)
      CloseHandle(file);
    else
      busy = GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_ACCESS_DENIED;
    free(lock);
  }
  free(stem);
  return busy;
}

DWORD qv_set_aside_matches(const wchar_t *pattern, void (*told)(void *context, const wchar_t *aside), void *context) {
  size_t folder = wcslen(pattern), count = 0, capacity = 0, i;
  wchar_t **matches = NULL, *aside;
  WIN32_FIND_DATAW entry;
  HANDLE search;
  DWORD first = 0, error;
  while (folder > 0 && pattern[folder - 1] != L'\\' && pattern[folder - 1] != L'/' && pattern[folder - 1] != L':') --folder;
  /* Listed first: renaming while the folder is listed may list a file twice. */
  if ((search = FindFirstFileW(pattern, &entry)) == INVALID_HANDLE_VALUE) return 0;
  /* The continue below jumps to the loop's condition, so a folder is passed over and the search
     still advances. */
  do {
    wchar_t *path, **grown;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (count == capacity) {
      capacity = capacity ? 2 * capacity : 8;
      grown = (wchar_t **)realloc(matches, capacity * sizeof *matches);
      if (grown == NULL) break;
      matches = grown;
    }
    /* The search yields bare names, so the pattern's folder part goes back in front: "x\*.ogg" and
       "a.ogg" give "x\a.ogg". */
    path = (wchar_t *)malloc((folder + wcslen(entry.cFileName) + 1) * sizeof(wchar_t));
    if (path == NULL) break;
    wmemcpy(path, pattern, folder);
    wcscpy(path + folder, entry.cFileName);
    matches[count++] = path;
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  for (i = 0; i < count; ++i) {
    /* That run decides on it, and keeps it safe at every step. */
    if (InWork(matches[i])) {
      free(matches[i]);
      continue;
    }
    /* One failure does not stop the rest. A file that vanished after the listing gives 0 with a
       NULL aside, so it is neither told nor counted as an error. */
    if ((error = qv_set_aside(matches[i], &aside)) != 0) {
      if (!first) first = error;
    } else if (aside) {
      if (told) told(context, aside);
      /* The name is gone once told returns, so a callback that wants to keep it must copy it. */
      free(aside);
    }
    free(matches[i]);
  }
  free(matches);
  return first;
}
