// tag.exe --fromfile as quorv_ogg.bat calls it, with names that came through the console's code
// page (see payloads/names/NameMatch.h). Around the gatekeeper:
// - before anything else, every file that SOURCE may stand for is protected from the script's del
//   (LoopProtection.h; lame.exe and oggenc.exe do the same when they run first);
// - SOURCE is then taken for the real file it stands for, and a FILE named like SOURCE (x.ogg
//   beside x.mp3) gets SOURCE's real name; a SOURCE that stands for no file, or for several, is
//   refused, and those files stay protected;
// - after the gatekeeper accepted every FILE, a SOURCE that was found under another name is
//   deleted here, since the script's del, given the changed name, cannot reach it;
// - last, while a file that a SOURCE pattern matches could not be protected, every file that a
//   FILE pattern matches is set aside (another song's Ogg too), so that the script's
//   "if EXIST FILE" is false and its del does not run; once no such file is left unprotected,
//   what was set aside comes back (PendingOutput.h, PutBackStranded), as it does first of all.
#pragma once

#include "ConsoleText.h"

#include <string>
#include <vector>

namespace tagtool {

class LoopSource {
 public:
  // Replaces source and files with the real files' names. False when the gatekeeper must not
  // run (a pattern that stands for no single file; the message is written). A SOURCE without a
  // pattern that stands for no file, or for several, is reported and left as given: the
  // gatekeeper then cannot read it, and puts back what was pending under each FILE.
  bool Resolve(toolsupport::ConsoleText& err, std::wstring& source, std::vector<std::wstring>& files);

  // After the gatekeeper ended with status: deletes a confirmed SOURCE that the script cannot
  // reach. Returns the status to end with.
  int Finish(toolsupport::ConsoleText& err, int status) const;

  // Before Resolve: what earlier runs set aside beside the FILEs and no longer needs to be.
  static void PutBackStranded(toolsupport::ConsoleText& err, const std::vector<std::wstring>& files);

  // Last: makes the script's "if EXIST" false for patterns while a file that the SOURCE pattern
  // matches is not protected. Returns status, or a failure when that could not be done.
  int GuardPatterns(toolsupport::ConsoleText& err, int status) const;

 private:
  std::wstring givenSource_;
  std::vector<std::wstring> givenFiles_;
  std::wstring source_;
  std::vector<std::wstring> files_;
  bool foundUnderAnotherName_ = false;
};

}  // namespace tagtool
