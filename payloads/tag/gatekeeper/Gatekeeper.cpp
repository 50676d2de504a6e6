// The sequence, for SOURCE (x.mp3) and each FILE (x.ogg). Files beside them: PendingOutput.h (the
// earlier FILE set aside, oggenc's waiting result), SourceProtection.h (the note of our read-only
// flag), SongLock.h (the lock of a song in work).
//
//  1. lock     Hold FILE.quorvane-busy. Held by another live run: that run decides; this one
//              leaves the song alone and touches nothing (its own state is safe at every step).
//  2. protect  Make SOURCE read-only (note first, then flag), or find it so: lame.exe or
//              oggenc.exe, whichever ran first, may have done it (SongProtection.h). On failure
//              the song is not protected, and step 3 must keep "if EXIST" false instead. The
//              user's own read-only SOURCE whose FILE is its accepted conversion, as recorded
//              (ConversionProof.h), ends here: the Ogg is made, and the flag keeps the MP3.
//  3. aside    Protected: the earlier FILE, if oggenc set it aside, goes back under its name
//              (del cannot remove a read-only SOURCE). Not protected: FILE is set aside, so that
//              no FILE exists until one is accepted. On failure: said loudly (see there).
//  4. check    SOURCE must be whole MPEG audio, and the candidate (oggenc's waiting result, else
//              FILE, else the earlier file set aside) a whole Ogg Vorbis stream of exactly the
//              samples LAME decodes from it, proven encoded from the PCM that lame.exe decoded
//              from SOURCE (ConversionProof.h); neither may be a link. On failure: refuse.
//  5. tag      A working copy of the candidate gets SOURCE's tags, and is read back and checked
//              again. On failure: refuse.
//  6. accept   The waiting result goes, the copy is renamed onto FILE, the earlier file goes.
//     refuse   The waiting result goes; FILE keeps what it held (step 3).
//  7. release  Only when every FILE was accepted: SOURCE's flag of ours is cleared, so the
//              script's del can remove it. Otherwise SOURCE stays read-only.
// A run killed between any two steps leaves either no FILE (set aside, or never made) or a
// read-only SOURCE, or a confirmed FILE; the next run takes up from there.
#include "Gatekeeper.h"

#include "Conversion.h"
#include "ConversionProof.h"
#include "FileReplacement.h"
#include "FileTags.h"
#include "SongCase.h"
#include "SongLinks.h"
#include "PendingOutput.h"
#include "SongLock.h"
#include "SongReport.h"
#include "SourceProtection.h"
#include "TagWriting.h"
#include "TestSeam.h"
#include "WorkingCopy.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace tagtool {
namespace {

using toolsupport::ConsoleText;
using toolsupport::Sidecar;
using toolsupport::SongLock;
using toolsupport::StopIfAsked;
using toolsupport::SystemErrorText;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The words for why CheckConversion refused.
Reason Fault(const SourceAudio& audio) {
  switch (audio.fault) {
    case ConversionFault::NotOpened: return {Why::OggNotWhole, {}, audio.faultCode};
    case ConversionFault::NotWhole: return {Why::OggNotWhole};
    case ConversionFault::NotMpeg: return {Why::NotMpeg};
    case ConversionFault::OtherAudio: return {Why::OggOtherAudio};
    case ConversionFault::Length: return {Why::OggLength};
    case ConversionFault::NoDecodeRecord: return {Why::NoDecodeRecord};
    case ConversionFault::StateUnreadable: return {Why::StateUnreadable, {}, audio.faultCode};
    case ConversionFault::NoEncodeRecord: return {Why::NoEncodeRecord};
    case ConversionFault::None: break;
  }
  return {};
}

// What the check needs of SOURCE, read once.
struct Source {
  bool read = false;
  std::wstring error;
  Reason reason;  // why it could not be read
  FileTags tags;
  SourceAudio audio;
  FILETIME time{};
  DWORD attributes = 0;
  bool linked = false;  // a symbolic or hard link: nothing is converted through it
};

// Why SOURCE's tags could not be read: it does not open, it holds no audio, or its tags would be
// lost in part (the frame walk finds audio in it).
Reason TagsUnread(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {Why::NotOpened, std::wstring(), GetLastError()};
  CloseHandle(file);
  FileTags none;
  none.format = L"MP3";
  SourceAudio audio;
  std::wstring error;
  ReadSourceAudio(path, none, audio, error);
  return {audio.mp3Audio.frames ? Why::TagsNotWhole : Why::NotAudio};
}

Source ReadSource(const std::wstring& path) {
  Source source;
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!ReadFileTags(path, source.tags, source.error)) {
    source.reason = TagsUnread(path);
    return source;
  }
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) {
    source.reason = {Why::NotOpened, std::wstring(), GetLastError()};
    source.error = SystemErrorText(source.reason.code);
    return source;
  }
  if (!ReadSourceAudio(path, source.tags, source.audio, source.error)) {
    source.reason = {source.audio.mp3 ? Why::Unknown : Why::NotMpeg, source.tags.format};
    const size_t comma = source.reason.where.find(L',');  // "Ogg Vorbis, 3:05, ..."
    if (comma != std::wstring::npos) source.reason.where.resize(comma);
    return source;
  }
  source.time = info.ftLastWriteTime;
  source.attributes = info.dwFileAttributes;
  source.read = true;
  return source;
}

// One FILE through steps 3 to 6.
class Song {
 public:
  Song(const std::wstring& file, ConsoleText& err) : file_(file), err_(err) {}

  // Step 1. False when another live run holds the song. Where no lock can be made, the song goes
  // on without one: protecting it is worth more than the lock.
  bool Lock() {
    DWORD code = 0;
    switch (lock_.Take(file_, code)) {
      case SongLock::Outcome::Taken:
        return true;
      case SongLock::Outcome::Busy:
        Say(L"in work by another run of the script; left alone");
        return false;
      case SongLock::Outcome::Foreign:
        Say(L"a file that is not tag.exe's is named " + toolsupport::LockName(file_) +
            L", so the song is not marked as in work");
        return true;
      case SongLock::Outcome::Failed:
        break;
    }
    Say(L"cannot mark it as in work (" + SystemErrorText(code) + L")");
    return true;
  }

  // Step 3. Returns false when FILE could not be made safe for a SOURCE that is not protected.
  bool TakeAside(bool sourceProtected) {
    toolsupport::RemoveLeftovers(file_);
    if (sourceProtected) {
      std::wstring restored;
      if (const DWORD code = toolsupport::PutBack(file_, restored))
        Say(L"the earlier file could not be put back (" + SystemErrorText(code) + L"); the next run tries again");
      return true;
    }
    if (!Exists(file_)) return true;
    std::wstring aside;
    if (const DWORD code = toolsupport::SetAside(file_, aside)) {
      Say(L"cannot set it aside either (" + SystemErrorText(code) +
          L"): the script's del may now remove its source unconverted");
      return false;
    }
    return true;
  }

  const tagtool::Reason& Refusal() const { return reason_; }

  // Whether FILE stands alone: no earlier file set aside, no result waiting.
  bool Untouched() const {
    return Exists(file_) && toolsupport::FindSidecars(file_, Sidecar::NewResult).empty() && EarlierAside().empty();
  }

  // Records an accepted conversion of the user's read-only SOURCE, so that the next run need not
  // make it again.
  void RecordAccepted(const Source& source) const {
    if (!source.audio.digest.empty())
      qv_record_accepted(source.audio.path.c_str(), source.audio.digest.c_str(), file_.c_str());
  }

  // Where the earlier FILE waits while its source is not protected.
  std::vector<std::wstring> EarlierAside() const { return toolsupport::FindSidecars(file_, Sidecar::Previous); }

  // Steps 4 to 6. True when FILE now holds the accepted conversion.
  bool Decide(const Options& options, const Source& source, bool& first, ConsoleText& out) {
    std::wstring error;
    if (!source.read) return Refuse(source.reason, L"not checked, as its source could not be read");
    if (wchar_t other[MAX_PATH]; qv_case_variant(file_.c_str(), other, MAX_PATH))
      return Refuse({Why::CaseVariant, other}, CaseReason(other));
    std::wstring candidate;
    Candidate(candidate);
    if (candidate.empty()) return Refuse({Why::NoOgg}, L"there is no Ogg file to check");

    // 4. check, before any copy exists.
    switch (const qv_link link = qv_linked(file_.c_str())) {
      case QV_NO_LINK:
        break;
      case QV_LINKED_FOLDER:
        return Refuse({Why::LinkedFolder},
                      std::wstring(qv_link_reason(link)) + L"; not converted from here (run the script in that folder)");
      default:
        return Refuse({Why::OggIsLink}, std::wstring(qv_link_reason(link)) + L", so nothing is written through it");
    }
    if (source.linked) return Refuse({Why::SourceIsLink}, L"its source is a symbolic or hard link; left alone");
    FileTags before;
    if (!ReadOggVorbisTags(candidate, before, error)) return Refuse({Why::OggNotWhole}, error);
    if (!CheckConversion(source.audio, candidate, error)) return Refuse(Fault(source.audio), error);
    if (HoldsMoreThan(candidate, source)) return Keep(candidate, source);
    // A read-only Ogg is the user's to replace: set aside for an unprotected source, it keeps
    // its name from any new file as it would under its name.
    if (!Exists(file_))
      for (const std::wstring& aside : EarlierAside())
        if (const DWORD flags = GetFileAttributesW(aside.c_str());
            flags != INVALID_FILE_ATTRIBUTES && (flags & FILE_ATTRIBUTE_READONLY))
          return Refuse({Why::EarlierReadOnly, aside},
                        L"the earlier Ogg file, which waits as " + aside + L", is read-only, so it is not replaced");
    StopIfAsked(L"checked");

    // 5. tag.
    WorkingCopy copy(true);
    FileTags result;
    std::vector<std::wstring> skipped;
    if (!MakeTaggedCopy(candidate, file_, before, options, &source.tags, &source.audio, copy, result, skipped,
                        error))
      return Refuse({Why::NotWritten}, error);
    StopIfAsked(L"tagged");

    // 6. accept. The waiting result goes first: the copy holds it now, and a run stopped before
    // the copy is in place leaves only a temporary file, and the song to convert again. The
    // earlier file goes last: stopped before that, with SOURCE unprotected and so deleted, it
    // stays aside for good, its content kept.
    toolsupport::RemoveSidecars(file_, Sidecar::NewResult);
    if (!copy.ReplaceOriginal(&source.time, error)) return Refuse({Why::NotWritten}, error);
    StopIfAsked(L"promoted");
    toolsupport::RemoveSidecars(file_, Sidecar::Previous);
    // A hidden or system song stays so as its Ogg.
    const DWORD carried = source.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (carried) SetFileAttributesW(file_.c_str(), GetFileAttributesW(file_.c_str()) | carried);
    ReportSkipped(err_, file_, skipped);
    PrintTags(out, options, file_, result, first);
    first = false;
    return true;
  }

 private:
  // oggenc's waiting result; else FILE itself (a conversion made some other way, or an earlier
  // one); else the earlier FILE that step 3 set aside.
  void Candidate(std::wstring& candidate) {
    std::vector<std::wstring> waiting = toolsupport::FindSidecars(file_, Sidecar::NewResult);
    if (!waiting.empty()) {
      candidate = waiting.front();
      return;
    }
    if (Exists(file_)) {
      candidate = file_;
      return;
    }
    std::vector<std::wstring> previous = toolsupport::FindSidecars(file_, Sidecar::Previous);
    if (!previous.empty()) candidate = previous.front();
  }

  // A conversion despite damage holds only what LAME could decode. Where the Ogg that stood under
  // FILE before holds more of the song (an earlier conversion of the whole MP3, say), the new one
  // does not replace it.
  std::wstring earlier_;
  uint64_t earlierSamples_ = 0;
  bool HoldsMoreThan(const std::wstring& candidate, const Source& source) {
    if (!source.audio.mp3 || !source.audio.mp3Audio.Damaged() || candidate == file_) return false;
    if (Exists(file_)) {
      earlier_ = file_;
    } else {
      const std::vector<std::wstring> aside = EarlierAside();
      if (aside.empty()) return false;
      earlier_ = aside.front();
    }
    return OggSamples(earlier_, earlierSamples_) && earlierSamples_ > source.audio.oggSamplesSeen;
  }

  // Both stay, the new result under its waiting name, and so does the MP3.
  bool Keep(const std::wstring& candidate, const Source& source) {
    const int rate = source.audio.sampleRate > 0 ? source.audio.sampleRate : 1;
    const std::wstring why = L"its conversion despite damage holds " +
                             std::to_wstring(source.audio.oggSamplesSeen / rate) + L" s, but " + earlier_ +
                             L", which stood under this name before, holds " + std::to_wstring(earlierSamples_ / rate) +
                             L" s of the song; both are kept, the new one as " + candidate;
    Say(why + L", and the MP3 stays");
    if (reason_.why == Why::Unknown) reason_ = {Why::EarlierHoldsMore, candidate, 0, earlierSamples_};
    return false;
  }

  // Another song's Ogg, on a folder where case matters (SongCase.h).
  static std::wstring CaseReason(const std::wstring& other) {
    return L"only " + other + L" stands there, a name that differs from it by case alone; on this folder both "
           L"names are one to Windows, so that file is neither replaced nor taken for this song's Ogg (rename "
           L"one of the two, then run the script again)";
  }

  // Whatever was refused, oggenc's waiting result is no confirmed conversion.
  bool Refuse(const tagtool::Reason& reason, const std::wstring& why) {
    std::wstring outcome = L"left as it was";
    if (!toolsupport::FindSidecars(file_, Sidecar::NewResult).empty()) {
      const DWORD code = toolsupport::RemoveSidecars(file_, Sidecar::NewResult);
      outcome = code ? L"the new file could not be removed (" + SystemErrorText(code) + L")"
                     : L"the new file was removed";
    }
    Say(why + L"; " + outcome);
    if (reason_.why == Why::Unknown) reason_ = reason;
    return false;
  }

  void Say(const std::wstring& text) { err_.Write(L"tag: " + file_ + L": " + text + L"\n"); }

  std::wstring file_;
  ConsoleText& err_;
  tagtool::Reason reason_;  // why it was refused, for the report
  SongLock lock_;
};

}  // namespace

int RunGatekeeper(ConsoleText& out, ConsoleText& err, const Options& options) {
  auto say = [&](const std::wstring& text) { err.Write(L"tag: " + options.source + L": " + text + L"\n"); };

  // 1. lock
  std::vector<std::unique_ptr<Song>> songs;
  bool leftAlone = false;
  for (const std::wstring& file : options.files) {
    auto song = std::make_unique<Song>(file, err);
    if (song->Lock())
      songs.push_back(std::move(song));
    else
      leftAlone = true;
  }
  if (songs.empty()) return kFileFailed;
  StopIfAsked(L"locked");

  // 2. protect
  SourceProtection protection(options.source);
  std::wstring error;
  const SourceProtection::Outcome protect = protection.Protect(error);
  const bool isProtected = protect == SourceProtection::Outcome::Protected;
  if (protect == SourceProtection::Outcome::Failed) say(error);
  StopIfAsked(L"protected");

  // The user's read-only MP3 whose Ogg is its accepted conversion, as it was recorded: nothing is
  // converted again (lame.exe and oggenc.exe did nothing either), and the user is told once why
  // the MP3 stays.
  if (isProtected && protection.UsersOwnFlag() && songs.size() == 1 && !leftAlone && songs.front()->Untouched() &&
      qv_made_and_users_read_only(options.source.c_str(), nullptr, options.files.front().c_str())) {
    SongOutcome made;
    made.source = options.source;
    made.fate = SongFate::MadeButReadOnly;
    TellSongOutcome(err, made);
    return kSuccess;
  }

  // 3. aside. With no SOURCE file (another run converted it and the script deleted it, say), del
  // has nothing to remove: that is as safe as a protected one.
  bool safe = true;
  for (auto& song : songs)
    safe = song->TakeAside(isProtected || protect == SourceProtection::Outcome::NoFile) && safe;
  StopIfAsked(L"aside");

  // 4.-6. check, tag, accept or refuse
  Source source = ReadSource(options.source);
  source.linked = protection.Linked();
  if (!source.read)
    say(RussianUser() && !source.tags.refusedRu.empty() ? source.tags.refusedRu + L"; ничего не скопировано"
                                                        : source.error + L"; nothing was copied");
  bool allAccepted = !leftAlone;
  bool first = true;
  for (auto& song : songs) allAccepted = song->Decide(options, source, first, out) && allAccepted;
  StopIfAsked(L"accepted");

  // What the user is told once the song is decided (SongReport.h).
  SongOutcome outcome;
  outcome.source = options.source;
  outcome.audio = &source.audio;
  outcome.reason = source.reason;
  outcome.doubts = &source.tags.doubts;
  if (!source.read) outcome.tagsReason = source.tags.refusedRu;
  for (const Wording& left : source.tags.notCarried) outcome.leftOut.push_back(left.ru);
  for (auto& song : songs)
    if (outcome.reason.why == Why::Unknown) outcome.reason = song->Refusal();
  auto tell = [&](int status, tagtool::Reason otherwise) {
    outcome.fate = status == kSuccess ? SongFate::Converted : SongFate::Kept;
    if (outcome.reason.why == Why::Unknown) outcome.reason = otherwise;
    // A song behind a link is kept for that, whatever else was found (a folder link back to its
    // parent brings the same song many times, the first time protected already).
    if (outcome.fate == SongFate::Kept) {
      if (qv_linked(options.source.c_str()) == QV_LINKED_FOLDER)
        outcome.reason = {Why::LinkedFolder};
      else if (protection.Linked())
        outcome.reason = {Why::SourceIsLink};
    }
    if (protect == SourceProtection::Outcome::NoFile) outcome.fate = SongFate::Missing;
    // The user's own flag keeps the MP3 from del: its Ogg is made, and the MP3 stays for the user.
    if (status == kSuccess && protection.UsersOwnFlag()) outcome.fate = SongFate::MadeButReadOnly;
    TellSongOutcome(err, outcome);
    return status;
  };
  const tagtool::Reason unprotected =
      protect == SourceProtection::Outcome::Failed ? tagtool::Reason{Why::NotProtected, {}, protection.Code()}
                                                   : tagtool::Reason{};

  // 7. release
  if (allAccepted) {
    if (!protection.Release(error)) {
      say(error);
      return tell(kFileFailed, {Why::NotReleased, {}, protection.Code()});
    }
    // The script's plain del skips hidden and system files; its Ogg carries them now. A source
    // that stays read-only by the user's own flag is not del's to remove, so its flags stay too.
    const DWORD attributes = GetFileAttributesW(options.source.c_str());
    const DWORD carried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & carried) && !(attributes & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesW(options.source.c_str(), attributes & ~carried);
    StopIfAsked(L"released");
    if (protection.UsersOwnFlag())
      for (auto& song : songs) song->RecordAccepted(source);
    return tell(kSuccess, {});
  }
  if (isProtected) {
    say(protection.UsersOwnFlag() ? L"read-only (as it was), so that it is kept"
                                  : L"made read-only so that it is kept");
  } else if (safe && protect == SourceProtection::Outcome::Failed) {
    // No FILE stands beside it, so the script's "if EXIST" keeps it.
    for (auto& song : songs)
      for (const std::wstring& aside : song->EarlierAside())
        say(L"kept; so that the script does not delete it, the earlier Ogg file waits as " + aside +
            L", which the next run puts back");
  }
  return tell(kFileFailed, unprotected);
}

}  // namespace tagtool
