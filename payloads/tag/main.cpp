// tag.exe: copies the tag information of one MP3 (or Ogg Vorbis file) into Ogg Vorbis files,
// sets single fields, and prints the resulting tags. quorv_ogg.bat calls it once per song:
//   tag --simple --hidenames -t "ENCODEDBY=Quorvane (MP3 to OGG)" --fromfile "x.mp3" "x.ogg"
#include "ConsoleText.h"
#include "Conversion.h"
#include "FileTags.h"
#include "FileReplacement.h"
#include "LoopSource.h"
#include "PendingOutput.h"
#include "SongReport.h"
#include "SourceProtection.h"
#include "WorkingCopy.h"

#include <windows.h>

#include <taglib/flacpicture.h>
#include <taglib/taglib.h>
#include <taglib/tdebuglistener.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#ifndef TAG_VERSION
#define TAG_VERSION "dev"
#endif

using toolsupport::ConsoleText;
using tagtool::FileTags;
using tagtool::Picture;

namespace {

enum ExitStatus { kSuccess = 0, kFileFailed = 1, kBadCommandLine = 2 };

const wchar_t kUsage[] =
    L"Usage: tag [options] FILE...\n"
    L"Copies tags into Ogg Vorbis files and prints the tags of each FILE.\n"
    L"\n"
    L"  --fromfile SOURCE  copy the tag information of SOURCE into each FILE: its text\n"
    L"                     fields as Vorbis comments (a field SOURCE has replaces the\n"
    L"                     same field in FILE) and its embedded pictures\n"
    L"  -t FIELD=VALUE     then set FIELD to VALUE, replacing what FIELD held; repeat\n"
    L"                     -t for more fields or for several values of one field;\n"
    L"                     \"FIELD=\" removes FIELD\n"
    L"  --simple           print the tags as FIELD=VALUE lines\n"
    L"  --hidenames        do not print the file names\n"
    L"  -h, --help         show this help\n"
    L"  -V, --version      show the version\n"
    L"\n"
    L"Without --fromfile and -t the tags are only printed. tag reads MP3 and Ogg Vorbis\n"
    L"files, whatever their names end in.\n"
    L"From an MP3 the ID3v2, APEv2, Lyrics3v2 and ID3v1 tags are merged field by\n"
    L"field, in this order of priority; their 8-bit text is read as UTF-8,\n"
    L"Windows-1251 or Windows-1252, whichever it is. Data that only other programs\n"
    L"use is named on the error output, not copied.\n"
    L"A FILE is changed only by renaming a complete new copy over it, so on any\n"
    L"failure it stays as it was. With --fromfile it gets SOURCE's modification time.\n"
    L"\n"
    L"--fromfile takes each FILE for a conversion of SOURCE and checks it first. FILE\n"
    L"must be a whole Ogg Vorbis stream holding exactly the samples that LAME's decoder\n"
    L"(lame --decode) makes of an MP3 SOURCE, at its sample rate and channel count, and\n"
    L"that decoder must take in all the audio SOURCE holds: junk before, inside or after\n"
    L"the frames, a cut last frame or a wrong frame count in its header are no reason to\n"
    L"keep it, audio the decoder would skip or junk it would play are. An Ogg Vorbis SOURCE\n"
    L"must be as long as FILE within 1 s or 1%. A FILE that fails is refused. So is every\n"
    L"FILE when SOURCE's ID3v2 tag holds a frame that could not be read whole (named in\n"
    L"the message): no field is dropped without a word.\n"
    L"\n"
    L"SOURCE is made read-only before anything else and released only when every FILE\n"
    L"was accepted, so a script's following \"del\" (without /F) keeps a song whose\n"
    L"conversion was refused, or whose tag run was killed. tag.exe notes the flags it\n"
    L"set in SOURCE.quorvane-readonly (hidden) and clears only those; a read-only flag\n"
    L"of your own stays. A FILE that oggenc left pending (see oggenc --help) is confirmed\n"
    L"when accepted; when refused, the file it replaced is put back, or it is removed\n"
    L"if it replaced none. Temporary files of killed runs beside FILE are removed.\n"
    L"\n"
    L"After SOURCE, tag.exe says in one line what became of it (in Russian on a Russian\n"
    L"system). Songs kept, and songs converted despite damage, are listed in Russian in\n"
    L"\"quorv_ogg - отчёт.txt\" in the current folder (UTF-8); a song that converts\n"
    L"cleanly leaves it, and the file goes with its last entry.\n"
    L"\n"
    L"The names come through the console's code page when a batch loop reads them, so a\n"
    L"name the console could not spell arrives changed (\"Bjork\" for \"Bj\u00F6rk\", '?' for\n"
    L"other letters). A SOURCE with '?' or '*' is a pattern to the script's \"del\": before\n"
    L"anything else, every file it matches is made read-only (noted as above). A SOURCE\n"
    L"that does not exist as named is the one file whose real name, folders included,\n"
    L"turns into it; if none or several do, nothing is copied and they stay protected. A\n"
    L"FILE named like SOURCE takes SOURCE's real name. When every FILE is accepted, a\n"
    L"SOURCE found that way is deleted by tag.exe itself: \"del\" with the changed name\n"
    L"cannot reach it, and the script's result is the same as for any other song.\n"
    L"\n"
    L"Exit status: 0 done, 1 a file could not be read or written, 2 bad command line.\n";

// TagLib reports parsing trouble on stderr in some builds; tag.exe says what failed itself.
class SilentDebugListener : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

struct Options {
  bool simple = false;
  bool hideNames = false;
  bool hasSource = false;
  std::wstring source;
  // -t fields in the order given, keys upper-cased; all values of one key replace that field.
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> sets;
  std::vector<std::wstring> files;

  bool ChangesFiles() const { return hasSource || !sets.empty(); }
};

// Field names are ASCII (checked before), and Vorbis comment names compare without case.
std::wstring UpperAscii(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return text;
}

// Vorbis comment field names: printable ASCII from 0x20 to 0x7D without '='.
bool IsFieldName(const std::wstring& name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(),
                     [](wchar_t c) { return c >= 0x20 && c <= 0x7D && c != L'='; });
}

bool AddSet(Options& options, const std::wstring& argument, std::wstring& error) {
  const size_t equals = argument.find(L'=');
  if (equals == std::wstring::npos) {
    error = L"-t needs FIELD=VALUE, got \"" + argument + L"\"";
    return false;
  }
  const std::wstring field = UpperAscii(argument.substr(0, equals));
  const std::wstring value = argument.substr(equals + 1);
  if (!IsFieldName(field)) {
    error = L"\"" + argument.substr(0, equals) +
            L"\" is no field name (Vorbis comment names are ASCII letters, digits, spaces and "
            L"punctuation without '=')";
    return false;
  }
  if (field == L"METADATA_BLOCK_PICTURE" || field == L"COVERART") {
    error = L"pictures cannot be set with -t; use --fromfile to copy them";
    return false;
  }
  auto it = std::find_if(options.sets.begin(), options.sets.end(),
                         [&](const auto& set) { return set.first == field; });
  if (it == options.sets.end()) {
    options.sets.push_back({field, {}});
    it = options.sets.end() - 1;
  }
  if (!value.empty()) it->second.push_back(value);
  return true;
}

enum class Command { Run, Help, Version, Error };

Command ParseArguments(int argc, wchar_t** argv, Options& options, std::wstring& error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != L'-') {
      if (arg == L"/?") return Command::Help;
      if (arg.empty()) {
        error = L"an empty file name was given";
        return Command::Error;
      }
      options.files.push_back(arg);
      continue;
    }
    auto value = [&](const wchar_t* option, std::wstring& out) {
      if (i + 1 >= argc) {
        error = std::wstring(option) + L" needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::wstring text;
    if (arg == L"--") {
      optionsEnded = true;
    } else if (arg == L"-h" || arg == L"--help") {
      return Command::Help;
    } else if (arg == L"-V" || arg == L"--version") {
      return Command::Version;
    } else if (arg == L"--simple") {
      options.simple = true;
    } else if (arg == L"--hidenames") {
      options.hideNames = true;
    } else if (arg == L"-t" || arg == L"--tag") {
      if (!value(arg.c_str(), text) || !AddSet(options, text, error)) return Command::Error;
    } else if (arg.compare(0, 6, L"--tag=") == 0) {
      if (!AddSet(options, arg.substr(6), error)) return Command::Error;
    } else if (arg == L"--fromfile" || arg.compare(0, 11, L"--fromfile=") == 0) {
      if (options.hasSource) {
        error = L"--fromfile can be given only once";
        return Command::Error;
      }
      if (arg.size() > 10) {
        text = arg.substr(11);
      } else if (!value(L"--fromfile", text)) {
        return Command::Error;
      }
      if (text.empty()) {
        error = L"--fromfile needs a file name";
        return Command::Error;
      }
      options.hasSource = true;
      options.source = text;
    } else {
      error = L"unknown option \"" + arg + L"\"";
      return Command::Error;
    }
  }
  if (options.files.empty()) {
    error = L"no FILE given";
    return Command::Error;
  }
  return Command::Run;
}

// Tag values may hold line breaks and control characters; a listing must stay one value per
// line and must not let a value play tricks on the console.
std::wstring Printable(const std::wstring& value, const std::wstring& lineBreak) {
  std::wstring text;
  text.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const wchar_t c = value[i];
    if (c == L'\r' || c == L'\n') {
      if (c == L'\r' && i + 1 < value.size() && value[i + 1] == L'\n') ++i;
      text += lineBreak;
    } else if ((c < 0x20 && c != L'\t') || c == 0x7F) {
      text += L'?';
    } else {
      text += c;
    }
  }
  return text;
}

void PrintTags(ConsoleText& out, const Options& options, const std::wstring& name,
               const FileTags& tags, bool first) {
  std::wstring text;
  if (options.simple) {
    // Pictures are no text; --simple lists only what can be written as FIELD=VALUE.
    if (!options.hideNames) text += name + L"\n";
    for (auto it = tags.fields.begin(); it != tags.fields.end(); ++it)
      for (auto v = it->second.begin(); v != it->second.end(); ++v)
        text += it->first.toWString() + L"=" + Printable(v->toWString(), L"\\n") + L"\n";
    out.Write(text);
    return;
  }

  if (!first) text += L"\n";
  if (!options.hideNames) text += name + L"\n";
  text += L"  " + tags.format + L"\n";
  size_t width = 7;  // "picture"
  for (auto it = tags.fields.begin(); it != tags.fields.end(); ++it)
    width = std::max(width, static_cast<size_t>(it->first.size()));
  const std::wstring indent(2 + width + 2, L' ');
  auto line = [&](const std::wstring& label, const std::wstring& value) {
    text += L"  " + label + std::wstring(width + 2 - label.size(), L' ') +
            Printable(value, L"\n" + indent) + L"\n";
  };
  for (auto it = tags.fields.begin(); it != tags.fields.end(); ++it)
    for (auto v = it->second.begin(); v != it->second.end(); ++v)
      line(it->first.toWString(), v->toWString());
  for (const Picture& picture : tags.pictures) line(L"picture", tagtool::DescribePicture(picture));
  out.Write(text);
}

// What the copy and the -t fields make of the Vorbis comment. Returns the names of source fields
// that a Vorbis comment cannot carry.
std::vector<std::wstring> ApplyTags(TagLib::Ogg::XiphComment& comment, const Options& options,
                                    const FileTags* source) {
  std::vector<std::wstring> skipped;
  if (source) skipped = tagtool::CopyToVorbisComment(*source, comment);
  for (const auto& set : options.sets) {
    const TagLib::String field(set.first);
    comment.removeFields(field);
    for (const std::wstring& value : set.second) comment.addField(field, TagLib::String(value), false);
  }
  return skipped;
}

bool SameAudio(const FileTags& a, const FileTags& b) {
  return a.lengthMs == b.lengthMs && a.sampleRate == b.sampleRate && a.channels == b.channels;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Copies and sets the tags of one Ogg Vorbis file through a working copy. With a source, the
// file must be a complete conversion of it, before and after. With a candidate (a pending result
// that was taken aside), that file is checked and tagged and then replaces target; it is removed
// when refused.
bool WriteTags(const std::wstring& target, const std::wstring* candidate, const Options& options,
               const FileTags* source, const tagtool::SourceAudio* sourceAudio, const FILETIME* sourceTime,
               FileTags& result, std::vector<std::wstring>& skipped, std::wstring& error) {
  tagtool::WorkingCopy copy;
  if (candidate && !copy.Adopt(target, *candidate, error)) return false;
  // Look before copying: an unsuitable file is refused without a working copy ever existing.
  const std::wstring& checked = candidate ? *candidate : target;
  FileTags before;
  if (!tagtool::ReadOggVorbisTags(checked, before, error)) return false;
  if (sourceAudio && !tagtool::CheckConversion(*sourceAudio, checked, before, error)) return false;

  if (!candidate && !copy.Create(target, error)) return false;

  FileTags expected;
  {
    TagLib::Ogg::Vorbis::File file(copy.path().c_str());
    if (!file.isValid() || file.readOnly()) {
      error = L"cannot open its working copy for writing";
      return false;
    }
    TagLib::Ogg::XiphComment* comment = file.tag();
    skipped = ApplyTags(*comment, options, source);
    expected = tagtool::VorbisCommentTags(*comment);
    if (!file.save()) {
      error = L"writing the tags failed (disk full or write error?)";
      return false;
    }
  }

  // Read the finished copy back: only a copy that holds exactly the intended tags and still the
  // same audio goes on.
  std::wstring readError;
  if (!tagtool::ReadOggVorbisTags(copy.path(), result, readError) || !SameAudio(before, result) ||
      !(expected.fields == result.fields) || !(expected.pictures == result.pictures) ||
      (sourceAudio && !tagtool::CheckConversion(*sourceAudio, copy.path(), result, readError))) {
    error = L"the written tags did not read back correctly";
    return false;
  }
  return copy.ReplaceOriginal(sourceTime, error);
}

void ReportSkipped(ConsoleText& err, const std::wstring& file, const std::vector<std::wstring>& notes) {
  for (const std::wstring& note : notes) err.Write(L"tag: " + file + L": " + note + L"\n");
}

// A refused FILE that oggenc left pending goes back to what it was before; says what happened.
std::wstring Refuse(const std::wstring& file) {
  std::wstring done;
  const DWORD code = toolsupport::DiscardPending(file, done);
  if (code) return L"; it could not be put back as it was (" + toolsupport::SystemErrorText(code) + L")";
  return done.empty() ? L"; left as it was" : L"; " + done;
}

// --fromfile: the source is protected first and released only when every FILE was accepted.
int CopyFromSource(ConsoleText& out, ConsoleText& err, const Options& options) {
  tagtool::SourceProtection protection(options.source);
  std::wstring error, warning;
  if (!protection.Protect(error, warning)) err.Write(L"tag: " + options.source + L": " + error + L"\n");
  if (!warning.empty()) err.Write(L"tag: " + options.source + L": " + warning + L"\n");

  FileTags source;
  tagtool::SourceAudio sourceAudio;
  WIN32_FILE_ATTRIBUTE_DATA info{};
  bool read = tagtool::ReadFileTags(options.source, source, error);
  if (read && !GetFileAttributesExW(options.source.c_str(), GetFileExInfoStandard, &info)) {
    error = toolsupport::SystemErrorText(GetLastError());
    read = false;
  }
  read = read && tagtool::ReadSourceAudio(options.source, source, sourceAudio, error);
  int status = kSuccess;
  tagtool::SongOutcome songOutcome;  // what the user is told once the song is decided
  songOutcome.source = options.source;
  songOutcome.audio = &sourceAudio;
  if (!read) {
    songOutcome.sourceRead = false;
    songOutcome.error = error;
    err.Write(L"tag: " + options.source + L": " + error + L"; nothing was copied\n");
    status = kFileFailed;
    for (const std::wstring& file : options.files) {
      toolsupport::RemoveLeftovers(file);
      if (toolsupport::PendingState(file) != toolsupport::Pending::None)
        err.Write(L"tag: " + file + L": not confirmed as its conversion" + Refuse(file) + L"\n");
    }
  } else {
    const FILETIME sourceTime = info.ftLastWriteTime;
    bool first = true;
    for (const std::wstring& file : options.files) {
      toolsupport::RemoveLeftovers(file);
      // A result that oggenc left pending is checked aside, with the earlier file back in place,
      // so that even a killed run leaves no unchecked file under the target's name.
      const toolsupport::Pending pending = toolsupport::PendingState(file);
      std::wstring candidate;
      if (const DWORD code = toolsupport::TakePending(file, candidate)) {
        err.Write(L"tag: " + file + L": cannot take the new file aside to check it (" +
                  toolsupport::SystemErrorText(code) + L"); left as it was\n");
        if (songOutcome.error.empty()) songOutcome.error = toolsupport::SystemErrorText(code);
        status = kFileFailed;
        continue;
      }
      FileTags tags;
      std::vector<std::wstring> skipped;
      if (!WriteTags(file, candidate.empty() ? nullptr : &candidate, options, &source, &sourceAudio,
                     &sourceTime, tags, skipped, error)) {
        std::wstring outcome = L"; left as it was";
        if (!candidate.empty())
          outcome = pending == toolsupport::Pending::Replaced
                        ? L"; the new file was removed and the earlier one put back"
                        : L"; the new file was removed";
        err.Write(L"tag: " + file + L": " + error + outcome + L"\n");
        if (songOutcome.error.empty()) songOutcome.error = error;
        status = kFileFailed;
        continue;
      }
      ReportSkipped(err, file, skipped);
      PrintTags(out, options, file, tags, first);
      first = false;
    }
  }

  // The source needs its protection only while an Ogg that is no confirmed conversion of it
  // stands beside it.
  if (status == kSuccess || !std::any_of(options.files.begin(), options.files.end(), Exists)) {
    if (!protection.Release(error)) {
      err.Write(L"tag: " + options.source + L": " + error + L"\n");
      status = kFileFailed;
    }
  } else if (protection.UsersOwnFlag()) {
    err.Write(L"tag: " + options.source + L": read-only (as it was), so that it is kept\n");
  } else {
    err.Write(L"tag: " + options.source + L": made read-only so that it is kept\n");
  }
  songOutcome.fate = status == kSuccess ? tagtool::SongFate::Converted : tagtool::SongFate::Kept;
  if (songOutcome.error.empty()) songOutcome.error = error;
  tagtool::TellSongOutcome(err, songOutcome);
  return status;
}

int Run(int argc, wchar_t** argv) {
  ConsoleText out(STD_OUTPUT_HANDLE);
  ConsoleText err(STD_ERROR_HANDLE);

  Options options;
  std::wstring error;
  switch (ParseArguments(argc, argv, options, error)) {
    case Command::Help:
      out.Write(kUsage);
      return kSuccess;
    case Command::Version:
      out.Write(L"tag " TAG_VERSION " (TagLib " + std::to_wstring(TAGLIB_MAJOR_VERSION) + L"." +
                std::to_wstring(TAGLIB_MINOR_VERSION) + L"." + std::to_wstring(TAGLIB_PATCH_VERSION) +
                L")\n");
      return kSuccess;
    case Command::Error:
      err.Write(L"tag: " + error + L"\nTry \"tag --help\" for more information.\n");
      return kBadCommandLine;
    case Command::Run:
      break;
  }

  if (!options.hasSource) {
    int status = kSuccess;
    bool first = true;
    for (const std::wstring& file : options.files) {
      FileTags tags;
      std::vector<std::wstring> skipped;
      const bool done = options.ChangesFiles()
                            ? WriteTags(file, nullptr, options, nullptr, nullptr, nullptr, tags, skipped, error)
                            : tagtool::ReadFileTags(file, tags, error);
      if (!done) {
        err.Write(L"tag: " + file + L": " + error + (options.ChangesFiles() ? L"; left as it was\n" : L"\n"));
        status = kFileFailed;
        continue;
      }
      ReportSkipped(err, file, skipped);
      PrintTags(out, options, file, tags, first);
      first = false;
    }
    return status;
  }
  tagtool::LoopSource loop;
  if (!loop.Resolve(err, options.source, options.files)) return kFileFailed;
  return loop.Finish(err, CopyFromSource(out, err, options));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // No "insert a disk" boxes from a console tool that a batch script runs unattended.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  static SilentDebugListener silent;
  TagLib::setDebugListener(&silent);
  tagtool::KeepLegacyTextUndecided();
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // Unwinding has removed any working copy, so no file was replaced by a half-done one.
    ConsoleText(STD_ERROR_HANDLE).Write(L"tag: internal error: " + TagLib::String(e.what()).toWString() + L"\n");
    return kFileFailed;
  } catch (...) {
    ConsoleText(STD_ERROR_HANDLE).Write(L"tag: internal error\n");
    return kFileFailed;
  }
}
