// tag.exe: copies the tag information of an MP3 into Ogg Vorbis files, sets single fields, and
// prints the resulting tags. quorv_ogg.bat calls it once per song:
//   tag --simple --hidenames -t "ENCODEDBY=Quorvane (MP3 to OGG)" --fromfile "x.mp3" "x.ogg"
// main.cpp parses the command line and dispatches: --fromfile to the gatekeeper (Gatekeeper.h),
// everything else to the plain listing and tagging below.
#include "CommandLine.h"
#include "ConsoleText.h"
#include "FileTags.h"
#include "Gatekeeper.h"
#include "LoopSource.h"
#include "RunSummary.h"
#include "TagWriting.h"
#include "TestSeam.h"

#include <windows.h>

#include <taglib/taglib.h>
#include <taglib/tdebuglistener.h>

#include <exception>
#include <string>
#include <vector>

#ifndef TAG_VERSION
#define TAG_VERSION "dev"
#endif

using toolsupport::ConsoleText;
using namespace tagtool;

namespace {

// TagLib reports parsing trouble on stderr in some builds; tag.exe says what failed itself.
class SilentDebugListener : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

// Without --fromfile: each FILE is listed, or tagged with the -t fields through a working copy.
int ListOrTag(ConsoleText& out, ConsoleText& err, const Options& options) {
  int status = kSuccess;
  bool first = true;
  for (const std::wstring& file : options.files) {
    FileTags tags;
    std::vector<std::wstring> skipped;
    std::wstring error;
    bool done;
    if (options.ChangesFiles()) {
      WorkingCopy copy;
      FileTags before;
      done = ReadOggVorbisTags(file, before, error) &&
             MakeTaggedCopy(file, file, before, options, nullptr, nullptr, copy, tags, skipped, error) &&
             copy.ReplaceOriginal(nullptr, error);
    } else {
      done = ReadFileTags(file, tags, error);
    }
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
  if (!options.hasSource) return ListOrTag(out, err, options);
  // A name that the script's loop changed is resolved to the song's real name first (wildcards
  // protect what they match); a song found that way is deleted here once it is accepted.
  LoopSource::PutBackStranded(err, options.files);
  LoopSource loop;
  if (!loop.Resolve(err, options.source, options.files)) {
    const int status = loop.GuardPatterns(err, kFileFailed);
    EndSongInRun(err);
    return status;
  }
  const int status = loop.GuardPatterns(err, loop.Finish(err, RunGatekeeper(out, err, options)));
  EndSongInRun(err);  // after the run's last song: its summary
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  toolsupport::StopIfAsked(L"start");
  // No "insert a disk" boxes from a console tool that a batch script runs unattended.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  static SilentDebugListener silent;
  TagLib::setDebugListener(&silent);
  KeepLegacyTextUndecided();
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
