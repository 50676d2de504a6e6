#include "ConversionProof.h"

#include "FolderState.h"
#include "LoopProtection.h"
#include "NameMatch.h"
#include "NameMatchWindows.h"
#include "RunRecord.h"
#include "SongConsole.h"
#include "SongLinks.h"
#include "SongProtection.h"
#include "SongSeam.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* The last file digested by this process, with what identified it then (size and times): a tool
 * asks for the same MP3's digest more than once (its note, its record), and an MP3 is several
 * megabytes. A check that the file did not change meanwhile reads it anew (qv_lame_end). */
static struct {
  wchar_t *path;
  WIN32_FILE_ATTRIBUTE_DATA info;
  char digest[QV_DIGEST_TEXT];
} g_last;

static int SameInfo(const WIN32_FILE_ATTRIBUTE_DATA *a, const WIN32_FILE_ATTRIBUTE_DATA *b) {
  return a->nFileSizeLow == b->nFileSizeLow && a->nFileSizeHigh == b->nFileSizeHigh &&
         a->ftLastWriteTime.dwLowDateTime == b->ftLastWriteTime.dwLowDateTime &&
         a->ftLastWriteTime.dwHighDateTime == b->ftLastWriteTime.dwHighDateTime &&
         a->ftCreationTime.dwLowDateTime == b->ftCreationTime.dwLowDateTime &&
         a->ftCreationTime.dwHighDateTime == b->ftCreationTime.dwHighDateTime;
}

static DWORD DigestOf(const wchar_t *path, char digest[QV_DIGEST_TEXT]);

DWORD qv_file_digest(const wchar_t *path, char digest[QV_DIGEST_TEXT]) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  DWORD error;
  const int known = GetFileAttributesExW(path, GetFileExInfoStandard, &info);
  if (known && g_last.path && wcscmp(g_last.path, path) == 0 && SameInfo(&g_last.info, &info)) {
    memcpy(digest, g_last.digest, QV_DIGEST_TEXT);
    return 0;
  }
  if ((error = DigestOf(path, digest)) != 0 || !known) return error;
  free(g_last.path);
  g_last.path = (wchar_t *)malloc((wcslen(path) + 1) * sizeof(wchar_t));
  if (g_last.path) {
    wcscpy(g_last.path, path);
    g_last.info = info;
    memcpy(g_last.digest, digest, QV_DIGEST_TEXT);
  }
  return 0;
}

static DWORD DigestOf(const wchar_t *path, char digest[QV_DIGEST_TEXT]) {
  enum { kChunk = 1 << 16 };
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  unsigned char *buffer;
  qv_digest state;
  DWORD got = 0, error = 0;
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  buffer = (unsigned char *)malloc(kChunk);
  if (buffer == NULL) {
    CloseHandle(file);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  qv_digest_init(&state);
  for (;;) {
    if (!ReadFile(file, buffer, kChunk, &got, NULL)) {
      error = GetLastError();
      break;
    }
    if (got == 0) break;
    qv_digest_add(&state, buffer, got);
  }
  free(buffer);
  CloseHandle(file);
  if (!error) qv_digest_text(&state, digest);
  return error;
}

/* Appends " " and a digest or a number to text; the C runtime of old Windows has no %llu. */
static char *Field(char *end, const char *digest) {
  *end++ = ' ';
  memcpy(end, digest, 32);
  end[32] = 0;
  return end + 32;
}

static char *Decimal(char *end, unsigned long long value) {
  char digits[24];
  int n = 0;
  do digits[n++] = (char)('0' + value % 10);
  while ((value /= 10) != 0);
  *end++ = ' ';
  while (n > 0) *end++ = digits[--n];
  *end = 0;
  return end;
}

DWORD qv_record_decoded(const wchar_t *mp3, const char *mp3_digest, const qv_decoded *decoded) {
  char text[QV_RECORD_MAX] = "decoded";
  char *end = Field(Field(text + 7, mp3_digest), decoded->pcm);
  end = Decimal(Decimal(Decimal(end, decoded->frames), (unsigned)decoded->rate), (unsigned)decoded->channels);
  return qv_state_append(mp3, text);
}

DWORD qv_record_encoded(const wchar_t *ogg, const char *audio_digest, const char *pcm_digest, uint64_t frames) {
  char text[QV_RECORD_MAX] = "encoded";
  Decimal(Field(Field(text + 7, audio_digest), pcm_digest), frames);
  return qv_state_append(ogg, text);
}

typedef struct Search {
  const char *kind;
  const char *key;
  const char *pcm; /* encoded: the PCM digest it must name */
  qv_decoded *decoded;
  int found;
} Search;

/* " <decimal digits>" at *at, moved past. */
static int Number(const char **at, unsigned long long *value) {
  const char *p = *at;
  unsigned long long n = 0;
  if (*p++ != ' ' || *p < '0' || *p > '9') return 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (n > (~0ull - 9) / 10) return 0;
    n = n * 10 + (unsigned)(*p - '0');
  }
  *at = p;
  *value = n;
  return 1;
}

static int Match(void *context, const char *text) {
  Search *search = (Search *)context;
  const size_t kind = strlen(search->kind);
  const char *key = text + kind + 1, *pcm = key + 33;
  if (strncmp(text, search->kind, kind) != 0 || text[kind] != ' ') return 1;
  if (strlen(key) < 66 || !qv_is_digest_text(key) || !qv_is_digest_text(pcm)) return 1;
  if (search->key && memcmp(key, search->key, 32) != 0) return 1;
  if (search->decoded) {
    unsigned long long frames = 0, rate = 0, channels = 0;
    const char *at = pcm + 32;
    if (!Number(&at, &frames) || !Number(&at, &rate) || !Number(&at, &channels) || *at != 0 || rate > 0x7FFFFFFF ||
        channels > 255)
      return 1;
    memcpy(search->decoded->pcm, pcm, 32);
    search->decoded->pcm[32] = 0;
    search->decoded->frames = frames;
    search->decoded->rate = (int)rate;
    search->decoded->channels = (int)channels;
    search->found = 1;
    return 1; /* the last one counts */
  }
  if (memcmp(pcm, search->pcm, 32) == 0) {
    search->found = 1;
    return 0;
  }
  return 1;
}

int qv_find_decoded(const wchar_t *mp3, const char *mp3_digest, qv_decoded *decoded, DWORD *error) {
  Search search = {"decoded", mp3_digest, NULL, decoded, 0};
  *error = qv_state_read(mp3, Match, &search);
  return search.found;
}

int qv_find_encoded(const wchar_t *ogg, const char *audio_digest, const char *pcm_digest, DWORD *error) {
  Search search = {"encoded", audio_digest, pcm_digest, NULL, 0};
  *error = qv_state_read(ogg, Match, &search);
  return search.found;
}

int qv_find_encoded_pcm(const wchar_t *ogg, const char *pcm_digest) {
  Search search = {"encoded", NULL, pcm_digest, NULL, 0};
  return qv_state_read(ogg, Match, &search) == 0 && search.found;
}

/* The user's own read-only MP3 ------------------------------------------------------------------ */

DWORD qv_record_accepted(const wchar_t *mp3, const char *mp3_digest, const wchar_t *ogg) {
  char text[QV_RECORD_MAX] = "accepted", ogg_digest[QV_DIGEST_TEXT];
  WIN32_FILE_ATTRIBUTE_DATA info;
  const DWORD error = DigestOf(ogg, ogg_digest);
  if (error) return error;
  if (!GetFileAttributesExW(ogg, GetFileExInfoStandard, &info)) return GetLastError();
  Decimal(Field(Field(text + 8, mp3_digest), ogg_digest),
          ((unsigned long long)info.nFileSizeHigh << 32) | info.nFileSizeLow);
  return qv_state_append(mp3, text);
}

int qv_users_read_only(const wchar_t *mp3) {
  const DWORD flags = GetFileAttributesW(mp3);
  qv_protection state;
  if (flags == INVALID_FILE_ATTRIBUTES || (flags & FILE_ATTRIBUTE_DIRECTORY) || !(flags & FILE_ATTRIBUTE_READONLY))
    return 0;
  memset(&state, 0, sizeof state);
  /* Read-only already, so this changes no flag: it tells the user's flag from ours by the note. */
  return qv_protect(mp3, &state) == QV_PROTECTED && state.users_own;
}

int qv_made_and_users_read_only(const wchar_t *mp3, const char *mp3_digest, const wchar_t *ogg) {
  char digest[QV_DIGEST_TEXT], ogg_digest[QV_DIGEST_TEXT];
  const DWORD flags = GetFileAttributesW(ogg);
  Search search = {"accepted", NULL, ogg_digest, NULL, 0};
  if (flags == INVALID_FILE_ATTRIBUTES || (flags & FILE_ATTRIBUTE_DIRECTORY) || !qv_users_read_only(mp3)) return 0;
  if (mp3_digest == NULL) {
    if (qv_file_digest(mp3, digest) != 0) return 0;
    mp3_digest = digest;
  }
  /* The Ogg is read anew: tag.exe gives it its MP3's time, and an editor may keep its size. */
  if (DigestOf(ogg, ogg_digest) != 0) return 0;
  search.key = mp3_digest;
  return qv_state_read(mp3, Match, &search) == 0 && search.found;
}

/* lame.exe's part ------------------------------------------------------------------------------ */

static struct {
  int active;
  wchar_t *mp3; /* the real file's name, as it is opened */
  char digest[QV_DIGEST_TEXT];
  qv_digest pcm;
} g_lame;

static void Say(const wchar_t *path, const wchar_t *what, DWORD code) {
  wchar_t reason[512], line[1600];
  reason[0] = 0;
  if (code) qv_error_text(code, reason, 512);
  _snwprintf(line, 1600, L"lame: %ls: %ls%ls%ls%ls\n", path, what, code ? L" (" : L"", reason, code ? L")" : L"");
  line[1599] = 0;
  qv_console_write(STD_ERROR_HANDLE, line, wcslen(line));
}

int qv_lame_begin(const wchar_t *argument) {
  nm_result result;
  DWORD error;
  qv_link link;
  wchar_t *ogg;
  memset(&g_lame, 0, sizeof g_lame);
  qv_run_song_begin(argument, L"lame"); /* the run's progress line comes first */
  qv_protect_loop_argument(argument, qv_say_protection, (void *)L"lame");
  qv_stop_if_asked(L"protected");
  if (nm_windows_resolve(argument, NULL, &result) == NM_EXACT || result.outcome == NM_FOUND)
    g_lame.mp3 = nm_windows_open_name(result.path);
  nm_result_free(&result);
  if (g_lame.mp3 == NULL) return 0; /* the frontend says why it cannot open it */
  link = qv_linked(g_lame.mp3);
  if (link == QV_SYMBOLIC_LINK || link == QV_HARD_LINK) {
    free(g_lame.mp3); /* no record: nothing behind a link is converted (said above) */
    g_lame.mp3 = NULL;
    return 0;
  }
  if (link == QV_LINKED_FOLDER) {
    /* Behind a folder link no song is converted from here (tag.exe says so), and a link back to
     * a parent hands the same songs over again and again: decoding them would be all in vain. */
    free(g_lame.mp3);
    g_lame.mp3 = NULL;
    return 1;
  }
  if ((error = qv_file_digest(g_lame.mp3, g_lame.digest)) != 0) {
    Say(g_lame.mp3, L"cannot read it to record its decoding; its conversion will not be accepted", error);
    free(g_lame.mp3);
    g_lame.mp3 = NULL;
    return 0;
  }
  /* The user's read-only MP3 whose Ogg beside it is its accepted conversion: del cannot remove
   * it, so every run would decode it again for nothing. tag.exe says so. */
  ogg = (wchar_t *)malloc((wcslen(g_lame.mp3) + 5) * sizeof(wchar_t));
  if (ogg != NULL) {
    wmemcpy(ogg, g_lame.mp3, nm_stem_length(g_lame.mp3));
    wcscpy(ogg + nm_stem_length(g_lame.mp3), L".ogg");
    if (qv_made_and_users_read_only(g_lame.mp3, g_lame.digest, ogg)) {
      free(ogg);
      free(g_lame.mp3);
      g_lame.mp3 = NULL;
      return 1;
    }
    free(ogg);
  }
  qv_digest_init(&g_lame.pcm);
  g_lame.active = 1;
  return 0;
}

void qv_lame_pcm(const void *data, size_t size) {
  if (g_lame.active) qv_digest_add(&g_lame.pcm, data, size);
}

void qv_lame_end(int complete, unsigned long long frames, int rate, int channels) {
  qv_decoded decoded;
  DWORD error;
  char now[QV_DIGEST_TEXT];
  if (!g_lame.active) return;
  g_lame.active = 0;
  qv_stop_if_asked(L"decoded");
  /* Only a decoding of the whole file, as it still is, vouches for anything. Read-only all along
   * (protected before the decoding began), it cannot have changed; otherwise it is read anew, as
   * a rewrite may keep its size and time. */
  {
    const DWORD flags = GetFileAttributesW(g_lame.mp3);
    const int kept = flags != INVALID_FILE_ATTRIBUTES && (flags & FILE_ATTRIBUTE_READONLY);
    if (complete && (kept ? qv_file_digest(g_lame.mp3, now) : DigestOf(g_lame.mp3, now)) != 0) complete = 0;
  }
  if (complete && memcmp(now, g_lame.digest, 32) == 0) {
    qv_digest_text(&g_lame.pcm, decoded.pcm);
    decoded.frames = frames;
    decoded.rate = rate;
    decoded.channels = channels;
    if ((error = qv_record_decoded(g_lame.mp3, g_lame.digest, &decoded)) != 0)
      Say(g_lame.mp3, L"cannot record its decoding in " QV_STATE_NAME L"; its conversion will not be accepted", error);
  }
  qv_stop_if_asked(L"recorded");
  free(g_lame.mp3);
  g_lame.mp3 = NULL;
}
