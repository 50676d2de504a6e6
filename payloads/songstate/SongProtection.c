#include "SongProtection.h"

#include "SongCase.h"

#include "ConversionProof.h"
#include "SongIdentity.h"
#include "SongLinks.h"
#include "SongSeam.h"
#include "Temporaries.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* The note's first line names what it belongs to; the rest is for a curious user. */
static const char kMagic[] = "QUORVANE-READONLY ";
static const char kExplanation[] =
    "\r\nQuorvane made the file beside this one read-only until its conversion is confirmed.\r\n";

enum Note { NOTE_NONE, NOTE_MATCHING, NOTE_STALE, NOTE_FOREIGN };

/* The note's first line: the magic, the identity and (since the tools began to share it) the
 * digest of the file's content, by which a note made stale by a copy of the folder (new file IDs
 * and times) is still known as the note of this very file. */
static enum Note ReadNote(const wchar_t *path, uint64_t identity, const wchar_t *source) {
  char text[sizeof kMagic - 1 + 16 + 1 + 32];
  wchar_t digits[16];
  DWORD got = 0;
  uint64_t recorded = 0;
  size_t i;
  int read;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NOTE_NONE : NOTE_FOREIGN;
  }
  read = ReadFile(file, text, sizeof text, &got, NULL) && got >= sizeof kMagic - 1 + 16;
  CloseHandle(file);
  if (!read || memcmp(text, kMagic, sizeof kMagic - 1) != 0) return NOTE_FOREIGN;
  for (i = 0; i < 16; ++i) digits[i] = (unsigned char)text[sizeof kMagic - 1 + i];
  if (!qv_parse_identity(digits, 16, &recorded)) return NOTE_FOREIGN;
  if (recorded == identity) return NOTE_MATCHING;
  if (source && got == sizeof text && text[sizeof kMagic - 1 + 16] == ' ') {
    char now[QV_DIGEST_TEXT];
    if (qv_file_digest(source, now) == 0 && memcmp(now, text + sizeof kMagic - 1 + 17, 32) == 0) return NOTE_MATCHING;
  }
  return NOTE_STALE;
}

static int RemoveNote(const wchar_t *path) {
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

static DWORD WriteNote(const wchar_t *path, uint64_t identity, const wchar_t *source, int replace) {
  char text[sizeof kMagic - 1 + 16 + 1 + 32 + sizeof kExplanation];
  char digest[QV_DIGEST_TEXT];
  wchar_t digits[17];
  DWORD written = 0, error;
  size_t i, length = 0;
  HANDLE file;
  if ((error = qv_file_digest(source, digest)) != 0) return error;
  file = CreateFileW(path, GENERIC_WRITE, 0, NULL, replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, NULL);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  qv_identity_text(identity, digits);
  memcpy(text, kMagic, sizeof kMagic - 1);
  length = sizeof kMagic - 1;
  for (i = 0; i < 16; ++i) text[length++] = (char)digits[i];
  text[length++] = ' ';
  memcpy(text + length, digest, 32);
  length += 32;
  memcpy(text + length, kExplanation, sizeof kExplanation - 1);
  length += sizeof kExplanation - 1;
  if (!WriteFile(file, text, (DWORD)length, &written, NULL) || written != length || !FlushFileBuffers(file)) {
    error = GetLastError();
    CloseHandle(file);
    DeleteFileW(path);
    return error ? error : ERROR_WRITE_FAULT;
  }
  return CloseHandle(file) ? 0 : GetLastError();
}

static qv_protect_outcome Fail(qv_protection *state, qv_protect_failure failure, DWORD code,
                               qv_protect_outcome outcome) {
  state->failure = failure;
  state->code = code;
  return outcome;
}

static wchar_t *NoteOf(wchar_t *stem) {
  static const wchar_t kSuffix[] = L".quorvane-readonly";
  wchar_t *name;
  size_t length;
  if (stem == NULL) return NULL;
  length = wcslen(stem);
  name = (wchar_t *)malloc((length + sizeof kSuffix / sizeof kSuffix[0]) * sizeof(wchar_t));
  if (name) {
    memcpy(name, stem, length * sizeof(wchar_t));
    memcpy(name + length, kSuffix, sizeof kSuffix);
  }
  free(stem);
  return name;
}

/* Song.mp3 beside song.mp3 (a folder where case matters, SongCase.h): Windows' lookups take one's
 * note for the other's whenever only one exists, so each gets a note under its own alias, and
 * keeps it once the other has gone. A note that stands under the plain name exactly still counts. */
wchar_t *qv_protection_note_name(const wchar_t *source) {
  wchar_t *stem = qv_side_stem(source), *plain, *alias;
  if (stem == NULL || wcscmp(stem, source) != 0) return NoteOf(stem);
  plain = NoteOf(stem);
  alias = NoteOf(qv_case_alias(source));
  if (plain && alias) {
    const int aliased = GetFileAttributesW(alias) != INVALID_FILE_ATTRIBUTES;
    const int plainStands = GetFileAttributesW(plain) != INVALID_FILE_ATTRIBUTES && !qv_case_variant(plain, NULL, 0);
    if (aliased || (!plainStands && qv_case_twin(source))) {
      free(plain);
      return alias;
    }
  }
  free(alias);
  return plain;
}

static qv_protect_outcome ProtectOnce(const wchar_t *source, qv_protection *state);

qv_protect_outcome qv_protect(const wchar_t *source, qv_protection *state) {
  /* lame.exe and oggenc.exe start together in the script's pipe and may both find the song
   * unprotected: the one whose new note finds the other's there takes it from the top. */
  qv_protect_outcome outcome = ProtectOnce(source, state);
  if (outcome == QV_UNPROTECTED && state->failure == QV_FAILED_NOTE &&
      (state->code == ERROR_FILE_EXISTS || state->code == ERROR_ALREADY_EXISTS)) {
    Sleep(10);
    outcome = ProtectOnce(source, state);
  }
  return outcome;
}

static qv_protect_outcome ProtectOnce(const wchar_t *source, qv_protection *state) {
  wchar_t *note;
  DWORD attributes, code, now;
  uint64_t identity = 0;
  enum Note found;
  int set;
  memset(state, 0, sizeof *state);
  attributes = GetFileAttributesW(source);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    code = GetLastError();
    return Fail(state, QV_FAILED_ATTRIBUTES, code,
                code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? QV_NO_FILE : QV_UNPROTECTED);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(state, QV_FAILED_FOLDER, 0, QV_NO_FILE);
  {
    const qv_link link = qv_linked(source);
    if (link == QV_SYMBOLIC_LINK || link == QV_HARD_LINK) {
      state->link = (int)link;
      return Fail(state, QV_FAILED_LINK, 0, QV_UNPROTECTED);
    }
  }
  if ((code = qv_read_identity(source, &identity)) != 0)
    return Fail(state, QV_FAILED_IDENTITY, code, QV_UNPROTECTED);
  note = qv_protection_note_name(source);
  if (note == NULL) return Fail(state, QV_FAILED_NOTE, ERROR_NOT_ENOUGH_MEMORY, QV_UNPROTECTED);
  found = ReadNote(note, identity, (attributes & FILE_ATTRIBUTE_READONLY) ? source : NULL);
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    state->ours = found == NOTE_MATCHING;
    state->users_own = !state->ours;
    if (found == NOTE_STALE) RemoveNote(note);
    free(note);
    return QV_PROTECTED;
  }
  if (found == NOTE_FOREIGN) {
    free(note);
    return Fail(state, QV_FAILED_FOREIGN_NOTE, 0, QV_UNPROTECTED);
  }
  if ((code = WriteNote(note, identity, source, found != NOTE_NONE)) != 0) {
    free(note);
    return Fail(state, QV_FAILED_NOTE, code, QV_UNPROTECTED);
  }
  qv_stop_if_asked(L"protect-noted");
  /* A share may take the request and still leave the flag unset: only what reads back counts. */
  SetLastError(0);
  set = !qv_fail_if_asked(L"protect") && SetFileAttributesW(source, attributes | FILE_ATTRIBUTE_READONLY);
  code = GetLastError();
  if (set) {
    now = GetFileAttributesW(source);
    set = now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_READONLY);
  }
  if (!set) {
    RemoveNote(note);
    free(note);
    return Fail(state, QV_FAILED_FLAG, code ? code : ERROR_ACCESS_DENIED, QV_UNPROTECTED);
  }
  free(note);
  state->ours = 1;
  state->made_read_only = 1;
  return QV_PROTECTED;
}

int qv_release(const wchar_t *source, qv_protection *state) {
  wchar_t *note;
  DWORD attributes;
  if (!state->ours) return 1;
  attributes = GetFileAttributesW(source);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !SetFileAttributesW(source, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    state->failure = QV_FAILED_CLEAR;
    state->code = GetLastError();
    return 0;
  }
  note = qv_protection_note_name(source);
  if (note == NULL || !RemoveNote(note)) {
    state->failure = QV_FAILED_NOTE_REMOVAL;
    state->code = note == NULL ? ERROR_NOT_ENOUGH_MEMORY : GetLastError();
    free(note);
    return 0;
  }
  free(note);
  state->ours = 0;
  return 1;
}
