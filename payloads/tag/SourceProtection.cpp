/*
 * Makes a source file read-only until its conversion is confirmed, and records in a hidden note
 * beside it that the flag is tag.exe's own. The note holds the file's identity, so one left over
 * from another file of the same name can be told apart. Protect writes the note before it sets the
 * flag, and Release clears the flag before it removes the note, so a run broken off in between
 * leaves a note without a flag rather than a flag nobody accounts for. Release acts only if
 * Protect found or made the flag ours.
 */
#include "SourceProtection.h"

#include "ConsoleText.h"
#include "FileIdentity.h"
#include "Handles.h"
#include "TestSeam.h"

#include <windows.h>

#include <cstring>

namespace tagtool {
namespace {

using toolsupport::SystemErrorText;

// The note's first line names what it belongs to; the rest is for a curious user.
const char kMagic[] = "QUORVANE-READONLY ";
const char kExplanation[] =
    "\r\ntag.exe made the file beside this one read-only until its conversion is confirmed.\r\n";

// Stale is a well-formed note for another identity. Foreign also covers a note that cannot be
// opened or read, so that it is not overwritten.
enum class Note { None, Matching, Stale, Foreign };

Note ReadNote(const std::wstring& path, uint64_t identity) {
  winapi::WinHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Note::None : Note::Foreign;
  }
  // The magic without its terminating zero, then 16 identity characters: 18 + 16 = 34 bytes. A
  // shorter file is Foreign; the explanation after them is not read.
  char text[sizeof kMagic - 1 + 16];
  DWORD got = 0;
  if (!ReadFile(file.Get(), text, sizeof text, &got, nullptr) || got != sizeof text ||
      std::memcmp(text, kMagic, sizeof kMagic - 1) != 0)
    return Note::Foreign;
  uint64_t recorded = 0;
  const std::wstring digits(text + sizeof kMagic - 1, text + sizeof text);
  if (!toolsupport::ParseIdentity(digits, recorded)) return Note::Foreign;
  return recorded == identity ? Note::Matching : Note::Stale;
}

bool RemoveNote(const std::wstring& path) {
  // Windows refuses to delete a read-only file, so the attributes are reset first. A note already
  // gone counts as removed.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

DWORD WriteNote(const std::wstring& path, uint64_t identity, bool replace) {
  // CREATE_NEW fails if a file of that name has appeared since ReadNote looked, so it is not
  // overwritten. An existing hidden note can be replaced only because the hidden attribute is
  // given here too.
  winapi::WinHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, replace ? CREATE_ALWAYS : CREATE_NEW,
                                     FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!file.IsValid()) return GetLastError();
  std::string text = kMagic;
  for (wchar_t c : toolsupport::IdentityText(identity)) text += static_cast<char>(c);
  text += kExplanation;
  DWORD written = 0;
  // Flushed so that the note is on disk before the caller sets the flag.
  if (!WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size() || !FlushFileBuffers(file.Get())) {
    // The error is saved before other calls can change it, and the handle, which shares nothing,
    // must close before the delete can work. A short write may leave no error code, hence the
    // substitute.
    const DWORD error = GetLastError();
    file.Close();
    DeleteFileW(path.c_str());
    return error ? error : ERROR_WRITE_FAULT;
  }
  return file.Close() ? 0 : GetLastError();
}

}  // namespace

std::wstring ProtectionNoteName(const std::wstring& source) { return source + L".quorvane-readonly"; }

SourceProtection::Outcome SourceProtection::Protect(std::wstring& error) {
  const std::wstring note = ProtectionNoteName(source_);
  const DWORD attributes = GetFileAttributesW(source_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    error = L"cannot make it read-only: " + SystemErrorText(code);
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Outcome::NoFile : Outcome::Failed;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = L"cannot make it read-only: it is a folder";
    return Outcome::NoFile;
  }
  uint64_t identity = 0;
  if (const DWORD code = toolsupport::ReadIdentity(source_, identity)) {
    error = L"cannot make it read-only: " + SystemErrorText(code);
    return Outcome::Failed;
  }
  const Note found = ReadNote(note, identity);
  // Already read-only. A matching note means an earlier run of tag.exe set the flag, so Release
  // may clear it; otherwise it is the user's and stays.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ours_ = found == Note::Matching;
    usersOwn_ = !ours_;
    if (found == Note::Stale) RemoveNote(note);
    return Outcome::Protected;
  }
  if (found == Note::Foreign) {
    error = L"cannot make it read-only: a file that is not tag.exe's note is named " + note +
            L", so the flag could not be noted as tag.exe's";
    return Outcome::Failed;
  }
  if (const DWORD code = WriteNote(note, identity, found != Note::None)) {
    error = L"cannot make it read-only: its note " + note + L" cannot be written (" + SystemErrorText(code) + L")";
    return Outcome::Failed;
  }
  toolsupport::StopIfAsked(L"protect-noted");
  // A share may take the request and still leave the flag unset: only what reads back counts.
  SetLastError(0);
  bool set = !toolsupport::FailIfAsked(L"protect") &&
             SetFileAttributesW(source_.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
  if (set) {
    const DWORD now = GetFileAttributesW(source_.c_str());
    set = now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_READONLY);
  }
  if (!set) {
    // Code 0 means that the call reported success but the flag did not read back, which is told as
    // access denied.
    const DWORD code = GetLastError();
    error = L"cannot make it read-only: " + SystemErrorText(code ? code : ERROR_ACCESS_DENIED);
    RemoveNote(note);
    return Outcome::Failed;
  }
  ours_ = true;
  return Outcome::Protected;
}

bool SourceProtection::Release(std::wstring& error) {
  if (!ours_) return true;
  const std::wstring note = ProtectionNoteName(source_);
  const DWORD attributes = GetFileAttributesW(source_.c_str());
  // If the source is gone or no longer read-only, only the note is left to remove.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !SetFileAttributesW(source_.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    error = L"cannot clear its read-only flag: " + SystemErrorText(GetLastError());
    return false;
  }
  if (!RemoveNote(note)) {
    error = L"cannot remove " + note + L": " + SystemErrorText(GetLastError());
    return false;
  }
  // Cleared only after both steps, so a failed Release can be called again.
  ours_ = false;
  return true;
}

}  // namespace tagtool
