/*
 * Turns the results of the protect and release calls into outcomes and user messages. Both calls
 * get the same state_, and on failure Explain words the message from it, so that must happen
 * before another call can change it.
 */
#include "SourceProtection.h"

#include "ConsoleText.h"
#include "SongLinks.h"

#include <cstdlib>

namespace tagtool {
namespace {

using toolsupport::SystemErrorText;

// What the user is told when protecting failed.
std::wstring Explain(const std::wstring& source, const qv_protection& state) {
  // Opens only the messages about setting the flag; the link, clearing and note-removal cases
  // return text without it.
  const std::wstring reason = L"cannot make it read-only: ";
  switch (state.failure) {
    case QV_FAILED_FOLDER:
      return reason + L"it is a folder";
    case QV_FAILED_LINK:
      return L"left alone, as " + std::wstring(qv_link_reason(static_cast<qv_link>(state.link)));
    case QV_FAILED_FOREIGN_NOTE:
      return reason + L"a file that is not tag.exe's note is named " + ProtectionNoteName(source) +
             L", so the flag could not be noted as tag.exe's";
    case QV_FAILED_NOTE:
      return reason + L"its note " + ProtectionNoteName(source) + L" cannot be written (" +
             SystemErrorText(state.code) + L")";
    case QV_FAILED_CLEAR:
      return L"cannot clear its read-only flag: " + SystemErrorText(state.code);
    case QV_FAILED_NOTE_REMOVAL:
      return L"cannot remove " + ProtectionNoteName(source) + L": " + SystemErrorText(state.code);
    default:
      return reason + SystemErrorText(state.code);
  }
}

}  // namespace

std::wstring ProtectionNoteName(const std::wstring& source) {
  wchar_t* name = qv_protection_note_name(source.c_str());
  // Copied before the buffer is freed. A null result falls back to the plain suffix, so x.mp3
  // gives x.mp3.quorvane-readonly, and free(nullptr) does nothing.
  const std::wstring text = name ? name : source + L".quorvane-readonly";
  std::free(name);
  return text;
}

SourceProtection::Outcome SourceProtection::Protect(std::wstring& error) {
  switch (qv_protect(source_.c_str(), &state_)) {
    case QV_PROTECTED:
      return Outcome::Protected;
    case QV_NO_FILE:
      error = Explain(source_, state_);
      return Outcome::NoFile;
    case QV_UNPROTECTED:
      // Leaving the switch here means an unlisted result also ends as Failed, not as protected.
      break;
  }
  error = Explain(source_, state_);
  return Outcome::Failed;
}

bool SourceProtection::Release(std::wstring& error) {
  // On success error keeps whatever the caller had in it.
  if (qv_release(source_.c_str(), &state_)) return true;
  error = Explain(source_, state_);
  return false;
}

}  // namespace tagtool
