/*
 * Turns one name from the script's loop into files made read-only, and falls back on moving Oggs
 * away when that does not succeed. qv_protect_loop_argument feeds the wildcard matches and then
 * the resolver's answer to ProtectOne, whose 0 results gather in one flag. That flag decides
 * whether SetOggsAside runs. What happened goes to the caller's report function; qv_say_protection
 * is one that writes it as a line on standard error.
 */
#include "LoopProtection.h"

#include "NameMatch.h"
#include "NameMatchWindows.h"
#include "SongConsole.h"
#include "SongLinks.h"
#include "Temporaries.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* Returns 1 when del has nothing to take here: the file is read-only, was made so now, or is gone.
   Running out of memory gives 0 with no report, so the caller still sets the Oggs aside. */
static int ProtectOne(const wchar_t *path, qv_loop_reason reason, qv_protect_report report, void *context) {
  qv_protection state;
  wchar_t *open = nm_windows_open_name(path);
  qv_protect_outcome outcome;
  DWORD attributes;
  if (open == NULL) return 0;
  /* Read-only already (by one of our tools that ran first, or by the user): del cannot remove
   * it, and whether the flag is ours is tag.exe's question when it releases the song. */
  attributes = GetFileAttributesW(open);
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      (attributes & FILE_ATTRIBUTE_READONLY)) {
    free(open);
    return 1;
  }
  /* A file link is left alone (qv_protect fails with QV_FAILED_LINK). */
  outcome = qv_protect(open, &state);
  /* Gone meanwhile (another run of the script converted it, and its del removed it): del has
   * nothing left to remove. */
  if (outcome == QV_UNPROTECTED && GetFileAttributesW(open) == INVALID_FILE_ATTRIBUTES &&
      GetLastError() == ERROR_FILE_NOT_FOUND) {
    /* The error read is that of the GetFileAttributesW call just before it; an error other than
       not found falls through and counts as a failure. */
    free(open);
    return 1;
  }
  free(open);
  if (report && (outcome == QV_UNPROTECTED || state.made_read_only)) report(context, path, reason, outcome, &state);
  return outcome != QV_UNPROTECTED;
}

/* Every file that the pattern matches for "del", found the way del finds it. */
static int ProtectMatches(const wchar_t *pattern, qv_protect_report report, void *context) {
  const size_t length = wcslen(pattern);
  size_t folder = length;
  WIN32_FIND_DATAW found;
  HANDLE search;
  int all = 1;
  /* FindFirstFileW gives back bare names, so the pattern's folder is kept, separator included: for
     music\a?.mp3 folder ends at 6, and a match ab.mp3 needs 6 + 6 + 1 = 13 characters. */
  while (folder > 0 && pattern[folder - 1] != L'\\' && pattern[folder - 1] != L'/' && pattern[folder - 1] != L':')
    --folder;
  search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 1;
  do {
    wchar_t *path;
    const size_t name = wcslen(found.cFileName);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    path = (wchar_t *)malloc((folder + name + 1) * sizeof(wchar_t));
    if (path == NULL) {
      all = 0;
      break;
    }
    memcpy(path, pattern, folder * sizeof(wchar_t));
    memcpy(path + folder, found.cFileName, (name + 1) * sizeof(wchar_t));
    /* ProtectOne stands left of && so that it still runs after an earlier file has failed. */
    all = ProtectOne(path, QV_AS_PATTERN, report, context) && all;
    free(path);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return all;
}

struct AsideReport {
  qv_protect_report report;
  void *context;
};

/* An Ogg moved away has no protection state of its own, so the report gets a zeroed one instead of
   uninitialised memory. */
static void ToldAside(void *context, const wchar_t *aside) {
  const struct AsideReport *to = (const struct AsideReport *)context;
  qv_protection state;
  memset(&state, 0, sizeof state);
  if (to->report) to->report(to->context, aside, QV_OGG_ASIDE, QV_PROTECTED, &state);
}

/* Replaces the extension but keeps wildcards in the stem, so a pattern for MP3s becomes the same
   pattern for Oggs; the 5 is .ogg and its terminator. */
static void SetOggsAside(const wchar_t *argument, qv_protect_report report, void *context) {
  const size_t stem = nm_stem_length(argument);
  wchar_t *ogg = (wchar_t *)malloc((stem + 5) * sizeof(wchar_t));
  struct AsideReport to;
  if (ogg == NULL) return;
  wmemcpy(ogg, argument, stem);
  wcscpy(ogg + stem, L".ogg");
  to.report = report;
  to.context = context;
  qv_set_aside_matches(ogg, ToldAside, &to);
  free(ogg);
}

/* The pattern goes first: a file that it made read-only is found so by the second pass, which then
   returns 1 without telling of it again. */
int qv_protect_loop_argument(const wchar_t *argument, qv_protect_report report, void *context) {
  nm_result result;
  int all = 1;
  size_t i;
  if (nm_has_wildcard(argument)) all = ProtectMatches(argument, report, context);
  switch (nm_windows_resolve_as_given(argument, NULL, &result)) {
    case NM_EXACT:
    case NM_FOUND:
      all = ProtectOne(result.path, QV_AS_SONG, report, context) && all;
      break;
    case NM_SEVERAL:
    case NM_NONE:
      for (i = 0; i < result.count; ++i) all = ProtectOne(result.candidates[i], QV_AS_UNCLEAR, report, context) && all;
      break;
    case NM_FAILED:
      all = 0;
      break;
  }
  nm_result_free(&result);
  if (!all) SetOggsAside(argument, report, context);
  return all;
}

void qv_say_protection(void *context, const wchar_t *path, qv_loop_reason reason, qv_protect_outcome outcome,
                       const qv_protection *state) {
  const wchar_t *why = reason == QV_AS_PATTERN  ? L", as the name that the script gave is a pattern that its del would apply to it"
                       : reason == QV_AS_UNCLEAR ? L", as it is not clear which file is meant"
                                                 : L"";
  wchar_t code[512], line[2048];
  code[0] = 0;
  /* Tested before the outcome, since ToldAside passes QV_PROTECTED and the line would otherwise
     say that the Ogg was made read-only. */
  if (reason == QV_OGG_ASIDE) {
    _snwprintf(line, 2048,
               L"%ls: %ls: set aside, so that the script's del does not remove a song that could not be protected; "
               L"the next run puts it back\n",
               (const wchar_t *)context, path);
    /* _snwprintf leaves no terminator when the text fills the buffer, so the last place is set by
       hand. */
    line[2047] = 0;
    qv_console_write(STD_ERROR_HANDLE, line, wcslen(line));
    return;
  }
  if (outcome == QV_PROTECTED) {
    if (reason == QV_AS_SONG) return;
    _snwprintf(line, 2048, L"%ls: %ls: made read-only%ls\n", (const wchar_t *)context, path, why);
  } else {
    if (state->failure == QV_FAILED_LINK) {
      _snwprintf(line, 2048, L"%ls: %ls: left alone, as %ls\n", (const wchar_t *)context, path,
                 qv_link_reason((qv_link)state->link));
      line[2047] = 0;
      qv_console_write(STD_ERROR_HANDLE, line, wcslen(line));
      return;
    }
    const wchar_t *what = state->failure == QV_FAILED_FOREIGN_NOTE
                              ? L"cannot make it read-only, as a file that is not ours holds the name of its note"
                              : state->failure == QV_FAILED_NOTE ? L"cannot make it read-only, as its note cannot be written"
                                                                 : L"cannot make it read-only";
    if (state->code) {
      code[0] = L' ', code[1] = L'(';
      qv_error_text(state->code, code + 2, 500);
      wcscat(code, L")");
    }
    _snwprintf(line, 2048, L"%ls: %ls: %ls%ls%ls\n", (const wchar_t *)context, path, what, code, why);
  }
  line[2047] = 0;
  qv_console_write(STD_ERROR_HANDLE, line, wcslen(line));
}
